// The virtual image exports: the handle and open-image checks, adding and
// replacing entries, names, scans, the volume descriptor, the system use,
// El Torito parameters and the marks that guard writing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/error_params.h"
#include "engine/image/vcd_context.h"
#include "tests/engine/image/fixture_tree.h"

namespace {

// Drives the virtual image exports through one engine handle and checks both their result codes
// and the values that can be read back. A test usually creates an image in its temporary
// directory, adds files made by Disk, and then runs fix-up, mount and write in that order, since a
// write is refused until both earlier steps hold for the current contents. The handle carries the
// open image from call to call, so a test that loops over several images closes each one before it
// creates the next. Written images are checked byte by byte or through isoinfo.
class VcdExports : public ::testing::Test {
protected:
    void SetUp() override { h_ = fixture::Engine(); }
    // The result is ignored because a test may have closed its image already, and the close then
    // returns 100.
    void TearDown() override { ZorCloseVcd(h_); }
    // Returns void because gtest's ASSERT macros can only be used in functions that do. The image
    // itself is reached through h_, so there is nothing to hand back.
    void Create(uint32_t flags = ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, uint32_t capacity = 333000) {
        ASSERT_EQ(ZorCreateVcd(h_, capacity, flags, 0, tmp_.File("image.vcd").c_str(), nullptr), 0u);
    }
    // Returns the full path, which the add exports take as their source. Tests of the replace
    // flags shift the time away from the fixed default to make a source older or newer.
    std::string Disk(const std::string& name, uint64_t size, int64_t t = fixture::kFixedTime) {
        std::string p = tmp_.File(name);
        fixture::WriteFile(p, size, uint32_t(size), t);
        return p;
    }
    // Uses EXPECT because ASSERT does not compile in a function that returns a value. The name is
    // added to the failure message, so a failed lookup can be told apart from a wrong size.
    uint32_t SizeOf(const char* name, int32_t dir = 0) {
        uint32_t sector = 0, size = 0, date = 0;
        EXPECT_EQ(ZorGetFileInfo(h_, dir, name, &sector, &size, &date), 0u) << name;
        return size;
    }

    EngineHandle h_ = 0;
    // Members are destroyed after TearDown has run, so the image is closed while its directory
    // object still exists.
    fixture::TempDir tmp_;
};

TEST_F(VcdExports, HandleThenOpenImageAreChecked) {
    // No image is open here either, so getting 119 and not 100 shows that the handle is checked
    // before the image.
    EXPECT_EQ(ZorFixUp(h_ + 1, nullptr), 119u);
    EXPECT_EQ(ZorFixUp(h_, nullptr), 100u);
    EXPECT_EQ(ZorCloseVcd(h_), 100u);
    Create();
    // A second create does not replace the open image. The first one stays open, which is why the
    // close below still returns 0.
    EXPECT_EQ(ZorCreateVcd(h_, 333000, 1, 0, tmp_.File("other.vcd").c_str(), nullptr), 104u);
    EXPECT_NE(ZorReturnCdGroup(), nullptr);
    EXPECT_EQ(ZorCloseVcd(h_), 0u);
    EXPECT_EQ(ZorReturnCdGroup(), nullptr);
    // Closing leaves no temporary file behind.
    for (auto& e : std::filesystem::directory_iterator(tmp_.path()))
        EXPECT_EQ(e.path().filename().string().rfind("~ORV~", 0), std::string::npos) << e.path();
}

TEST_F(VcdExports, AddingAPresentFileFollowsTheReplaceFlags) {
    Create();
    std::string oldFile = Disk("old.bin", 100, fixture::kFixedTime);
    std::string older = Disk("older.bin", 300, fixture::kFixedTime - 3600);
    std::string newer = Disk("newer.bin", 500, fixture::kFixedTime + 3600);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "F.BIN", "f.bin", oldFile.c_str(), 0, 0, 0), 0u);
    // The cases run on one image and build on each other: the size goes 100, 100, 100, 500, 300.
    // Reordering them changes the expected values.
    struct Case {
        const char* what;
        std::string source;
        uint32_t replace;
        EngineError result;
        uint32_t sizeAfter;
    } cases[] = {
        {"no replace flag", newer, 0, 45, 100},
        {"when newer, with an older source", older, ZOR_VCD_REPLACE_NEWER, 0, 100},
        {"when newer, with a newer source", newer, ZOR_VCD_REPLACE_NEWER, 0, 500},
        {"always, with an older source", older, ZOR_VCD_REPLACE_ALWAYS, 0, 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZorAddFileToVcd(h_, 0, "F.BIN", "f.bin", c.source.c_str(), 0, c.replace, 0), c.result) << c.what;
        // A source skipped for being older returns 0 just as a real replacement does, so only the
        // size tells the two apart.
        EXPECT_EQ(SizeOf("f.bin"), c.sizeAfter) << c.what;
    }
}

