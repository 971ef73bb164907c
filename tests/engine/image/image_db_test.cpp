// The image database: temporary files, directories and files with their
// sizes and extents, deletes, renames, entry paths, walks and the error
// codes that reach the caller.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/error_stack.h"
#include "engine/image/btree.h"
#include "engine/image/db_bytes.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/vcd_context.h"
#include "tests/engine/image/db_test_util.h"

namespace {

// Runs the image database against a fresh image in a throwaway folder for each test. Directories
// are addressed by their position in the tree, which shifts as others are added, and files and
// directories alike by entry number; DirEntry turns the first into the second. Dir and File add
// entries, Walk and PathOf read them back, and failures are checked through the code left on the
// error stack. VcdFetchEntry loads the shared ctx->entry, which the rename tests edit in place, so
// an entry needed for longer has to be copied.
class ImageDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        BtreeInit();
        VcdConnectHooks();
        VcdClearErrors();
        ctx = VcdCreateContext(dir.File("image.vcd").c_str(), 1, false);
        ASSERT_NE(ctx, nullptr) << VcdErrorCode();
        // Some calls, such as VcdReplaceOnDuplicate below, are given no context and depend on the
        // current image.
        VcdSetCurrentImage(ctx);
    }
    void TearDown() override {
        if (ctx) {
            VcdRemoveTempFiles(ctx->temp);
            VcdFreeContext(ctx);
        }
        // The hook is set without a context and would otherwise stay in place for the next test.
        VcdSetProgressHook(nullptr, nullptr);
    }
    // Returns the directory's tree position, also when the name already exists there; parent
    // position 0 is the root.
    int Dir(const char* name, int parentPos = 0) {
        FileEntry e;
        VcdInitEntry(e, false);
        e.isoFlags = kIsoDirectory;
        strcpy(e.isoName, name);
        return VcdAddDirectory(ctx, e, parentPos, true);
    }
    // Returns the new entry's number, or -1 when the add is refused. The sector matters to the
    // tests for files of the previous-file kind.
    int64_t File(const char* name, int parentPos, uint32_t size, uint16_t kind = kKindPlain,
                 uint32_t sector = 0) {
        FileEntry e;
        VcdInitEntry(e, true);
        strcpy(e.isoName, name);
        e.size = size;
        e.kind = kind;
        e.startSector = sector;
        snprintf(e.sourcePath, sizeof e.sourcePath, "/src/%s", name);
        return VcdAddFile(ctx, e, parentPos, true);
    }
    // Look this up again after adding or renaming directories, since the same position may then
    // belong to another one.
    uint32_t DirEntry(int pos) { return uint32_t(VcdDirExtent(ctx, pos)); }
    uint32_t SizeOf(uint32_t entry) { return VcdFetchEntry(ctx, entry)->size; }
    std::string TreeName(int pos) {
        return VcdTreeRecordDecode(VcdTreeRecordAt(ctx, pos)).isoName;
    }
    std::string PathOf(uint32_t entry) {
        char out[300];
        // Copied because building the path may need the parents' entries, and a fetch overwrites
        // ctx->entry.
        FileEntry e = *VcdFetchEntry(ctx, entry);
        EXPECT_EQ(VcdBuildEntryPath(ctx, e, out, sizeof out), 0);
        return out;
    }
    // Lists the entries of one directory in the given index order: step 1 takes the first, step 3
    // each following one, and a negative result ends the walk. The key buffer is carried from call
    // to call.
    std::vector<int64_t> Walk(int order, int pos) {
        uint8_t key[kBtreeMaxKey] = {};
        VcdSelectIndex(ctx, order, nullptr, nullptr);
        std::vector<int64_t> got;
        for (int64_t r = VcdNextEntry(ctx, key, pos, 1); r >= 0; r = VcdNextEntry(ctx, key, pos, 3))
            got.push_back(r);
        return got;
    }
    TempDir dir;
    VcdContext* ctx = nullptr;
};

