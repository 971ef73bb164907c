// The INFO list: parsing bounded by the list, the own-text rules of
// InfoListSet, and the bytes InfoListWrite produces.
#include "app/workflow/wave_info_list.h"

#include <gtest/gtest.h>

#include "app/workflow/ui_services.h"
#include "app/workflow/wave_test_util.h"

namespace {

using namespace orv;
using namespace wavetest;

// Builds INFO lists from raw bytes, parses them, and checks what finding, setting and writing
// items gives. Parsed fills the entry table first and then lets riffParseINFO attach the raw items
// to it, while TextOf reads an entry back. An entry's text comes from an offset into the raw bytes
// or from its own text, which wins when present, and InfoListWrite takes either. The UI object
// answers Yes to each question and records it, so the parsing test can count them.
class CountingUi : public UiServices {
public:
    CountingUi() { InstallUiServices(this); }
    ~CountingUi() override { InstallUiServices(nullptr); }
    MsgResult MessageBox(const MessageRequest& r) override {
        asked.push_back(r.text);
        return kMsgYes;
    }
    std::vector<std::string> asked;
};

InfoList Parsed(const Bytes& raw, int* code = nullptr) {
    InfoList list;
    EXPECT_EQ(InfoListInit(list), kInfoOk);
    // The raw bytes go in after InfoListInit, which creates the entries that the parse looks ids
    // up in.
    list.raw = raw;
    const int r = riffParseINFO(list);
    if (code) *code = r;
    return list;
}

// The two marker texts keep an id missing from the table apart from an entry that has no text, and
// both apart from an empty text.
std::string TextOf(InfoList& list, const char* id) {
    InfoEntry* e = InfoListFind(list, win::StringToFourCC(id));
    if (!e) return "<no entry>";
    const auto t = InfoListText(list, *e);
    return t ? std::string(*t) : "<none>";
}

TEST(InfoList, ParsingIsBoundedByTheList) {
    CountingUi ui;
    struct Case {
        const char* name;
        Bytes raw;
        std::string inam, iart;
        size_t asked;
    };
    auto item = [](const char* id, const Bytes& text) {
        Bytes b;
        Chunk(b, id, text);
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Bytes noPad = item("INAM", {'a', 'b', 0});
    noPad.pop_back();  // the last odd item without its pad byte
    Bytes wraps = cat({item("IART", {'x', 0}), item("INAM", {'y', 0})});
    // Sets the size of the first item, IART. With the 8-byte header added, 0xFFFFFFF8 becomes 0 in
    // 32 bits, so a careless bounds check would accept it and never advance. Neither item may be
    // found.
    for (int i = 0; i < 4; ++i) wraps[4 + size_t(i)] = uint8_t(0xFFFFFFF8u >> (8 * i));
    Bytes past = cat({item("IART", {'x', 0}), item("INAM", {'y', 0})});
    // The IART item takes 8 + 2 = 10 bytes, so this is the low byte of INAM's size. IART comes
    // before the damage and must still be read.
    past[10 + 4] = 9;  // INAM claims 9 bytes, 2 are there
    // There is no closing NUL, so the item size alone has to end the text.
    Bytes unterminated = item("INAM", {'a', 'b', 'c', 'd'});
    const Case cases[] = {
        {"two items", cat({item("INAM", {'T', 0}), item("IART", {'A', 'r', 0})}), "T", "Ar", 0},
        {"odd item without pad", noPad, "ab", "<none>", 0},
        {"size that wraps", wraps, "<none>", "<none>", 0},
        {"item past its list", past, "<none>", "x", 0},
        {"text without NUL", unterminated, "abcd", "<none>", 0},
        {"unknown item asked once", cat({item("IPRT", {'3', 0}), item("INAM", {'n', 0})}), "n", "<none>", 1},
        {"half a header", Bytes{'I', 'N', 'A', 'M', 2, 0}, "<none>", "<none>", 0},
    };
    for (const auto& c : cases) {
        ui.asked.clear();
        int code = -1;
        InfoList list = Parsed(c.raw, &code);
        // A damaged list is not an error: parsing stops at the damage and still returns kInfoOk
        // with the items found before it.
        EXPECT_EQ(code, kInfoOk) << c.name;
        EXPECT_EQ(TextOf(list, "INAM"), c.inam) << c.name;
        EXPECT_EQ(TextOf(list, "IART"), c.iart) << c.name;
        EXPECT_EQ(ui.asked.size(), c.asked) << c.name;
    }
}

// A LIST chunk read from a file takes the bytes the file holds: a size
// that claims more is refused before anything is allocated.
TEST(InfoList, ReadIsBoundedByTheFile) {
    const std::string path = ::testing::TempDir() + "info_list_read.wav";
    struct Case {
        const char* what;
        uint32_t claimed;  // the LIST size field
        int expected;
    } cases[] = {
        {"as written", 4 + 16, kInfoOk},
        {"4 GiB from a small file", 0xFFFFFFF0u, kInfoCannotRead},
        {"one byte beyond the file", 4 + 16 + 1, kInfoCannotRead},
    };
    for (const Case& c : cases) {
        Bytes list;
        Tag(list, "INFO");
        // Eight text bytes after an 8-byte header make the 16 used in the table, and the INFO tag
        // adds the other 4.
        Chunk(list, "INAM", {'n', 'a', 'm', 'e', 0, 0, 0, 0});
        Bytes body;
        Chunk(body, "fmt ", PcmFmt(1, 2, 44100, 16));
        Tag(body, "LIST");
        // The size is written by hand because Chunk would store the true one. Riff still records
        // the real body length, so only the LIST size is false.
        Le32(body, c.claimed);
        body.insert(body.end(), list.begin(), list.end());
        WriteAll(path, Riff(body));
        win::RiffFile file;
        ASSERT_EQ(file.Open(path, win::RiffFile::Mode::Read), win::RiffError::None);
        win::RiffChunk riff, chunk;
        ASSERT_EQ(file.Descend(riff, nullptr, win::RiffFind::Any), win::RiffError::None);
        chunk.formType = win::StringToFourCC("INFO");
        // Finding the chunk succeeds even with a false size, so the refusal has to come from
        // InfoListRead.
        ASSERT_EQ(file.Descend(chunk, nullptr, win::RiffFind::List), win::RiffError::None) << c.what;
        InfoList info;
        ASSERT_EQ(InfoListInit(info), kInfoOk);
        EXPECT_EQ(InfoListRead(file, chunk, info), c.expected) << c.what;
        // The text is available without a separate parse, so InfoListRead parses what it has read.
        // After a refusal the raw buffer must still be empty.
        if (c.expected == kInfoOk) EXPECT_EQ(TextOf(info, "INAM"), "name");
        else EXPECT_TRUE(info.raw.empty()) << c.what;
    }
}

TEST(InfoList, SetKeepsAnOwnTextOnlyWhenItDiffers) {
    Bytes raw;
    Chunk(raw, "INAM", {'r', 'a', 'w', 0});
    InfoList list = Parsed(raw);
    InfoEntry& e = *InfoListFind(list, win::StringToFourCC("INAM"));
    // The offset counts from the start of the raw bytes, so the first item's text lies just behind
    // its 8-byte header.
    ASSERT_EQ(e.textOffset, 8u);

    InfoListSet(list, e, kInfoKeepOffset, 0, "raw");  // same as the raw text: not kept
    EXPECT_FALSE(e.ownText);
    EXPECT_EQ(e.textOffset, 8u);
    InfoListSet(list, e, kInfoKeepOffset, 0, "");     // empty: not kept
    EXPECT_FALSE(e.ownText);
    InfoListSet(list, e, kInfoKeepOffset, 0, "mine");
    EXPECT_EQ(e.ownText, "mine");
    EXPECT_EQ(TextOf(list, "INAM"), "mine");
    InfoListSet(list, e, kInfoKeepOffset, 0, "other");  // replaces the own text
    EXPECT_EQ(e.ownText, "other");
    InfoListSet(list, e, kInfoKeepOffset, 0, nullptr);  // without bit 1: kept
    EXPECT_EQ(e.ownText, "other");
    InfoListSet(list, e, kInfoKeepOffset | kInfoDropOwnText, 0, nullptr);
    EXPECT_FALSE(e.ownText);
    // Without kInfoKeepOffset the given offset replaces the stored one, and the own text was
    // already dropped above, so nothing is left to show.
    InfoListSet(list, e, 0, 0, nullptr);  // offset 0: no text at all
    EXPECT_EQ(TextOf(list, "INAM"), "<none>");
}

TEST(InfoList, WriteGoesInTableOrderWithPads) {
    Bytes raw;
    Chunk(raw, "INAM", {'T', 'i', 't', 'l', 'e', 0});
    Chunk(raw, "ICMT", {'c', 0});
    InfoList list = Parsed(raw);
    // ITCH is not among the raw items, so the written list mixes own text with texts taken from
    // the raw bytes.
    InfoListSet(list, *InfoListFind(list, win::StringToFourCC("ITCH")), 0, 0, "me");

    TempFolder dir;
    win::RiffFile file;
    ASSERT_EQ(file.Open(dir / "l.bin", win::RiffFile::Mode::Create), win::RiffError::None);
    ASSERT_EQ(InfoListWrite(&file, &list), kInfoOk);
    ASSERT_EQ(file.Close(), win::RiffError::None);

    Bytes body = {'I', 'N', 'F', 'O'};
    // ICMT comes first although the raw bytes had INAM first.
    Chunk(body, "ICMT", {'c', 0});
    Chunk(body, "INAM", {'T', 'i', 't', 'l', 'e', 0});
    Chunk(body, "ITCH", {'m', 'e', 0});  // odd: padded
    Bytes expected;
    Chunk(expected, "LIST", body);
    EXPECT_EQ(ReadAll(dir / "l.bin"), expected);

    // The file is already closed, so a missing argument has to be refused before the file is used.
    EXPECT_EQ(InfoListWrite(nullptr, &list), kInfoNoFileOrList);
    EXPECT_EQ(InfoListWrite(&file, nullptr), kInfoNoFileOrList);
}

TEST(InfoList, NothingToWriteWritesNothing) {
    InfoList list;
    ASSERT_EQ(InfoListInit(list), kInfoOk);
    // The table has one entry per known id even when no item has a text.
    EXPECT_EQ(list.entries.size(), kInfoItemIds.size());
    TempFolder dir;
    win::RiffFile file;
    ASSERT_EQ(file.Open(dir / "e.bin", win::RiffFile::Mode::Create), win::RiffError::None);
    EXPECT_EQ(InfoListWrite(&file, &list), kInfoOk);
    // With no texts, not even the LIST header may be written.
    EXPECT_EQ(file.Length(), 0u);
}

}  // namespace