// Regression: replace-always deleted the old entry before adding the new
// one, so a failing add lost the file.
TEST_F(VcdExports, ReplaceThatCannotAddKeepsTheOldFile) {
    Create(ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, 40);  // 40 sectors: room for a few small files
    std::string small = Disk("small.bin", 2048);
    // Sixty sectors exceed the whole capacity of 40, so the add fails even if the one sector of
    // the old file is counted as free.
    std::string huge = Disk("huge.bin", 60 * 2048);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "F.BIN", "f.bin", small.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(ZorAddFileToVcd(h_, 0, "F.BIN", "f.bin", huge.c_str(), 0, ZOR_VCD_REPLACE_ALWAYS, 0), 39u);
    EXPECT_EQ(SizeOf("f.bin"), 2048u);
    uint32_t files = 0;
    ASSERT_EQ(ZorInfoVcd(h_, nullptr, nullptr, nullptr, nullptr, &files, nullptr, nullptr), 0u);
    // The count rules out a second entry left beside the old one, which the size lookup by name
    // would not show.
    EXPECT_EQ(files, 1u);
}

// Regression: a file of 4 GiB or more went in with the low 32 bits of its
// size.
TEST_F(VcdExports, FileOfFourGibibytesIsRefused) {
    Create();
    std::string big = tmp_.File("sparse.bin");
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 4 << 30 does not fit a 32-bit int. The result is
    // 4,294,967,296, whose low 32 bits are all zero, so a size cut to 32 bits would look like an
    // empty file.
    ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);  // sparse: no space taken
    close(fd);
    EXPECT_EQ(ZorAddFileToVcd(h_, 0, "BIG.BIN", "big.bin", big.c_str(), 0, 0, 0), 39u);
    // Starts at a value the image cannot have, so the 0 below must have been written by the call.
    uint32_t files = 9;
    ZorInfoVcd(h_, nullptr, nullptr, nullptr, nullptr, &files, nullptr, nullptr);
    EXPECT_EQ(files, 0u);
}

TEST_F(VcdExports, JolietNamesUpToSixtyFourBytes) {
    Create();
    std::string src = Disk("a.bin", 10);
    // One name at the limit and one a byte over it, so the test fails if the bound moves either
    // way.
    std::string n64(64, 'j'), n65(65, 'j');
    EXPECT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", n64.c_str(), src.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(ZorAddFileToVcd(h_, 0, "B.BIN", n65.c_str(), src.c_str(), 0, 0, 0), 116u);
    // Set to a nonzero value first, so the check for 0 below proves that a refused add resets the
    // id.
    int32_t id = 7;
    EXPECT_EQ(ZorAddDirToVcd(h_, 0, "D", (std::string("x\\") + n65).c_str(), 0, &id), 116u);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(ZorAddFileToVcd(h_, 0, "C.BIN", "c.bin", tmp_.File("missing").c_str(), 0, 0, 0), 102u);
}

// The layout describes a file by its path of at most 254 bytes: a longer
// one is refused when it is added, with its path, not at the mount.
TEST_F(VcdExports, SourcePathTooLongForTheLayoutIsRefusedAtTheAdd) {
    Create();
    std::string base = tmp_.path() + "/";
    // Builds a path of exactly the given length: the base, a folder of d's, and the two bytes of
    // "/f". With a base of 30 bytes and a length of 254 the folder gets 222 letters. The base must
    // be shorter than the length less two, or the unsigned subtraction wraps.
    auto pathOf = [&](size_t length) {
        std::string folder = base + std::string(length - base.size() - 2, 'd');
        fixture::WriteFile(folder + "/f", 10, 1);
        return folder + "/f";
    };
    std::string fits = pathOf(254), over = pathOf(255);
    // Guards the arithmetic of pathOf; a slip there would move both paths off the boundary being
    // tested.
    ASSERT_EQ(fits.size(), 254u);
    // Clears the recorded parameters, so that the path read after the failed add comes from that
    // add.
    ErrParamsClear();
    EXPECT_EQ(ZorAddFileToVcd(h_, 0, "OVER.BIN", "over.bin", over.c_str(), 0, 0, 0), 114u);
    EXPECT_EQ(ErrParamDiskPath(), over);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "FITS.BIN", "fits.bin", fits.c_str(), 0, 0, 0), 0u);
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    // The path of 254 bytes goes on through mount and write, which shows that a path accepted at
    // the add is also good for the later steps.
    EXPECT_EQ(ZorMount(h_, 0, nullptr), 0u);
    EXPECT_EQ(ZorWriteVcd(h_, tmp_.File("long.iso").c_str(), nullptr), 0u);
}

