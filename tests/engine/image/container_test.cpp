// The saved image container at the level of the database: what is packed,
// what comes back, and how a damaged or foreign file is refused without
// leaving temporary files behind.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/core/error_stack.h"
#include "engine/image/btree.h"
#include "engine/image/container.h"
#include "engine/image/db_bytes.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/vcd_context.h"
#include "tests/engine/image/db_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty, the same as a file of no bytes.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Existing content is replaced, so a loop can write one case after another under the same name.
// Empty bytes still create a file, of size 0.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Holds names, not contents: comparing two listings shows files that appeared or vanished, but not
// files that were rewritten.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// Gives each test a real image, one directory with 40 files, already written out to its temporary
// files. The tests pack those files with VcdSaveContainer, then read the container back as raw
// bytes or through VcdOpenContainer, which unpacks it into a new set of temporary files in the
// same folder.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        BtreeInit();
        VcdConnectHooks();
        VcdClearErrors();
        image = dir.File("image.vcd");
        ctx = VcdCreateContext(image.c_str(), 1, true);
        ASSERT_NE(ctx, nullptr) << VcdErrorCode();
        FileEntry d;
        VcdInitEntry(d, false);
        d.isoFlags = kIsoDirectory;
        strcpy(d.isoName, "DOCS");
        strcpy(d.jolietName, "Documents");
        docs = VcdAddDirectory(ctx, d, 0, true);
        ASSERT_GT(docs, 0);
        for (int i = 0; i < 40; ++i) {
            FileEntry f;
            VcdInitEntry(f, true);
            snprintf(f.isoName, sizeof f.isoName, "F%02d.TXT", i);
            snprintf(f.jolietName, sizeof f.jolietName, "file %02d.txt", i);
            snprintf(f.sourcePath, sizeof f.sourcePath, "/src/f%02d.txt", i);
            // Names, source path and size share the index, so an entry can be checked after
            // reopening: file 17 has size 1017.
            f.size = uint32_t(1000 + i);
            ASSERT_GT(VcdAddFile(ctx, f, docs, true), 0);
        }
        // VcdSaveContainer gets the temporary files, not the context, so the context has to be
        // written out to them before a test packs anything.
        ASSERT_EQ(VcdSaveContext(image.c_str(), ctx), 0);
    }
    void TearDown() override {
        // A failed assertion in SetUp skips the test body but still runs TearDown, so ctx can be
        // null. The files are removed first because their paths live in the context.
        if (ctx) {
            VcdRemoveTempFiles(ctx->temp);
            VcdFreeContext(ctx);
        }
    }
    // With this file filled, the container gets a fifth section; without it, four.
    void SaveElTorito(const Bytes& record) { WriteFile(ctx->temp.path[kTempElTorito], record); }

    // Opens `path` as a container and expects the refusal `code` with
    // nothing but the files that were there before.
    void ExpectRefused(const std::string& path, int code, const std::string& what) {
        // Taken after the caller has written the file under test, so that file counts as already
        // there.
        std::set<std::string> before = Listing(dir.path());
        VcdTempFiles got;
        EXPECT_EQ(VcdOpenContainer(path.c_str(), got), code) << what;
        EXPECT_EQ(got.number, -1) << what;
        EXPECT_EQ(Listing(dir.path()), before) << what;
    }

    TempDir dir;
    std::string image;
    VcdContext* ctx = nullptr;
    int docs = 0;
};

// Checks the layout byte by byte: 12 bytes of magic, a zero word, the section count at 16, then
// one 16-byte entry per section from offset 20, then the data. With four sections the directory
// ends at 20 + 64 = 84, where the first section starts.
TEST_F(ContainerTest, FourSectionsInOrderWithTheFilesBytes) {
    ASSERT_TRUE(VcdSaveContainer(image.c_str(), ctx->temp));
    Bytes c = ReadFile(image);
    ASSERT_GE(c.size(), 84u);
    EXPECT_EQ(std::string(c.begin(), c.begin() + 12), "IIIIIIIIiiii");
    EXPECT_EQ(vcddb::GetLE32(&c[12]), 0u);
    EXPECT_EQ(vcddb::GetLE32(&c[16]), 4u);
    const VcdTempId order[] = {kTempRecords, kTempIndex, kTempSpace, kTempTable};
    uint32_t expectPos = 20 + 4 * 16;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t* e = &c[20 + i * 16];
        Bytes file = ReadFile(ctx->temp.path[order[i]]);
        EXPECT_EQ(vcddb::GetLE32(e), i);  // tags 0 C, 1 I, 2 S, 3 T
        EXPECT_EQ(vcddb::GetLE32(e + 4), 0u);
        EXPECT_EQ(vcddb::GetLE32(e + 8), expectPos);
        // A wrong size stops the test here, before the comparison below reads that many bytes from
        // the container.
        ASSERT_EQ(vcddb::GetLE32(e + 12), file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), c.begin() + expectPos)) << i;
        expectPos += uint32_t(file.size());
    }
    // The sizes add up to the whole file, so there is no gap between sections and nothing after
    // the last one.
    EXPECT_EQ(c.size(), expectPos);
}

