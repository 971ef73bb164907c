/*
 * Holds the items of an INFO list as one raw block plus a table of entries that point into it, and
 * writes them out as a new list. InfoListInit must come first, because it builds the table that
 * parsing fills; InfoListRead then loads the block and passes it to riffParseINFO, which records
 * offsets and copies no text. A text set later is kept in the entry itself and hides the raw one.
 */
#include "app/workflow/wave_info_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/workflow/ui_services.h"

namespace orv {

using win::GetLE32;

namespace {

// The text at an offset, up to its NUL and never past the item's own size,
// which stands in the four bytes before it.
std::optional<std::string_view> RawText(const InfoList& list, uint32_t offset) {
    // The first text can stand at 8, behind a four-byte id and a four-byte size. An offset equal
    // to the block's size is an empty last item and gives an empty text.
    if (offset < 8 || offset > list.raw.size()) return std::nullopt;
    const uint64_t size = GetLE32(list.raw.data() + offset - 4);
    // The sum is formed in 64 bits, so a huge size cannot wrap. Offset 8 with size 5 ends at 13;
    // "Demo" and its NUL then give a text of 4 characters.
    const size_t end = size_t(std::min<uint64_t>(offset + size, list.raw.size()));
    const char* text = reinterpret_cast<const char*>(list.raw.data()) + offset;
    const size_t length = end - offset;
    const void* nul = std::memchr(text, 0, length);
    return std::string_view(text, nul ? size_t(static_cast<const char*>(nul) - text) : length);
}

}  // namespace

// Without this table InfoListFind matches nothing, and riffParseINFO would ask the user about each
// item.
int InfoListInit(InfoList& list) {
    try {
        list = InfoList{};
        list.entries.resize(kInfoItemIds.size());
        for (size_t i = 0; i < list.entries.size(); ++i) list.entries[i].index = uint16_t(i);
    } catch (const std::bad_alloc&) {
        return kInfoNoMemory;
    }
    return kInfoOk;
}

int InfoListRead(win::RiffFile& file, const win::RiffChunk& chunk, InfoList& list) {
    // The size of a LIST includes its four-byte form type; a smaller one would wrap in the
    // subtraction below.
    if (chunk.size < 4) return kInfoCannotRead;
    const size_t size = chunk.size - 4;
    // The size is the file's word: what it claims beyond the bytes the file
    // holds cannot be read, and is not allocated.
    const uint64_t length = file.Length(), at = file.Tell();
    if (at > length || size > length - at) return kInfoCannotRead;
    try {
        list.raw.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return kInfoNoMemory;
    }
    if (file.Read(list.raw.data(), size) != int64_t(size)) {
        list.raw.clear();
        return kInfoCannotRead;
    }
    // Set before parsing, so it stays true when the user refuses an unknown item.
    list.read = true;
    return riffParseINFO(list);
}

// When an id occurs twice the later item wins, as its offset replaces the earlier one. Fewer than
// 8 bytes at the end cannot hold an item header and are ignored.
int riffParseINFO(InfoList& list) {
    const uint64_t size = list.raw.size();
    uint64_t offset = 0;
    while (offset < size && size - offset >= 8) {
        const uint8_t* item = list.raw.data() + offset;
        const win::FourCC id = GetLE32(item);
        const uint32_t itemSize = GetLE32(item + 4);
        // An item that claims more than its list holds ends the walk: its text
        // is not there, and what follows it cannot be found.
        if (itemSize > size - offset - 8) break;
        if (InfoEntry* entry = InfoListFind(list, id)) {
            InfoListSet(list, *entry, 0, uint32_t(offset + 8), nullptr);
        } else {
            char name[5] = {};
            std::memcpy(name, item, 4);
            char text[128];
            std::snprintf(text, sizeof text,
                          "This wave file contains an unknown item in the INFO chunk: '%4.4s'.  "
                          "Open anyway?",
                          name);
            // Any other answer skips the item, which therefore is not written by InfoListWrite
            // either.
            if (ShowMessage(text, "riffParseINFO", MsgButtons::YesNo, MsgIcon::Warning, true) ==
                kMsgNo)
                return kInfoRefused;
        }
        // Items start at even offsets: a size of 5 advances by 8 + 5 + 1 = 14.
        offset += 8 + uint64_t(itemSize) + (itemSize & 1);
    }
    return kInfoOk;
}

// The pointer leads into list.entries and is valid only until InfoListInit or InfoListFree changes
// that vector.
InfoEntry* InfoListFind(InfoList& list, win::FourCC id) {
    for (InfoEntry& entry : list.entries) {
        if (win::StringToFourCC(kInfoItemIds[entry.index]) == id) return &entry;
    }
    return nullptr;
}

void InfoListSet(InfoList& list, InfoEntry& entry, uint16_t flags, uint32_t textOffset,
                 const char* text) {
    entry.flags = flags;
    if (!(flags & kInfoKeepOffset)) entry.textOffset = textOffset;
    if (text) {
        const std::string_view given(text);
        if (entry.ownText) {
            if (*entry.ownText != given) entry.ownText = std::string(given);
        } else if (!given.empty() && RawText(list, entry.textOffset) != given) {
            entry.ownText = std::string(given);
        }
    } else if (flags & kInfoDropOwnText) {
        entry.ownText.reset();
    }
}

// The result is a view into the entry or the raw block; changing or freeing the list ends its
// life.
std::optional<std::string_view> InfoListText(const InfoList& list, const InfoEntry& entry) {
    if (entry.ownText) return std::string_view(*entry.ownText);
    if (entry.textOffset != 0) return RawText(list, entry.textOffset);
    return std::nullopt;
}

int InfoListWrite(win::RiffFile* file, const InfoList* list) {
    if (!file || !list) return kInfoNoFileOrList;
    win::RiffChunk form;
    bool formOpen = false;
    for (const InfoEntry& entry : list->entries) {
        const auto text = InfoListText(*list, entry);
        if (!text) continue;
        // The list chunk is created at the first text, so a list without texts adds nothing to the
        // file.
        if (!formOpen) {
            form.formType = win::MakeFourCC('I', 'N', 'F', 'O');
            if (file->CreateChunk(form, win::RiffCreate::List) != win::RiffError::None)
                return kInfoCannotRead;
            formOpen = true;
        }
        win::RiffChunk item;
        item.id = win::StringToFourCC(kInfoItemIds[entry.index]);
        // The size counts the closing NUL: "Demo" takes 5 bytes.
        item.size = uint32_t(text->size() + 1);
        const char nul = 0;
        if (file->CreateChunk(item, win::RiffCreate::Chunk) != win::RiffError::None ||
            file->Write(text->data(), text->size()) != int64_t(text->size()) ||
            file->Write(&nul, 1) != 1 || file->Ascend(item) != win::RiffError::None)
            return kInfoCannotRead;
    }
    if (formOpen && file->Ascend(form) != win::RiffError::None) return kInfoCannotRead;
    return kInfoOk;
}

// The entry table goes too, so InfoListInit is needed before the list is used again.
void InfoListFree(InfoList& list) {
    list.raw.clear();
    list.raw.shrink_to_fit();
    list.entries.clear();
    list.read = false;
}

}  // namespace orv