TEST_F(VcdExports, WritingNeedsFixUpAndMountSinceTheLastChange) {
    Create();
    std::string src = Disk("a.bin", 10);
    std::string out = tmp_.File("out.iso");
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    // Fix-up alone is not enough: the same call succeeds once the mount has run too.
    EXPECT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 136u);
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    EXPECT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 0u);
    // Adding an entry undoes the readiness gained above, so the next write gets 136 although the
    // one just before it succeeded.
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "B.BIN", "b.bin", src.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 136u);
}

// The sizes kept as entries come and go are those fix-up lays out, so the
// room check before a fix-up counts what the image will take.
TEST_F(VcdExports, KeptDirectorySizesAreTheLaidOutSizesInEveryMode) {
    std::string src = Disk("a.bin", 10);
    // Five bytes is an odd length, which brings in the padding that keeps ISO 9660 directory
    // records at an even length.
    const uint8_t oddSystemUse[5] = {'A', 'A', 5, 1, 0};
    for (uint32_t flags : {uint32_t(ZOR_VCD_MODE1 | ZOR_VCD_JOLIET), uint32_t(ZOR_VCD_JOLIET), uint32_t(ZOR_VCD_MODE1), 0u}) {
        Create(flags);
        int32_t d = -1;
        ASSERT_EQ(ZorAddDirToVcd(h_, 0, "DIR", "dir", 0, &d), 0u);
        ASSERT_EQ(ZorAddFileToVcd(h_, d, "A.TXT", "a.txt", src.c_str(), 0, 0, 0), 0u);
        ASSERT_EQ(ZorAddFileToVcd(h_, d, "LONGER_NAME.DAT", "longer name.dat", src.c_str(), 0, 0, 0), 0u);
        // The bytes wait for the next file added, so they go to B.BIN and make its record longer
        // than its name alone would.
        ASSERT_EQ(ZorSetSysUse(h_, oddSystemUse, 5), 0u);
        ASSERT_EQ(ZorAddFileToVcd(h_, d, "B.BIN", "b.bin", src.c_str(), 0, 0, 0), 0u);
        // d is passed by value as the parent and then overwritten with the id of the new
        // directory, so SUB is created inside DIR.
        ASSERT_EQ(ZorAddDirToVcd(h_, d, "SUB", "sub", 0, &d), 0u);
        // Walks the whole image and collects the size of each entry it meets. A first argument of
        // 1 starts the walk and 0 continues it; any nonzero result ends it. Comparing two such
        // lists also catches a change in the number or order of entries.
        auto sizes = [&] {
            std::vector<uint32_t> out;
            char path[ZOR_VCD_PATH_SIZE];
            uint32_t size = 0;
            for (EngineError r = ZorScanVcd(h_, 1, 0, 0, path, nullptr, nullptr, nullptr, nullptr, nullptr, &size,
                                            nullptr, nullptr);
                 r == 0; r = ZorScanVcd(h_, 0, 0, 0, path, nullptr, nullptr, nullptr, nullptr, nullptr, &size,
                                        nullptr, nullptr))
                out.push_back(size);
            return out;
        };
        // Taken before fix-up, so these are the sizes kept up to date by the adds themselves.
        std::vector<uint32_t> kept = sizes();
        ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
        EXPECT_EQ(sizes(), kept) << "flags " << flags;
        // The next pass creates an image on the same handle, which returns 104 while one is still
        // open.
        ZorCloseVcd(h_);
    }
}

TEST_F(VcdExports, CreateKeepsTheCapacityItIsGiven) {
    std::string src = Disk("a.bin", 10);
    for (uint32_t capacity : {0u, 1u, 5000u, 333000u, 400000u}) {
        Create(ZOR_VCD_MODE1, capacity);
        // Differs from each capacity in the list, so a call that leaves it alone cannot pass.
        uint32_t got = 7;
        ASSERT_EQ(ZorInfoVcd(h_, nullptr, nullptr, nullptr, &got, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(got, capacity);
        // No room at all in an image of no sectors.
        EXPECT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), capacity < 300 ? 39u : 0u)
            << capacity;
        ZorCloseVcd(h_);
    }
}

