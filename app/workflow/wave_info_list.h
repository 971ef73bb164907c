// The LIST "INFO" chunk of a Wave file: read from a source, its items of the
// known ids kept in table order, and written into another RIFF file.
//
// Item texts stay in the raw bytes of the chunk as read; an entry points at
// its text and never reads past the item that holds it. An item whose id is
// not in the table is shown to the user, who decides whether the file is
// opened. Not thread-safe: one list per open file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/riff.h"

namespace orv {

// The known item ids, in the order they are written.
inline constexpr std::array<const char*, 23> kInfoItemIds = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY",
    "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH",
};

struct InfoEntry {
    uint16_t index = 0;       // into kInfoItemIds
    uint16_t flags = 0;
    uint32_t textOffset = 0;  // of the text in the raw data; 0 = none
    std::optional<std::string> ownText;  // takes precedence over the raw text
};

struct InfoList {
    std::vector<uint8_t> raw;         // the chunk's data after "INFO"
    std::vector<InfoEntry> entries;   // one per known id, table order
    bool read = false;                // a LIST "INFO" chunk was read into it
};

// Result codes of the INFO functions.
enum InfoResult : int {
    kInfoOk = 0,
    kInfoNoFileOrList = 2,
    kInfoCannotRead = 3,  // also: cannot write
    kInfoNoMemory = 4,
    kInfoRefused = 5,     // the user answered No to an unknown item
};

// Flag bits of InfoListSet.
inline constexpr uint16_t kInfoKeepOffset = 1;  // bit 0: leave the text offset alone
inline constexpr uint16_t kInfoDropOwnText = 2; // bit 1: without a text, forget the own one

int InfoListInit(InfoList& list);
// `chunk` is the LIST chunk, descended into (the file stands after "INFO").
int InfoListRead(win::RiffFile& file, const win::RiffChunk& chunk, InfoList& list);
int riffParseINFO(InfoList& list);
InfoEntry* InfoListFind(InfoList& list, win::FourCC id);
void InfoListSet(InfoList& list, InfoEntry& entry, uint16_t flags, uint32_t textOffset,
                 const char* text);
// The text an entry writes, if any.
std::optional<std::string_view> InfoListText(const InfoList& list, const InfoEntry& entry);
int InfoListWrite(win::RiffFile* file, const InfoList* list);
void InfoListFree(InfoList& list);

}  // namespace orv