TEST_F(ImageDbTest, TemporaryNumbersAreTakenExclusively) {
    EXPECT_EQ(ctx->temp.number, 0);
    EXPECT_EQ(access(dir.File("~ORV~C00.TMP").c_str(), F_OK), 0);
    // A crash left one file of number 01 behind: number 02 is next, and the
    // leftover is not touched.
    int fd = open(dir.File("~ORV~S01.TMP").c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
    VcdContext* second = VcdCreateContext(dir.File("image.vcd").c_str(), 1, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->temp.number, 2);
    // Number 01 was passed over without leaving a new file of that number behind.
    EXPECT_EQ(access(dir.File("~ORV~I01.TMP").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.File("~ORV~S01.TMP").c_str(), F_OK), 0);
    // TearDown cleans up just the fixture's own context.
    VcdRemoveTempFiles(second->temp);
    VcdFreeContext(second);
}

TEST_F(ImageDbTest, DirectoriesTakeTheirPlaceInTreeOrder) {
    EXPECT_EQ(Dir("B"), 1);
    EXPECT_EQ(Dir("A"), 1);  // B moves to 2
    EXPECT_EQ(TreeName(2), "B");
    // Read before the repeated add, so that a second record for B would show as growth.
    uint32_t rootSize = SizeOf(DirEntry(0));
    EXPECT_EQ(Dir("B"), 2);  // already there: its position, nothing added
    EXPECT_EQ(SizeOf(DirEntry(0)), rootSize);
    // "." and ".." take 34 bytes each and a one-letter name 33 + 1, so the total is 136.
    EXPECT_EQ(rootSize, 68u + 34 + 34);  // two one-letter records
    EXPECT_EQ(Dir("C", 1), 2);           // A\C lies between A and B
    EXPECT_EQ(TreeName(3), "B");
    // The search starts from the number stored in A's record, not from A's position, and finds its
    // child C at position 2.
    EXPECT_EQ(VcdTreeFind(ctx->tree, int16_t(VcdTreeRecordDecode(VcdTreeRecordAt(ctx, 1)).number), 1), 2);
}

TEST_F(ImageDbTest, EntryPaths) {
    int a = Dir("A");
    int b = Dir("B", a);
    int64_t x = File("X", b, 10);
    FileEntry fe = *VcdFetchEntry(ctx, uint32_t(x));
    char out[300];
    ASSERT_EQ(VcdBuildEntryPath(ctx, fe, out, sizeof out), 0);
    EXPECT_STREQ(out, "\\A\\B\\X");
    // A directory's path ends in a backslash and a file's does not; the root is a single
    // backslash.
    EXPECT_EQ(PathOf(DirEntry(b)), "\\A\\B\\");
    EXPECT_EQ(PathOf(DirEntry(0)), "\\");
}

TEST_F(ImageDbTest, SizesAndExtents) {
    // Sizes round up to whole sectors: 2,049 bytes take two, which is 4,096 bytes in Mode 1 and
    // 4,704 in Mode 2. 4,672 is exactly two sectors of 2,336, stored as 2 * 2,048. A file of the
    // previous-file kind takes no new space.
    struct Case {
        uint16_t spaceFlags;
        uint32_t bytes;
        uint16_t kind;
        uint64_t space;
    } cases[] = {
        {kSpaceMode1, 2049, kKindPlain, 4096},
        {kSpaceMode2, 2049, kKindPlain, 2 * 2352},
        {kSpaceMode1, 4672, kKindSectors2336, 4096},
        {kSpaceMode1, 5000, kKindPreviousFile, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VcdSpaceOf(c.bytes, c.kind, c.spaceFlags == kSpaceMode2 ? 2352 : 2048), c.space) << c.bytes;
    int64_t f1 = File("F1", 0, 2049);
    int64_t f2 = File("F2", 0, 100);
    // 20 system sectors, two path tables, the root, F1 (2 sectors).
    int64_t off1 = VcdSpaceOffset(ctx->space, uint32_t(f1), 0);
    // 23 sectors come before F1, so it starts at byte 47,104.
    EXPECT_EQ(off1, (20 + 1 + 1 + 1) * 2048);
    // F1's 2,049 bytes occupy two sectors, so F2 starts 4,096 bytes further on.
    EXPECT_EQ(VcdSpaceOffset(ctx->space, uint32_t(f2), 0), off1 + 4096);
    EXPECT_EQ(VcdGetSizeSectors(ctx, 0), 20 + 3 + 2 + 1);
    EXPECT_EQ(VcdGetSizeSectors(ctx, 2), 300);
    // Deleting F1 moves F2 down.
    ASSERT_EQ(VcdDeleteFile(ctx, uint32_t(f1)), 0);
    // F2 now starts where F1 did, at 47,104: offsets follow from the extents still present.
    EXPECT_EQ(VcdSpaceOffset(ctx->space, uint32_t(f2), 0), off1);
    // An entry number without an extent gives -1 and reports code 11.
    EXPECT_EQ(VcdSpaceOffset(ctx->space, 12345, 0), -1);
    EXPECT_EQ(VcdErrorCode(), 11u);
    // The offset cache answers the same.
    VcdSpaceAssign(ctx->space);
    EXPECT_EQ(VcdSpaceOffset(ctx->space, uint32_t(f2), 0), off1);
    VcdOffsetCacheFree();
}

TEST_F(ImageDbTest, DeletingADirectoryTakesItsSubtreeAndShrinksItsParent) {
    // Taken before D exists, so the final checks cover D's own record in the root as well as its
    // contents.
    uint32_t before = SizeOf(DirEntry(0));
    uint32_t liveBefore = RecFileLiveCount(ctx->records);
    int d = Dir("D");
    File("ONE", d, 10);
    File("TWO", d, 20);
    Dir("SUB", d);
    // Counted with D, ONE, TWO and SUB in place; all four extents must go.
    size_t extents = ctx->space->extents->used;
    EXPECT_EQ(RecFileLiveCount(ctx->records), liveBefore + 4);
    ASSERT_EQ(VcdDeleteDirectory(ctx, d), 0) << VcdErrorCode();
    EXPECT_EQ(RecFileLiveCount(ctx->records), liveBefore);
    EXPECT_EQ(ctx->space->extents->used, extents - 4);
    EXPECT_EQ(SizeOf(DirEntry(0)), before);
    EXPECT_EQ(VcdTreeCount(ctx), 1);
    // The root cannot be deleted; the attempt reports code 22.
    EXPECT_EQ(VcdDeleteDirectory(ctx, 0), -1);
    EXPECT_EQ(VcdErrorCode(), 22u);
}

int g_hookCalls = 0;
// Lets two calls pass and stops at the third. The count is global because the hook is a plain
// function pointer, so each use has to reset it first.
int32_t StopAtThirdCall(ProgressBlock*) { return ++g_hookCalls == 3 ? -1 : 0; }

TEST_F(ImageDbTest, DirectoryDeleteStoppedPartWayKeepsTheSizeOfWhatIsLeft) {
    int d = Dir("D");
    for (const char* name : {"FA", "FB", "FC", "FD", "FE"}) ASSERT_GT(File(name, d, 10), 0);
    g_hookCalls = 0;
    // Set after the five adds, so that the calls counted are those of the delete.
    VcdSetProgressHook(StopAtThirdCall, nullptr);
    EXPECT_EQ(VcdDeleteDirectory(ctx, d), -1);
    VcdSetProgressHook(nullptr, nullptr);
    // Two entries went; three records of 33 + "Fx;1" + a pad byte stay,
    // behind the 34-byte "." and "..". The size is the one on disk.
    uint32_t self = DirEntry(d);
    // Reads the record from the record file itself, so the check does not depend on a copy held in
    // ctx->entry.
    ASSERT_EQ(RecFileRead(ctx->records, self), 0);
    FileEntry stored;
    FileEntryDecode(RecFileReadBuffer(ctx->records), stored);
    // 68 + 3 * 38 = 182 bytes.
    EXPECT_EQ(stored.size, 68u + 3 * 38u);
}

TEST_F(ImageDbTest, DirectoryAddRetriesAFailedTreePlacementOnce) {
    Dir("A");
    // A tree table with no room left: the placement fails once, the tree is
    // grown and rebuilt, and the directory goes in.
    ctx->tree.capacity = ctx->tree.Used();
    int b = Dir("B");
    ASSERT_GT(b, 0) << VcdErrorCode();
    EXPECT_EQ(TreeName(b), "B");
    // The root, A and B: the failed first try left no second B behind.
    EXPECT_EQ(VcdTreeCount(ctx), 3);
}

TEST_F(ImageDbTest, RenamedDirectoryMovesAmongItsSiblings) {
    int a = Dir("A");
    Dir("INNER", a);
    Dir("M");
    // Taken before the rename, while A is still at position a.
    uint32_t entry = DirEntry(a);
    VcdFetchEntry(ctx, entry);
    // The fetch above filled ctx->entry and VcdUpdateEntry stores it, so no other fetch may come
    // between them.
    strcpy(ctx->entry.isoName, "Z");
    ASSERT_EQ(VcdUpdateEntry(ctx, entry), 0) << VcdErrorCode();
    // Before the rename the order was A, INNER, M; Z sorts after M, so M moves up to position 1.
    EXPECT_EQ(TreeName(1), "M");
    EXPECT_EQ(TreeName(2), "Z");
    EXPECT_EQ(TreeName(3), "INNER");  // the subtree came along
    // The directory index must find the new name too, not just the tree.
    EXPECT_GE(VcdDirFind(ctx->dirs, "Z", 0), 0);
}

TEST_F(ImageDbTest, DirectoriesAddedOutOfOrderKeepTreeOrderPastEveryGrowthStep) {
    // Tree order is depth first with siblings by name, which is the order of
    // the paths compared a component at a time: a sorted set of component
    // lists is the reference. 2,600 adds pass two growth steps of the table;
    // a rename and a delete move whole subtrees.
    using Path = std::vector<std::string>;
    // The empty path stands for the root; it sorts before all others and so has position 0, as in
    // the tree.
    std::set<Path> ref{Path{}};
    // A path's rank in the sorted set is the tree position it should have.
    auto positionOf = [&](const Path& p) { return int(std::distance(ref.begin(), ref.find(p))); };
    // A failed assertion leaves just this lambda; the test goes on after the call.
    auto check = [&] {
        ASSERT_EQ(VcdTreeCount(ctx), int(ref.size()));
        int pos = 0;
        for (const Path& p : ref) {
            std::string want;
            for (const std::string& c : p) want += "\\" + c;
            ASSERT_EQ(PathOf(DirEntry(pos)), want.empty() ? "\\" : want + "\\") << "position " << pos;
            ++pos;
        }
    };
    // A fixed seed repeats the same sequence of adds on each run.
    std::mt19937 rng(11);
    std::vector<Path> all{Path{}};
    char name[16];
    for (int i = 0; i < 2600; ++i) {
        Path parent = all[rng() % all.size()];
        // Keeps paths at six components or fewer: a parent of six is cut to its first two, which
        // are in the set because parents are added before children.
        if (parent.size() >= 6) parent.resize(2);
        snprintf(name, sizeof name, "D%04u", unsigned(rng() % 10000));
        Path child = parent;
        child.push_back(name);
        // The parent's position is worked out before the child enters the set, since the child may
        // shift later positions.
        int got = Dir(name, positionOf(parent));
        ASSERT_GE(got, 0) << VcdErrorCode();
        // Names are drawn from 10,000, so one may repeat under the same parent. Dir then returns
        // the existing position, and neither list grows.
        if (ref.insert(child).second) all.push_back(child);
        ASSERT_EQ(got, positionOf(child));
    }
    check();
    // Rename a top directory with children to the end of its siblings.
    Path top;
    for (const Path& p : ref)
        if (p.size() == 1 && ref.count(Path{p[0], *std::next(ref.find(p))->rbegin()})) {
            top = p;
            break;
        }
    ASSERT_FALSE(top.empty());
    uint32_t entry = DirEntry(positionOf(top));
    VcdFetchEntry(ctx, entry);
    // The other names start with D, so this one sorts last among its siblings.
    strcpy(ctx->entry.isoName, "ZZZZ");
    ASSERT_EQ(VcdUpdateEntry(ctx, entry), 0) << VcdErrorCode();
    // Elements of a set cannot be changed in place, and the new name changes their order, so the
    // set is built anew.
    std::set<Path> moved;
    for (const Path& p : ref) {
        Path q = p;
        if (!q.empty() && q[0] == top[0]) q[0] = "ZZZZ";
        moved.insert(q);
    }
    ref = moved;
    check();
    // Delete that subtree again.
    ASSERT_EQ(VcdDeleteDirectory(ctx, positionOf(Path{"ZZZZ"})), 0) << VcdErrorCode();
    // Removes the renamed directory itself along with all paths below it.
    std::erase_if(ref, [](const Path& p) { return !p.empty() && p[0] == "ZZZZ"; });
    check();
}

// The entries are added out of name order, so that no expected order below is simply the order of
// adding, except among the new files on disc.
TEST_F(ImageDbTest, WalksInIndexAndDiscOrder) {
    int64_t c = File("C.TXT", 0, 300);
    int64_t a = File("A.DOC", 0, 100);
    int64_t late = File("B.BIN", 0, 200);
    int64_t p900 = File("P900", 0, 10, kKindPreviousFile, 900);
    int64_t p500 = File("P500", 0, 10, kKindPreviousFile, 500);
    int sub = Dir("SUB");
    File("INSIDE", sub, 1);
    int64_t subEntry = DirEntry(sub);
    // INSIDE is missing here because a walk covers the directory's own entries and does not go
    // down into SUB.
    EXPECT_EQ(Walk(2, 0), (std::vector<int64_t>{a, late, c, p500, p900, subEntry}));
    std::vector<int64_t> bySize = Walk(3, 0);
    EXPECT_EQ(bySize.size(), 6u);
    // By size, just the largest entry is pinned down; P500 and P900 are both 10 bytes, so their
    // order is left open.
    EXPECT_EQ(bySize.back(), c);
    // By extension, then stem; no extension sorts first.
    EXPECT_EQ(Walk(6, 0), (std::vector<int64_t>{p500, p900, subEntry, late, a, c}));
    // Disc order: the previous files by start sector, 500 before 900, then the new files as they
    // were added, C, A, B, and the directory last.
    EXPECT_EQ(Walk(5, 0), (std::vector<int64_t>{p500, p900, c, a, late, subEntry}));
    EXPECT_EQ(Walk(2, sub).size(), 1u);
    uint8_t key[kBtreeMaxKey] = {};
    // No directory has position 99, which gives code 26; below, the unknown step 7 gives code 22.
    EXPECT_EQ(VcdNextEntry(ctx, key, 99, 1), -1);
    EXPECT_EQ(VcdErrorCode(), 26u);
    EXPECT_EQ(VcdNextEntry(ctx, key, 0, 7), -1);
    EXPECT_EQ(VcdErrorCode(), 22u);
}

// An add looks its name up twice; the second answer must be what a search
// of the index as it is now gives, walk position included.
TEST_F(ImageDbTest, ALookupAskedAgainAnswersAsTheIndexIsNow) {
    File("A", 0, 1);
    int64_t c = File("C", 0, 1);
    FileEntry probe;
    VcdInitEntry(probe, true);
    probe.parent = 0;
    strcpy(probe.isoName, "B");
    BtreeIndex* num = ctx->keys[kNumKey];
    // B falls between A and C, so the search misses and leaves the walk on C.
    ASSERT_EQ(VcdLookupEntry(ctx, probe), -1);
    BtreeWalkPlace afterMiss = BtreeGetWalkPlace(num);
    EXPECT_EQ(afterMiss.record, uint32_t(c)) << "the walk stops on the entry above";
    // Without this move, the walk would still stand on C and the comparison below would pass even
    // if the second lookup set no position.
    Walk(2, 0);  // moves the walk to the end
    ASSERT_EQ(VcdLookupEntry(ctx, probe), -1);
    BtreeWalkPlace again = BtreeGetWalkPlace(num);
    EXPECT_EQ(again.page, afterMiss.page);
    EXPECT_EQ(again.slot, afterMiss.slot);
    EXPECT_EQ(again.record, afterMiss.record);
    // Any change of the index since: searched again.
    int64_t b = File("B", 0, 1);
    // A remembered miss would be wrong now that B has been added.
    EXPECT_EQ(VcdLookupEntry(ctx, probe), b);
    ASSERT_EQ(VcdDeleteFile(ctx, uint32_t(b)), 0);
    EXPECT_EQ(VcdLookupEntry(ctx, probe), -1);
    // Compared with the number this add returns, as the first B's number need not still be right.
    int64_t b2 = File("B", 0, 1);
    EXPECT_EQ(VcdLookupEntry(ctx, probe), b2);
}

TEST_F(ImageDbTest, RefusedEntriesReportTheirCodes) {
    File("SAME", 0, 1);
    // The same name in the same directory is refused with code 45.
    EXPECT_EQ(File("SAME", 0, 1), -1);
    EXPECT_EQ(VcdErrorCode(), 45u);
    FileEntry e;
    VcdInitEntry(e, true);
    // The layout's description holds a path of 254 bytes.
    EXPECT_EQ(VcdSetEntrySource(e, std::string(254, 'p').c_str()), 0);
    EXPECT_EQ(VcdSetEntrySource(e, std::string(255, 'p').c_str()), 114);
    EXPECT_EQ(VcdSetEntryNames(e, std::string(129, 'n').c_str(), nullptr), 116);
    memset(e.sourcePath, 'p', sizeof e.sourcePath);  // filled to the brim: cut on the way in
    strcpy(e.isoName, "LONG");
    EXPECT_EQ(VcdAddFile(ctx, e, 0, true), -1);
    EXPECT_EQ(VcdErrorCode(), 114u);
    // A callback that cancels stops a delete.
    int64_t f = File("KEEP", 0, 1);
    static ProgressBlock block{};
    // The callback's non-zero return stops the delete and becomes the reported code.
    block.callback = [](ProgressBlock*) -> int32_t { return 107; };
    VcdSetProgressHook(VcdProgressForward, &block);
    // Drops the 114 left by the refused add, so the code read below comes from the delete.
    VcdClearErrors();
    EXPECT_EQ(VcdDeleteFile(ctx, uint32_t(f)), -1);
    EXPECT_EQ(VcdErrorCode(), 107u);
    EXPECT_STREQ(block.currentName, "KEEP");
    VcdSetProgressHook(nullptr, nullptr);
    // The cancelled delete left the entry in place.
    EXPECT_NE(VcdFetchEntry(ctx, uint32_t(f)), nullptr);
}

TEST_F(ImageDbTest, SaveAndOpenAgain) {
    int a = Dir("A");
    int64_t x = File("X", a, 5000);
    ASSERT_EQ(VcdSaveContext(ctx->imagePath, ctx), 0);
    // Copied before the context is freed, as its paths are needed to open the files again; freeing
    // the context does not remove them from disk.
    VcdTempFiles temp = ctx->temp;
    VcdFreeContext(ctx);
    ctx = VcdOpenContext(dir.File("image.vcd").c_str(), temp);
    ASSERT_NE(ctx, nullptr) << VcdErrorCode();
    EXPECT_EQ(TreeName(1), "A");
    EXPECT_EQ(PathOf(uint32_t(x)), "\\A\\X");
    EXPECT_EQ(Walk(2, 1), (std::vector<int64_t>{x}));
    EXPECT_GT(VcdSpaceOffset(ctx->space, uint32_t(x), 0), 0);
    // The reopened image must accept new entries, not just reads.
    EXPECT_EQ(File("Y", 1, 3) > 0, true);
}

TEST_F(ImageDbTest, ReplaceOnDuplicateKeepsOrReplacesByDate) {
    int64_t f = File("DUP", 0, 1);
    FileEntry e;
    VcdInitEntry(e, true);
    strcpy(e.isoName, "DUP");
    e.size = 77;
    // The cases run on one stored file and depend on their order: the first two must leave its
    // size at 1 before the third replaces it with 77.
    struct Case {
        uint32_t flags;
        uint8_t year;
        int32_t result;
        uint32_t size;
    } cases[] = {
        {0, 120, -1, 1},                 // neither flag: the clash stands
        {kReplaceNewer, 0, 0, 1},        // equal dates: kept
        {kReplaceNewer, 120, 0, 77},     // newer: replaced
        {kReplaceAlways, 0, 0, 77},
    };
    for (const Case& c : cases) {
        e.date[0] = c.year;
        VcdSetReplaceFlags(c.flags);
        VcdClearErrors();
        // Sets up what a refused add leaves behind: the clashing entry in ctx->entry and code 45
        // on the error stack.
        ctx->entry = e;
        VcdErrPush(45);
        EXPECT_EQ(VcdReplaceOnDuplicate(nullptr), c.result);
        EXPECT_EQ(VcdFetchEntry(ctx, uint32_t(f))->size, c.size);
        if (c.year == 120 && c.result == 0) e.date[0] = 0;
    }
}

TEST(ImageDbLimits, MoreThan32767DirectoriesAreRefused) {
    TempDir dir;
    BtreeInit();
    VcdClearErrors();
    VcdContext* ctx = VcdCreateContext(dir.File("big.vcd").c_str(), 1, false);
    ASSERT_NE(ctx, nullptr);
    // Raised so that the image's capacity does not refuse a directory before the directory limit
    // does.
    ctx->space->capacitySectors = 0xFFFFFFF;
    char name[16];
    int last = 0;
    for (int i = 1; i <= kVcdMaxDirectories; ++i) {
        FileEntry e;
        VcdInitEntry(e, false);
        e.isoFlags = kIsoDirectory;
        // Five padded digits make name order the same as number order, so each directory goes in
        // behind the ones before it.
        snprintf(name, sizeof name, "D%05d", i);
        strcpy(e.isoName, name);
        last = VcdAddDirectory(ctx, e, 0, false);
        ASSERT_GE(last, 0) << i << " " << VcdErrorCode();
    }
    FileEntry e;
    VcdInitEntry(e, false);
    e.isoFlags = kIsoDirectory;
    strcpy(e.isoName, "ONEMORE");
    VcdClearErrors();
    EXPECT_LT(VcdAddDirectory(ctx, e, 0, false), 0);
    EXPECT_EQ(VcdErrorCode(), 16u);
    // The root counts as well, so the tree holds one more than the limit, and the refused
    // directory added nothing.
    EXPECT_EQ(VcdTreeCount(ctx), kVcdMaxDirectories + 1);
    VcdRemoveTempFiles(ctx->temp);
    VcdFreeContext(ctx);
}

TEST(VcdTableTest, OrderedClosesTheGapAndPoolReusesTheSlot) {
    VcdTable* o = VcdTableCreate(4, 3, kVcdTableOrdered);
    VcdTable* p = VcdTableCreate(4, 3, kVcdTablePool);
    ASSERT_TRUE(o && p);
    VcdTable* six = VcdTableCreate(4, 3, 6);
    EXPECT_EQ(six->kind, kVcdTableOrdered);  // bit 2 set keeps the low two bits
    VcdTableFree(six);
    EXPECT_EQ(o->slotSize, 4);
    EXPECT_EQ(p->slotSize, 12);  // a pool slot holds its free-list words
    uint8_t r[4] = {1, 2, 3, 0};
    for (uint8_t i = 0; i < 3; ++i) {
        // The first byte marks which item a slot holds after the removals.
        r[0] = i;
        EXPECT_EQ(VcdTableAppend(o, r), i);
        EXPECT_EQ(VcdTableAppend(p, r), i);
    }
    ASSERT_EQ(VcdTableRemove(o, 0), 0);
    // Item 1 has moved down into slot 0, so later indices in an ordered table shift after a
    // removal.
    EXPECT_EQ(VcdTableItem(o, 0)[0], 1);
    EXPECT_EQ(o->used, 2u);
    ASSERT_EQ(VcdTableRemove(p, 1), 0);
    // In a pool the slot stays empty and the others keep their indices: stepping on from 0 skips
    // to 2, and the next append fills slot 1.
    EXPECT_EQ(VcdTableItem(p, 1), nullptr);
    EXPECT_EQ(VcdTableNext(p, 0), 2);
    EXPECT_EQ(VcdTableAppend(p, r), 1);
    VcdTableFree(o);
    VcdTableFree(p);
}

}  // namespace