TEST_F(VcdExports, ScanEndCodes) {
    Create();
    std::string src = Disk("a.bin", 10);
    int32_t d = -1;
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "D", "d", 0, &d), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, d, "X.TXT", "x.txt", src.c_str(), 0, 0, 0), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "Y.TXT", "y.txt", src.c_str(), 0, 0, 0), 0u);
    int32_t e = -1;  // numbered after D: its entries follow D's in the index
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "E", "e", 0, &e), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, e, "Z.TXT", "z.txt", src.c_str(), 0, 0, 0), 0u);
    char path[ZOR_VCD_PATH_SIZE];
    // Passes null for each output but the path, as these checks need only the result codes.
    auto scan = [&](int32_t first, int32_t dir, int32_t order) {
        return ZorScanVcd(h_, first, dir, order, path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    };
    // An unknown directory: not found for the whole-image walk, the end of
    // the walk for the others.
    EXPECT_EQ(scan(1, 99, 0), 117u);
    for (int32_t order : {1, 2, 5, 6, 3}) EXPECT_EQ(scan(1, 99, order), 120u) << order;
    // A directory walk by an index ends at the next directory's entry; a
    // disc-order walk holds the directory only, so its end is the end.
    struct Case {
        int32_t order;
        EngineError end;
    } cases[] = {{1, 121}, {3, 120}, {0, 120}};
    for (const Case& c : cases) {
        EngineError r = scan(1, d, c.order);
        int entries = 0;
        // The first scan has already returned an entry when the loop begins, so the first pass
        // counts it, and entries ends up as the number of successful scans. For order 1 that is
        // X.TXT alone, followed by 121.
        for (; r == 0; r = scan(0, d, c.order)) ++entries;
        EXPECT_EQ(r, c.end) << c.order;
        EXPECT_EQ(entries, c.order == 0 ? 2 : 1) << c.order;  // order 0: on through E's entry to the end
    }
}

TEST_F(VcdExports, EmptyImageIsNotWritten) {
    Create();
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    // Fix-up and mount have both succeeded, so 136 is ruled out and 106 can only come from the
    // image having no files.
    EXPECT_EQ(ZorWriteVcd(h_, tmp_.File("out.iso").c_str(), nullptr), 106u);
}

TEST_F(VcdExports, ChangeRefusesBadArgumentsAndACapacityBelowUse) {
    Create();
    std::string src = Disk("a.bin", 100 * 2048);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
    // No capacity at all and a mode of 4 are both bad arguments and give 115. A capacity of 50 is
    // valid in itself but lies below the 100 sectors of the file, and gives 131.
    EXPECT_EQ(ZorChangeVcd(h_, 0, 1), 115u);
    EXPECT_EQ(ZorChangeVcd(h_, 1000, 4), 115u);
    EXPECT_EQ(ZorChangeVcd(h_, 50, 1), 131u);
    uint32_t capacity = 0, mode = 0;
    ZorInfoVcd(h_, nullptr, &mode, nullptr, &capacity, nullptr, nullptr, nullptr);
    // The refused calls must leave the image as it was, so the capacity and mode are still those
    // given at creation.
    EXPECT_EQ(capacity, 333000u);
    EXPECT_EQ(mode, 1u + 4u);
    EXPECT_EQ(ZorChangeVcd(h_, 1000, 2), 0u);
    ZorInfoVcd(h_, nullptr, &mode, nullptr, &capacity, nullptr, nullptr, nullptr);
    EXPECT_EQ(capacity, 1000u);
    // The mode argument replaces 1 with 2, while the 4 that came from the Joliet flag at creation
    // stays.
    EXPECT_EQ(mode, 2u + 4u);
}