TEST_F(ContainerTest, ReopenedImageHoldsTheSameEntries) {
    Bytes eltorito(3240);
    // Neighbouring bytes differ by 13 modulo 256 (byte 20 is 260 - 256 = 4), so shifted data would
    // not compare equal.
    for (size_t i = 0; i < eltorito.size(); ++i) eltorito[i] = uint8_t(i * 13);
    SaveElTorito(eltorito);
    ASSERT_TRUE(VcdSaveContainer(image.c_str(), ctx->temp));
    Bytes c = ReadFile(image);
    EXPECT_EQ(vcddb::GetLE32(&c[16]), 5u);
    // Offset 84 is the fifth directory entry, and its first word is the tag. The length is given
    // explicitly because the tag ends in a zero byte, which would otherwise end the string early.
    EXPECT_EQ(std::string(c.begin() + 20 + 4 * 16, c.begin() + 20 + 4 * 16 + 4), std::string("elt\0", 4));

    VcdTempFiles temp;
    ASSERT_EQ(VcdOpenContainer(image.c_str(), temp), kContainerOk);
    EXPECT_EQ(temp.number, 1);  // number 0 is still the first image's
    for (VcdTempId id : {kTempRecords, kTempIndex, kTempSpace, kTempTable, kTempElTorito})
        EXPECT_EQ(ReadFile(temp.path[id]), ReadFile(ctx->temp.path[id])) << id;
    // The layout files are not saved: they come back empty.
    EXPECT_EQ(std::filesystem::file_size(temp.path[kTempLayoutM]), 0u);

    VcdContext* back = VcdOpenContext(image.c_str(), temp);
    ASSERT_NE(back, nullptr) << VcdErrorCode();
    FileEntry probe;
    VcdInitEntry(probe, true);
    // The parent is looked up again in the reopened image, and both names are filled in, before
    // the probe is searched for.
    probe.parent = int16_t(VcdDirFind(back->dirs, "DOCS", 0));
    strcpy(probe.isoName, "F17.TXT");
    strcpy(probe.jolietName, "file 17.txt");
    int64_t found = VcdLookupEntry(back, probe);
    ASSERT_GT(found, 0);
    EXPECT_EQ(VcdFetchEntry(back, uint32_t(found))->size, 1017u);
    EXPECT_STREQ(VcdFetchEntry(back, uint32_t(found))->sourcePath, "/src/f17.txt");
    EXPECT_EQ(VcdGetSizeSectors(back, 0), VcdGetSizeSectors(ctx, 0));
    // TearDown knows just the first context, so the second one's files and memory are released
    // here.
    VcdRemoveTempFiles(back->temp);
    VcdFreeContext(back);
}

TEST_F(ContainerTest, AFailedSaveKeepsThePreviousContainer) {
    ASSERT_TRUE(VcdSaveContainer(image.c_str(), ctx->temp));
    Bytes saved = ReadFile(image);
    // Taken while the space file still exists; the later comparison matches because that file is
    // put back first.
    std::set<std::string> before = Listing(dir.path());
    // The space file vanished: that section cannot be read.
    Bytes space = ReadFile(ctx->temp.path[kTempSpace]);
    ASSERT_EQ(unlink(ctx->temp.path[kTempSpace].c_str()), 0);
    EXPECT_FALSE(VcdSaveContainer(image.c_str(), ctx->temp));
    EXPECT_EQ(ReadFile(image), saved);
    WriteFile(ctx->temp.path[kTempSpace], space);
    EXPECT_EQ(Listing(dir.path()), before);  // no half-written container beside it
    // A folder that cannot take the new file.
    EXPECT_FALSE(VcdSaveContainer(dir.File("missing/image.vcd").c_str(), ctx->temp));
}