TEST_F(VcdExports, DirectoriesByPathAndScanOfTheWholeImage) {
    Create();
    std::string src = Disk("a.bin", 10);
    int32_t b = -1, a = -1, ab = -1;
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "B", "b", 0, &b), 0u);
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "A", "a", 0, &a), 0u);
    // A was added after B but takes the number 1, so an id obtained before another directory is
    // added may no longer name the same directory. The test does not use b after this for that
    // reason.
    EXPECT_EQ(a, 1);  // tree order by name
    ASSERT_EQ(ZorAddDirToVcd(h_, a, "AB", "ab", 0, &ab), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, ab, "X.TXT", "x.txt", src.c_str(), 0, 0, 0), 0u);
    int32_t id = -1;
    EXPECT_EQ(ZorGetDirID(h_, "\\A\\AB", &id), 0u);
    EXPECT_EQ(id, ab);
    // The empty path stands for the root, whose id is 0.
    EXPECT_EQ(ZorGetDirID(h_, "", &id), 0u);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(ZorGetDirID(h_, "\\A\\NONE", &id), 117u);

    // A set, because past the root the order of the walk is not what is being tested.
    std::set<std::string> paths;
    char path[ZOR_VCD_PATH_SIZE], joliet[ZOR_VCD_NAME_SIZE], source[ZOR_VCD_SOURCE_SIZE];
    uint32_t kind = 0;
    EngineError r = ZorScanVcd(h_, 1, 0, 0, path, joliet, source, &kind, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(r, 0u);
    EXPECT_STREQ(path, "\\");  // the root comes first
    EXPECT_EQ(kind, 2u);
    // r is still 0 from the scan above, so the first pass inserts the root before the walk goes
    // on.
    for (; r == 0; r = ZorScanVcd(h_, 0, 0, 0, path, joliet, source, &kind, nullptr, nullptr, nullptr, nullptr,
                                  nullptr))
        paths.insert(path);
    EXPECT_EQ(r, 120u);
    EXPECT_EQ(paths, (std::set<std::string>{"\\", "\\A\\", "\\B\\", "\\A\\AB\\", "\\A\\AB\\X.TXT"}));

    // A directory walk ends at the directory's end.
    ASSERT_EQ(ZorScanVcd(h_, 1, ab, 1, path, joliet, source, &kind, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_STREQ(path, "\\A\\AB\\X.TXT");
    EXPECT_STREQ(joliet, "x.txt");
    EXPECT_EQ(source, src);
    EXPECT_EQ(kind, 4u);
    // Asks only for a nonzero code, because an index walk ends with 120 or 121 depending on
    // whether another directory's entry follows.
    EXPECT_NE(ZorScanVcd(h_, 0, ab, 1, path, joliet, source, &kind, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);

    EXPECT_EQ(ZorDelDirFromVcd(h_, 0), 22u);
    EXPECT_EQ(ZorDelDirFromVcd(h_, a), 0u);
    uint32_t files = 9, dirs = 0;
    ZorInfoVcd(h_, nullptr, nullptr, nullptr, nullptr, &files, nullptr, &dirs);
    // Deleting A takes its subdirectory AB and the file X.TXT with it, so no file is left.
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(dirs, 2u);  // the root and B
}

TEST_F(VcdExports, VolumeDescriptorTimesComeBack) {
    Create();
    VcdVolumeDescriptor vd;
    ASSERT_EQ(ZorClearVcdVolumeDescriptor(h_, &vd), 0u);
    // vd was not initialised, so these values come from the clear: text fields are filled with
    // spaces, with a zero after the 32 bytes of the system id, and the boot path is an empty
    // string.
    EXPECT_EQ(vd.systemId[31], ' ');
    EXPECT_EQ(vd.systemId[32], 0);
    EXPECT_EQ(vd.copyrightFile[36], ' ');
    EXPECT_EQ(vd.bootPath[0], 0);
    // Copies seven bytes without the terminating zero, so the rest of the field keeps its spaces.
    memcpy(vd.volumeId, "MY_DISC", 7);
    vd.creationTime = 946684800;      // 2000-01-01 00:00:00
    vd.modificationTime = 1703980799; // 2023-12-30 23:59:59
    // The last second of a leap year falls on day 366, which a conversion that assumes 365 days
    // would get wrong.
    vd.expirationTime = 1735689599;   // 2024-12-31 23:59:59
    vd.effectiveTime = 1614834368;
    ASSERT_EQ(ZorSetVcdVolumeDescriptor(h_, &vd), 0u);
    VcdVolumeDescriptor back;
    memset(&back, 0, sizeof back);
    ASSERT_EQ(ZorGetVcdVolumeDescriptor(h_, &back), 0u);
    EXPECT_EQ(uint32_t(back.creationTime), uint32_t(vd.creationTime));
    EXPECT_EQ(uint32_t(back.modificationTime), uint32_t(vd.modificationTime));
    EXPECT_EQ(uint32_t(back.expirationTime), uint32_t(vd.expirationTime));
    EXPECT_EQ(uint32_t(back.effectiveTime), uint32_t(vd.effectiveTime));
    EXPECT_EQ(memcmp(back.volumeId, vd.volumeId, sizeof vd.volumeId), 0);
    // A boot path that names no file is refused.
    strcpy(vd.bootPath, tmp_.File("nothing.bin").c_str());
    EXPECT_EQ(ZorSetVcdVolumeDescriptor(h_, &vd), 115u);
    EXPECT_EQ(ZorSetVcdVolumeDescriptor(h_, nullptr), 115u);
}

TEST_F(VcdExports, AppleSystemUseMakesAnAssociatedFileWithBitSevenCleared) {
    Create();
    std::string src = Disk("a.bin", 10);
    // The third byte is 0x06 with bit seven set. It must come back as 0x06, while the entry itself
    // is reported with kind 8, not 4.
    const uint8_t aa[] = {'A', 'A', 0x86, 2, 'T', 'E', 'X', 'T'};
    ASSERT_EQ(ZorSetSysUse(h_, aa, sizeof aa), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
    // No system use is set again before this add. B.BIN gets bytes of its own, built from the last
    // argument: 0x0100 shows up as 1 then 0, high byte first, and the 0x8000 does not appear.
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "B.BIN", "b.bin", src.c_str(), 0, 0, 0x8000 | 0x0100), 0u);
    char path[ZOR_VCD_PATH_SIZE];
    uint32_t kind = 0;
    uint8_t su[ZOR_VCD_SYSTEM_USE_SIZE];
    std::set<std::pair<std::string, uint32_t>> seen;
    for (EngineError r = ZorScanVcd(h_, 1, 0, 1, path, nullptr, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, su);
         r == 0; r = ZorScanVcd(h_, 0, 0, 1, path, nullptr, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, su)) {
        seen.insert({path, kind});
        if (std::string(path) == "\\A.BIN") {
            EXPECT_EQ(su[2], 0x06);
        }
        if (std::string(path) == "\\B.BIN") {
            const uint8_t own[6] = {'i', 'i', 6, 0, 1, 0};
            EXPECT_EQ(memcmp(su, own, 6), 0);
        }
    }
    EXPECT_TRUE(seen.count({"\\A.BIN", 8u}));  // associated
    EXPECT_TRUE(seen.count({"\\B.BIN", 4u}));  // the pending bytes went to A only
}

// The record is zeroed first, so that unused fields and any padding have known values and whole
// records can be compared with memcmp. It also puts the entry in section 0, the only valid index
// with a section count of 1. The caller must add BOOT.IMG to the image, or the mount fails.
ElToritoParams OneEntryParams() {
    ElToritoParams p;
    memset(&p, 0, sizeof p);
    strcpy(p.identifier, "ID");
    strcpy(p.defaultEntry.imagePath, "\\BOOT.IMG");
    p.sectionCount = 1;
    p.entryCount = 1;
    strcpy(p.entries[0].imagePath, "\\BOOT.IMG");
    return p;
}

TEST_F(VcdExports, ElToritoParametersComeBackAndBadCountsAreRefused) {
    Create();
    ElToritoParams out;
    EXPECT_EQ(ZorGetElTorito(h_, &out), 127u);
    ElToritoParams p = OneEntryParams();
    p.entries[0].sectorCount = 4;
    ASSERT_EQ(ZorSetElTorito(h_, &p), 0u);
    // Filled with a pattern, so any byte the get leaves unwritten makes the comparison below fail.
    memset(&out, 0xCC, sizeof out);
    ASSERT_EQ(ZorGetElTorito(h_, &out), 0u);
    EXPECT_EQ(memcmp(&out, &p, sizeof p), 0);
    // Regression: counts above the eight records were trusted.
    ElToritoParams bad = p;
    bad.sectionCount = 9;
    EXPECT_EQ(ZorSetElTorito(h_, &bad), 115u);
    bad = p;
    bad.entryCount = 0xFFFF;
    EXPECT_EQ(ZorSetElTorito(h_, &bad), 115u);
    // An entry of a section the record does not hold would be dropped.
    bad = p;
    // Indexes count from 0, so with one section an index of 1 is already one too high.
    bad.entries[0].sectionIndex = bad.sectionCount;
    EXPECT_EQ(ZorSetElTorito(h_, &bad), 115u);
    // Null removes the parameters, and the get then returns 127, as it did before any were set.
    EXPECT_EQ(ZorSetElTorito(h_, nullptr), 0u);
    EXPECT_EQ(ZorGetElTorito(h_, &out), 127u);
}

TEST_F(VcdExports, BootImageMissingFromTheImageFailsTheMountWith49) {
    Create();
    ElToritoParams p = OneEntryParams();
    std::string src = Disk("a.bin", 10);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
    ASSERT_EQ(ZorSetElTorito(h_, &p), 0u);
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    // Setting the parameters and the fix-up both succeed without BOOT.IMG; its path is resolved
    // only at the mount.
    EXPECT_EQ(ZorMount(h_, 0, nullptr), 49u);
    // A boot file and El Torito at once cannot share the system area.
    ASSERT_EQ(ZorSetVcdBootFile(h_, src.c_str(), 0), 0u);
    // The boot image is still missing, so 211 in place of 49 shows that the conflict is found
    // before the image is looked up.
    EXPECT_EQ(ZorMount(h_, 0, nullptr), 211u);
}

// Regression: a change of the descriptor, the user area, the boot file or
// the El Torito parameters after a mount left the marks set, and the write
// took the stale descriptors and system area. The sizes of the fix-up
// still hold: a new mount is enough.
TEST_F(VcdExports, DescriptorAndBootChangesNeedANewMount) {
    // ISO 9660 puts the primary volume descriptor in sector 16, after the system area. The next
    // descriptor is 2048 bytes further on.
    constexpr size_t kPvd = 16 * 2048;
    std::string boot = tmp_.File("boot.img");
    fixture::WriteFile(boot, 4096, 77);
    const std::vector<uint8_t> bootBytes = fixture::ReadAll(boot);
    struct Case {
        const char* what;
        bool elToritoBefore;
        std::function<EngineError(EngineHandle)> change;
        std::function<void(const std::vector<uint8_t>&)> check;
    };
    // Each case makes one change after a mount and then looks for its effect in the bytes of the
    // written image.
    const Case cases[] = {
        {"volume descriptor", false,
         [](EngineHandle h) {
             VcdVolumeDescriptor vd;
             ZorClearVcdVolumeDescriptor(h, &vd);
             memcpy(vd.volumeId, "CHANGED", 7);
             return ZorSetVcdVolumeDescriptor(h, &vd);
         },
         [&](const std::vector<uint8_t>& img) { EXPECT_EQ(memcmp(img.data() + kPvd + 40, "CHANGED", 7), 0); }},
        {"user area", false,
         [](EngineHandle h) {
             uint8_t user[500];
             memset(user, 0xAB, sizeof user);
             return ZorSetPVDUserArea(h, user);
         },
         [&](const std::vector<uint8_t>& img) {
             // The 500 bytes start at offset 883 of the descriptor, so the last one is at 883 +
             // 499 = 1382. Checking both ends shows that the area is neither shifted nor cut
             // short.
             EXPECT_EQ(img[kPvd + 883], 0xAB);
             EXPECT_EQ(img[kPvd + 1382], 0xAB);
         }},
        {"boot file", false, [&](EngineHandle h) { return ZorSetVcdBootFile(h, boot.c_str(), 0); },
         [&](const std::vector<uint8_t>& img) { EXPECT_EQ(memcmp(img.data(), bootBytes.data(), bootBytes.size()), 0); }},
        {"El Torito set", false,
         [](EngineHandle h) {
             ElToritoParams p = OneEntryParams();
             return ZorSetElTorito(h, &p);
         },
         [&](const std::vector<uint8_t>& img) {
             EXPECT_EQ(img[kPvd + 2048], 0);  // the boot record
             EXPECT_EQ(memcmp(img.data() + kPvd + 2048 + 7, "EL TORITO SPECIFICATION", 23), 0);
         }},
        {"El Torito removed", true, [](EngineHandle h) { return ZorSetElTorito(h, nullptr); },
         [&](const std::vector<uint8_t>& img) { EXPECT_EQ(img[kPvd + 2048], 1); }},  // a copy of the primary
    };
    std::string out = tmp_.File("out.iso");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without Joliet there is no Joliet descriptor in the sector after the primary one, so the
        // El Torito cases can tell a boot record there from a copy of the primary.
        Create(ZOR_VCD_MODE1);
        // Added in each case, so that the mount finds the image that the El Torito parameters
        // name.
        ASSERT_EQ(ZorAddFileToVcd(h_, 0, "BOOT.IMG", nullptr, boot.c_str(), 0, 0, 0), 0u);
        if (c.elToritoBefore) {
            ElToritoParams p = OneEntryParams();
            ASSERT_EQ(ZorSetElTorito(h_, &p), 0u);
        }
        ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
        ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
        ASSERT_EQ(c.change(h_), 0u);
        EXPECT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 136u);
        // Only the mount is repeated, with no second fix-up, and the write must then succeed.
        ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
        ASSERT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 0u);
        c.check(fixture::ReadAll(out));
        ZorCloseVcd(h_);
    }
}

// Regression: a walk in progress kept the indexes of the context it began
// in; after a save (which reopens the context) or a close and a new image,
// the next step read freed memory. The walk now ends there.
TEST_F(VcdExports, ScanWalkEndsWhenItsContextIsReplaced) {
    std::string src = Disk("a.bin", 10);
    struct Case {
        const char* what;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"save", [&] { ASSERT_EQ(ZorSaveVcd(h_), 0u); }},
        {"close and create",
         [&] {
             ASSERT_EQ(ZorCloseVcd(h_), 0u);
             Create();
             // Gives the new image a file, so the old walk would have something to return if it
             // carried on into this context.
             ASSERT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
         }},
    };
    char path[ZOR_VCD_PATH_SIZE];
    uint32_t kind = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create();
        ASSERT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
        // A second file leaves the first walk with an entry still to give when its context is
        // replaced.
        ASSERT_EQ(ZorAddFileToVcd(h_, 0, "B.BIN", "b.bin", src.c_str(), 0, 0, 0), 0u);
        // The second order starts on whatever image the first replacement left open, since Create
        // runs only once for each case.
        for (int order : {1, 3}) {  // an index walk and one in disc order
            SCOPED_TRACE(order);
            ASSERT_EQ(ZorScanVcd(h_, 1, 0, order, path, nullptr, nullptr, &kind, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
                      0u);
            c.replace();
            EXPECT_EQ(ZorScanVcd(h_, 0, 0, order, path, nullptr, nullptr, &kind, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
                      120u);
            // A new walk works on the image now open.
            EXPECT_EQ(ZorScanVcd(h_, 1, 0, order, path, nullptr, nullptr, &kind, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
                      0u);
        }
        ZorCloseVcd(h_);
    }
}

// The nonzero result stops the running operation, and ZorFixUp hands the same 107 back to its
// caller.
int32_t CancelAtFirstCall(ProgressBlock*) { return 107; }

TEST_F(VcdExports, CancelDuringFixUpGives107AndLeavesTheMarkClear) {
    Create();
    std::string src = Disk("a.bin", 10);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
    ProgressBlock block;
    memset(&block, 0, sizeof block);
    block.callback = CancelAtFirstCall;
    EXPECT_EQ(ZorFixUp(h_, &block), 107u);
    EXPECT_EQ(block.stage, kStageFixUp);
    // The mount succeeds even after the cancelled fix-up, so the 136 below comes from the fix-up's
    // own mark.
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    EXPECT_EQ(ZorWriteVcd(h_, tmp_.File("o.iso").c_str(), nullptr), 136u);
}

}  // namespace