TEST_F(ContainerTest, ForeignFilesAreRefused) {
    ExpectRefused(dir.File("absent.vcd"), kContainerNoFiles, "missing file");
    // The last case is 20 bytes long and has a plausible count of 4 at offset 16, but just the
    // first four of the twelve magic bytes.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"three bytes of the magic", {'I', 'I', 'I'}},
        {"another format", Bytes(4096, 'x')},
        {"only the first magic", Bytes{'I', 'I', 'I', 'I', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("foreign.vcd");
        WriteFile(path, c.bytes);
        ExpectRefused(path, kContainerBadFile, c.what);
    }
}

TEST_F(ContainerTest, EveryTruncationIsRefusedWithoutLeftovers) {
    // The container does not look into its sections: small made-up files
    // keep every cut of the whole container quick to try.
    VcdTempFiles small;
    small.number = 0x42;
    const VcdTempId ids[] = {kTempRecords, kTempIndex, kTempSpace, kTempTable, kTempElTorito};
    for (VcdTempId id : ids) {
        small.path[id] = dir.File("small" + std::to_string(id) + ".TMP");
        // Each section gets its own length and letter, so a mix-up would show: the lengths are 50,
        // 81, 112, 143 and 174.
        WriteFile(small.path[id], Bytes(size_t(50 + 31 * id), uint8_t('a' + id)));
    }
    std::string path = dir.File("cut.vcd");
    ASSERT_TRUE(VcdSaveContainer(path.c_str(), small));
    Bytes whole = ReadFile(path);
    // 20 + 80 + 250 + 310 = 660 bytes, so the loop below tries the lengths 0 to 659.
    ASSERT_EQ(whole.size(), 20u + 5 * 16 + 50 * 5 + 31 * (0 + 1 + 2 + 3 + 4));
    VcdTempFiles got;
    // The uncut container must open first; otherwise the refusals below would prove nothing about
    // the cuts.
    ASSERT_EQ(VcdOpenContainer(path.c_str(), got), kContainerOk);
    EXPECT_EQ(ReadFile(got.path[kTempSpace]), ReadFile(small.path[kTempSpace]));
    // The unpacked files have to go before the listing is taken, or they would count as part of
    // the starting state.
    VcdRemoveTempFiles(got);

    std::set<std::string> before = Listing(dir.path());
    for (size_t length = 0; length < whole.size(); ++length) {
        WriteFile(path, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
        ASSERT_EQ(VcdOpenContainer(path.c_str(), got), kContainerBadFile) << length;
    }
    EXPECT_EQ(Listing(dir.path()), before);
}

TEST_F(ContainerTest, EveryBadDirectoryFieldIsRefused) {
    SaveElTorito(Bytes(3240, 9));
    ASSERT_TRUE(VcdSaveContainer(image.c_str(), ctx->temp));
    const Bytes good = ReadFile(image);
    // Offset of a field in directory entry i: 0 is the tag, 8 the position, 12 the size. The
    // position of entry 3 is at 20 + 48 + 8 = 76.
    auto entry = [](uint32_t i, uint32_t field) { return 20 + i * 16 + field; };
    const uint32_t dirEnd = 20 + 5 * 16;
    const uint32_t size = uint32_t(good.size());
    const uint32_t cPos = vcddb::GetLE32(&good[entry(0, 8)]);
    // Each case overwrites one little-endian word. In the wrapping case, 0xFFFFFFF0 plus a size of
    // 0x20 is 0x10 in 32 bits, so a plain sum would seem to lie inside the file.
    struct Case {
        const char* what;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {"count 0", 16, 0},
        {"count 3", 16, 3},
        {"count 6", 16, 6},
        {"count huge", 16, 0xFFFFFFFF},
        {"unknown tag", entry(2, 0), 7},
        {"tag 4", entry(2, 0), 4},
        {"a section twice", entry(3, 0), 0},
        {"El Torito tag first", entry(0, 0), kContainerTagElTorito},
        {"no El Torito as the fifth", entry(4, 0), 2},
        {"position inside the directory", entry(0, 8), dirEnd - 1},
        {"position zero", entry(1, 8), 0},
        {"position past the end", entry(2, 8), size},
        {"position wraps with its size", entry(3, 8), 0xFFFFFFF0},
        {"size past the end", entry(4, 12), size},
        {"size overlaps the next section", entry(0, 12), vcddb::GetLE32(&good[entry(0, 12)]) + 1},
        {"size huge", entry(1, 12), 0xFFFFFFFF},
        {"two sections at one place", entry(1, 8), cPos},
    };
    std::string path = dir.File("bad.vcd");
    for (const Case& c : cases) {
        // Starting from the good bytes each time leaves one wrong field per case, so a refusal can
        // be traced to it.
        Bytes bad = good;
        vcddb::PutLE32(&bad[c.offset], c.value);
        WriteFile(path, bad);
        ExpectRefused(path, kContainerBadFile, c.what);
    }
}

TEST_F(ContainerTest, NoFreeTemporaryNumber) {
    ASSERT_TRUE(VcdSaveContainer(image.c_str(), ctx->temp));
    // Number 00 is the open image's; one file of each other number is taken.
    for (int n = 1; n < 255; ++n) {
        char name[32];
        snprintf(name, sizeof name, "~ORV~N%02x.TMP", n);
        WriteFile(dir.File(name), {});
    }
    // The container itself is valid, so the code is the one for files that cannot be made, not the
    // one for a bad container.
    ExpectRefused(image, kContainerNoFiles, "all numbers in use");
}

}  // namespace