namespace {

// A file on a previous track keeps its recorded sector and takes no space.
TEST_F(VcdExports, FileOnAPreviousTrackKeepsItsSector) {
    Create(ZOR_VCD_MODE1);
    std::string src = Disk("a.bin", 10), old = Disk("old.bin", 10);
    // The flag 0x10 marks the entry as belonging to a previous track, which is what lets
    // ZorSetFileInfo accept it below.
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "OLD.BIN", nullptr, old.c_str(), 0x10, 0, 0), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "NEW.BIN", nullptr, src.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(ZorSetFileInfo(h_, 0, "NEW.BIN", 1, 1), 138u);  // only for entries of previous tracks
    ASSERT_EQ(ZorSetFileInfo(h_, 0, "OLD.BIN", 500, 4096), 0u);
    unlink(old.c_str());  // its data is on the disc already: fix-up does not look for it
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    uint32_t sector = 0, size = 0, files = 0, previous = 0;
    ASSERT_EQ(ZorGetFileInfo(h_, 0, "OLD.BIN", &sector, &size, nullptr), 0u);
    // Both values are the ones set by hand, not the 10 bytes of the disk file, and they have
    // survived fix-up and mount.
    EXPECT_EQ(sector, 500u);
    EXPECT_EQ(size, 4096u);
    ASSERT_EQ(ZorInfoVcd(h_, nullptr, nullptr, nullptr, nullptr, &files, &previous, nullptr), 0u);
    // Entries of previous tracks are counted apart, so the file count covers NEW.BIN only.
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(previous, 1u);
    std::string out = tmp_.File("p.iso");
    ASSERT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 0u);
    auto listing = fixture::Run("isoinfo -l -i " + out).output;
    EXPECT_NE(listing.find("4096 Mar  4 2021 [    500 00]  OLD.BIN;1"), std::string::npos) << listing;
    // 20 + 2 tables + root + NEW.BIN: the old file takes no sector.
    auto* ctx = static_cast<VcdContext*>(ZorReturnCdGroup());
    EXPECT_EQ(VcdGetSizeSectors(ctx, 0), 24);
}

}  // namespace
