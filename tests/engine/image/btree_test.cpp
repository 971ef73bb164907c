// The B-tree engine against a std::multimap model, its page splits and
// frees as the file format prescribes, and walks along the leaf chain.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/image/btree.h"
#include "engine/image/btree_internal.h"
#include "engine/image/db_bytes.h"
#include "tests/engine/image/db_test_util.h"

using namespace vcddb;

namespace {

using Key = std::vector<uint8_t>;

// The buffer is kBtreeMaxKey bytes long whatever len is, with zeros around the value. For len 8 or
// more the value sits in bytes 2 to 5, so 0x01020304 gives 00 00 01 02 03 04 and then zeros; the
// first two bytes are the same in such keys.
Key MakeKey(int len, uint32_t v) {
    Key k(kBtreeMaxKey, 0);
    PutBE32(k.data() + (len >= 8 ? 2 : 0), v);  // most significant first: byte order = numeric order
    return k;
}

// Indexes are made and opened with a key builder. The tests hand finished keys to BtreeKeyOp, so
// this one builds none.
bool BuildNothing(const uint8_t*, uint8_t*) { return false; }

class BtreeTest : public ::testing::Test {
protected:
    // The order matters: the index file is created for a record file that already exists, and is
    // then selected as the current one. Tests that need a fresh pair of files halfway call
    // TearDown and then this again.
    void SetUp() override {
        BtreeInit();
        rec = RecFileCreate(dir.File("r.tmp").c_str(), "TESTREC", 16);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(BtreeCreateFile(dir.File("i.tmp").c_str(), rec), 0);
        ASSERT_EQ(BtreeSelectFile(rec), 0);
    }
    void TearDown() override {
        // SetUp can stop before there is a record file, and TearDown still runs then.
        if (rec) RecFileClose(rec);
    }
    // BtreeKeyOp takes no index argument and works on the selected one, so the new index is
    // selected before it is returned. The check is an EXPECT because ASSERT macros return without
    // a value and cannot be used in a function that returns one.
    BtreeIndex* Make(uint16_t len, uint32_t flags = 0) {
        BtreeIndex* ix = BtreeCreateIndex("TESTKEY", rec, BuildNothing, len, len, flags);
        EXPECT_NE(ix, nullptr);
        BtreeSelectIndex(ix);
        return ix;
    }
    // Closes both files and reads them back, so what follows rests on what reached the disk. The
    // caller's pointer is taken by reference because the index it named went with the closed file;
    // the old value must not be used again.
    void Reopen(BtreeIndex*& ix, uint16_t len) {
        ASSERT_EQ(RecFileClose(rec), 0);
        rec = RecFileOpen(dir.File("r.tmp").c_str());
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(BtreeOpenFile(dir.File("i.tmp").c_str(), rec), 0);
        BtreeSelectFile(rec);
        ix = BtreeOpenIndex("TESTKEY", rec, BuildNothing);
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->d.keyLength, len);
        BtreeSelectIndex(ix);
    }
    // Returns a copy of the page as it is now. Later inserts and deletes do not show in it, so a
    // test has to read the page again after a change.
    std::vector<uint8_t> Page(BtreeIndex* ix, uint32_t pos) {
        std::vector<uint8_t> p(kPageSize);
        EXPECT_EQ(BtreeReadPageInto(ix, pos, p.data()), 0) << pos;
        return p;
    }
    // The key starts 4 bytes into an entry. It is padded with zeros to kBtreeMaxKey so that it
    // compares equal, as a whole vector, to a key from MakeKey.
    Key KeyAt(BtreeIndex* ix, const std::vector<uint8_t>& p, int slot) {
        Key k(kBtreeMaxKey, 0);
        memcpy(k.data(), EntryAt(ix, p.data(), slot) + 4, ix->d.keyLength);
        return k;
    }

    // Leaf chain order, counts, owners and links; the tree reaches exactly
    // the leaves of the chain; every page is in the tree, a descriptor or
    // the free list.
    void CheckInvariants(BtreeIndex* ix, const std::multimap<Key, uint32_t>& model) {
        // A failed ASSERT leaves only this function, so a caller that loops has to look at
        // HasFatalFailure itself.
        int len = ix->d.keyLength;
        std::vector<std::pair<Key, uint32_t>> seen;
        std::vector<uint32_t> chain;
        uint32_t prev = 0;
        for (uint32_t pos = ix->d.firstLeaf; pos != 0;) {
            auto p = Page(ix, pos);
            ASSERT_EQ(PageKind(p.data()), kPageLeaf);
            ASSERT_EQ(PageOwner(p.data()), ix->descPos);
            // The first leaf must have 0 here, and each later one the position of the leaf the
            // walk just came from, which proves both directions of the chain.
            ASSERT_EQ(PagePrev(p.data()), prev);
            ASSERT_LE(PageCount(p.data()), ix->d.maxLeaf);
            // An empty leaf is allowed only when it is the sole leaf, as in an empty index.
            // Elsewhere a leaf without entries should have been unlinked.
            if (pos != ix->d.firstLeaf || PageNext(p.data()) != 0) {
                ASSERT_GT(PageCount(p.data()), 0);
            }
            for (int s = 1; s <= PageCount(p.data()); ++s)
                seen.emplace_back(KeyAt(ix, p, s), EntryValue(ix, p.data(), s));
            chain.push_back(pos);
            prev = pos;
            pos = PageNext(p.data());
            // Links that form a ring would keep this walk going for ever; the bound turns that
            // into a failure.
            ASSERT_LT(chain.size(), 100000u);
        }
        ASSERT_EQ(prev, ix->d.lastLeaf);
        for (size_t i = 1; i < seen.size(); ++i)
            ASSERT_LE(memcmp(seen[i - 1].first.data(), seen[i].first.data(), len), 0) << i;
        ASSERT_EQ(seen.size(), model.size());
        ASSERT_EQ(ix->d.count, model.size());
        // Compared without regard to order: the tree puts a new entry before its equals, while the
        // multimap keeps equal keys in order of insertion. The key order itself was checked just
        // above.
        std::multiset<std::pair<Key, uint32_t>> a(seen.begin(), seen.end()), b(model.begin(), model.end());
        ASSERT_TRUE(a == b);
        // Depth-first through the tree gives the chain's leaves in order.
        std::vector<uint32_t> leaves;
        // Collects the position of each page that is accounted for, beginning with the descriptor.
        // A second insert of the same position means that two owners claim one page.
        std::set<uint32_t> used{ix->descPos};
        std::vector<uint32_t> pending{ix->d.root};
        while (!pending.empty()) {
            uint32_t pos = pending.back();
            pending.pop_back();
            ASSERT_TRUE(used.insert(pos).second) << "page reached twice";
            auto p = Page(ix, pos);
            if (PageKind(p.data()) == kPageLeaf) {
                leaves.push_back(pos);
                continue;
            }
            ASSERT_EQ(PageKind(p.data()), kPageInternal);
            // The rightmost child is in the page's next link, the others are in its entries. The
            // stack gives back the last one pushed, so children go on from right to left: with
            // entries A and B and next C, the pushes are C, B, A and the visits A, B, C.
            pending.push_back(PageNext(p.data()));
            for (int s = PageCount(p.data()); s >= 1; --s) pending.push_back(EntryValue(ix, p.data(), s));
        }
        ASSERT_EQ(leaves, chain);
        IndexFile* f = rec->ix;
        for (uint32_t pos = f->freeHead; pos != 0;) {
            std::vector<uint8_t> p(kPageSize);
            // Free pages carry owner 0 and not this index, so they are read by position from the
            // file's cache. Their list is linked through the previous field.
            ASSERT_TRUE(f->cache.Read(pos, p.data()));
            ASSERT_EQ(PageKind(p.data()), kPageFree);
            ASSERT_TRUE(used.insert(pos).second) << "free page in use";
            pos = PagePrev(p.data());
        }
        // The first page of the file is not counted, hence the minus one: a file of five pages
        // must have four accounted for. This holds only while the file has a single index, since
        // pages of a second one would look lost.
        ASSERT_EQ(used.size(), f->end / kPageSize - 1) << "pages lost";
    }

    TempDir dir;
    RecFile* rec = nullptr;
};

TEST_F(BtreeTest, RandomInsertsAndDeletesMatchAMultimap) {
    // A leaf holds only six keys of 142 bytes, so that length splits and frees pages often; keys
    // of 8 bytes fit many more to a page.
    for (uint16_t len : {uint16_t(8), uint16_t(142)}) {
        SCOPED_TRACE(len);
        TearDown();
        SetUp();
        BtreeIndex* ix = Make(len);
        BtreeSetCacheSize(rec, 8);  // small enough that pages go to the file and come back
        std::mt19937 rng(len);
        std::multimap<Key, uint32_t> model;
        // Record numbers are never repeated, so key and record together name exactly one entry
        // even among equal keys.
        uint32_t nextRec = 1026;
        for (int step = 0; step < 3000; ++step) {
            // Half of the work is done on an index that was read back from its file, with the
            // model carried over unchanged.
            if (step == 1500) {
                Reopen(ix, len);
                CheckInvariants(ix, model);
            }
            // The tree grows first and shrinks later: 35 percent deletes over 1500 steps leave
            // about 450 entries, then 60 percent deletes take it down to about 150. The test for
            // an empty model also keeps the modulo below from dividing by zero.
            bool del = !model.empty() && rng() % 100 < (step < 1500 ? 35 : 60);
            if (del) {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                // The record is passed along with the key, so the tree has to find this one entry
                // among its equals, which can lie in other leaves.
                ASSERT_EQ(BtreeKeyOp(it->first.data(), kBtreeDelete, it->second), 0);
                model.erase(it);
            } else {
                Key k = MakeKey(len, rng() % 40);  // few distinct keys: long runs of equals
                ASSERT_EQ(BtreeKeyOp(k.data(), kBtreeInsert, nextRec), 0);
                model.emplace(k, nextRec++);
            }
            // A check reads the whole tree, so it runs at every fiftieth step and then at each of
            // the last 99.
            if (step % 50 == 0 || step > 2900) CheckInvariants(ix, model);
            if (HasFatalFailure()) return;
        }
        // Deleting from the lowest key upwards empties the leaves from the left, so the first leaf
        // keeps changing until one is left.
        while (!model.empty()) {
            auto it = model.begin();
            ASSERT_EQ(BtreeKeyOp(it->first.data(), kBtreeDelete, it->second), 0);
            model.erase(it);
        }
        CheckInvariants(ix, model);
        // An empty index is a single leaf again, with no internal page above it.
        EXPECT_EQ(ix->d.root, ix->d.firstLeaf);
    }
}

// A descent that is kept and taken again for the next key lands where a
// full descent from the root lands: the same operations give the same
// pages, byte for byte, whether or not every descent starts from the root
// (as many searches with lowered compare lengths as an index keeps descents
// make the next one start from the root). Runs of rising keys as adds make them, with equal
// keys, keys below the run, and deletes that empty leaves; each step also
// searches a key far from the run, as an add looks up its folder's record.
TEST_F(BtreeTest, KeptDescentsGiveTheSamePagesAsDescentsFromTheRoot) {
    // Both runs use the same file names, so the second replaces the first one's files; the result
    // is therefore returned as a copy of the bytes. Both also draw the same random numbers,
    // because the extra searches use none.
    auto build = [&](bool fromRoot) {
        TearDown();
        SetUp();
        BtreeIndex* ix = Make(142);
        BtreeSetCacheSize(rec, 8);
        std::mt19937 rng(7);
        std::vector<std::pair<Key, uint32_t>> live;
        uint32_t nextRec = 1026;
        for (int step = 0; step < 4000; ++step) {
            uint32_t r = rng() % 100;
            if (r < 15 && !live.empty()) {
                size_t at = rng() % live.size();
                EXPECT_EQ(BtreeKeyOp(live[at].first.data(), kBtreeDelete, live[at].second), 0);
                live.erase(live.begin() + long(at));
                continue;
            }
            // Most keys follow the rising run, where three steps share a value: steps 30, 31 and
            // 32 all give 10. One draw in ten is a random key below 1400, and one in ten is the
            // value just below the run, here 9.
            uint32_t v = r < 80 ? uint32_t(step / 3) : r < 90 ? uint32_t(rng() % 1400) : uint32_t(step / 3 - 1);
            Key k = MakeKey(142, v);
            auto forget = [&] {
                if (!fromRoot) return;
                Key probe(kBtreeMaxKey, 0);
                // Each search uses a different compare length, as many lengths as there are kept
                // descents, so that none is left for the full length. The length is set inside the
                // loop because it lasts for one operation only.
                for (int length = 2; length < 2 + int(std::size(ix->hints)); ++length) {
                    BtreeSetCompareLength(length);
                    BtreeKeyOp(probe.data(), kBtreeSearch, 0);
                }
                BtreeSetCompareLength(142);
            };
            forget();
            // This key changes once in 40 steps, from 700 to 799 over the run, while the inserted
            // run climbs from 0 to 1333.
            Key far = MakeKey(142, 700 + uint32_t(step) / 40);
            BtreeKeyOp(far.data(), kBtreeSearch, 0);
            forget();
            EXPECT_EQ(BtreeKeyOp(k.data(), kBtreeInsert, nextRec), 0);
            live.emplace_back(k, nextRec++);
        }
        EXPECT_EQ(ix->d.count, live.size());
        // Pages may still be only in the cache; without the flush the bytes read below would not
        // be the finished index.
        EXPECT_EQ(RecFileFlush(rec), 0);
        std::ifstream in(dir.File("i.tmp"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<uint8_t> kept = build(false), fromRoot = build(true);
    // Guards the comparison: two small trees could agree without the descents having mattered.
    ASSERT_GT(kept.size(), 100u * kPageSize);
    EXPECT_TRUE(kept == fromRoot);
}

TEST_F(BtreeTest, UniqueIndexRefusesPresentKey) {
    BtreeIndex* ix = Make(8, kBtreeUnique);
    Key k = MakeKey(8, 7);
    EXPECT_EQ(BtreeKeyOp(k.data(), kBtreeInsertUnique, 1026), 0);
    // The record differs but the key is the same, and the key alone decides. The count below shows
    // that the refused insert added nothing.
    EXPECT_EQ(BtreeKeyOp(k.data(), kBtreeInsertUnique, 2000), kBtKeyPresent);
    EXPECT_EQ(BtreeEntryCount(ix), 1u);
    EXPECT_EQ(BtreeKeyOp(k.data(), 3, 0), -2);
}

TEST_F(BtreeTest, SeventhKeySplitsRootLeafFourAndThree) {
    BtreeIndex* ix = Make(142);
    // The splits expected below follow from these two numbers: the seventh entry is one too many,
    // and four stay on the left.
    ASSERT_EQ(ix->d.maxLeaf, 6);
    ASSERT_EQ(ix->d.minLeaf, 4);
    uint32_t oldRoot = ix->d.root;
    // Keys 10 to 70 get records 1 to 7. After the split the left leaf holds 10 to 40 and the right
    // one 50 to 70, so the root's key is 40, the highest key on its left.
    for (uint32_t v = 1; v <= 7; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(142, v * 10).data(), kBtreeInsert, v), 0);
    ASSERT_NE(ix->d.root, oldRoot);
    auto root = Page(ix, ix->d.root);
    EXPECT_EQ(PageKind(root.data()), kPageInternal);
    ASSERT_EQ(PageCount(root.data()), 1);
    EXPECT_EQ(PageNext(root.data()), oldRoot);  // old page is the right child
    uint32_t left = EntryValue(ix, root.data(), 1);
    EXPECT_EQ(KeyAt(ix, root, 1), MakeKey(142, 40));
    EXPECT_EQ(ix->d.firstLeaf, left);
    auto l = Page(ix, left), r = Page(ix, oldRoot);
    EXPECT_EQ(PageCount(l.data()), 4);
    EXPECT_EQ(PageCount(r.data()), 3);
    EXPECT_EQ(EntryValue(ix, l.data(), 4), 4u);
    EXPECT_EQ(EntryValue(ix, r.data(), 1), 5u);
    EXPECT_EQ(PageNext(l.data()), oldRoot);
    EXPECT_EQ(PagePrev(r.data()), left);
}

TEST_F(BtreeTest, FullLeafOf140ByteKeysSplitsFourAndFour) {
    BtreeIndex* ix = Make(140);
    ASSERT_EQ(ix->d.maxLeaf, 7);
    // Seven keys of 140 bytes fill the leaf, and the eighth splits it into 1 to 4 and 5 to 8.
    for (uint32_t v = 1; v <= 8; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(140, v).data(), kBtreeInsert, v), 0);
    auto l = Page(ix, ix->d.firstLeaf), r = Page(ix, ix->d.lastLeaf);
    EXPECT_EQ(PageCount(l.data()), 4);
    EXPECT_EQ(PageCount(r.data()), 4);
}

TEST_F(BtreeTest, EqualKeyGoesBeforeItsEqualsAndDeleteTakesOnlyItsRecord) {
    BtreeIndex* ix = Make(8);
    Key k = MakeKey(8, 5);
    for (uint32_t r : {100u, 200u, 300u}) ASSERT_EQ(BtreeKeyOp(k.data(), kBtreeInsert, r), 0);
    auto p = Page(ix, ix->d.root);
    EXPECT_EQ(EntryValue(ix, p.data(), 1), 300u);
    EXPECT_EQ(EntryValue(ix, p.data(), 3), 100u);
    // Record 200 is in the middle, so the delete has to pass over 300, which has the same key,
    // before it finds its entry.
    ASSERT_EQ(BtreeKeyOp(k.data(), kBtreeDelete, 200), 0);
    p = Page(ix, ix->d.root);
    ASSERT_EQ(PageCount(p.data()), 2);
    EXPECT_EQ(EntryValue(ix, p.data(), 1), 300u);
    EXPECT_EQ(EntryValue(ix, p.data(), 2), 100u);
    // No entry holds the key for this record: nothing changes.
    EXPECT_EQ(BtreeKeyOp(k.data(), kBtreeDelete, 999), 0);
    EXPECT_EQ(BtreeEntryCount(ix), 2u);
}

TEST_F(BtreeTest, EmptiedLeafIsUnlinkedFreedAndReused) {
    BtreeIndex* ix = Make(142);
    for (uint32_t v = 1; v <= 7; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(142, v).data(), kBtreeInsert, v), 0);
    uint32_t right = ix->d.lastLeaf, left = ix->d.firstLeaf, root = ix->d.root;
    // The split left 1 to 4 in the left leaf and 5 to 7 in the right one; these deletes empty the
    // right leaf.
    for (uint32_t v = 5; v <= 7; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(142, v).data(), kBtreeDelete, v), 0);
    // The leaf went to the free list first, then the root that lost it.
    EXPECT_EQ(rec->ix->freeHead, root);
    std::vector<uint8_t> freed(kPageSize);
    ASSERT_TRUE(rec->ix->cache.Read(root, freed.data()));
    EXPECT_EQ(PageKind(freed.data()), kPageFree);
    EXPECT_EQ(PageOwner(freed.data()), 0u);
    EXPECT_EQ(PagePrev(freed.data()), right);
    EXPECT_EQ(ix->d.lastLeaf, left);
    auto l = Page(ix, left);
    EXPECT_EQ(PageNext(l.data()), 0u);
    // The root lost a child with one entry: the remaining leaf is the root.
    EXPECT_EQ(ix->d.root, left);
    uint32_t end = rec->ix->end;
    // The leaf holds 1 to 4, so 10 and 11 fill it and 12 splits it. That takes two pages, a leaf
    // and a root, which is just what the free list has.
    for (uint32_t v = 10; v <= 12; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(142, v).data(), kBtreeInsert, v), 0);
    EXPECT_EQ(rec->ix->end, end);  // the split took freed pages
}

TEST_F(BtreeTest, EmptyIndexSearchAnswersOneWithNoRecord) {
    BtreeIndex* ix = Make(8);
    for (uint32_t v = 1; v <= 3; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(8, v).data(), kBtreeInsert, v), 0);
    for (uint32_t v = 1; v <= 3; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(8, v).data(), kBtreeDelete, v), 0);
    EXPECT_EQ(BtreeKeyOp(MakeKey(8, 2).data(), kBtreeSearch, 0), 1);
    EXPECT_EQ(BtreeWalkRecord(ix), 0u);
    EXPECT_EQ(BtreeStep(ix, 1), kBtreeStepEnd);
}

TEST_F(BtreeTest, SearchAndStepAlongTheChain) {
    BtreeIndex* ix = Make(142);
    // Only even keys from 2 to 40 are present, with records 1 to 20, so odd keys fall between
    // entries. Searching 11 answers -1 and stands on 12, record 6; searching 41 answers 1 and
    // stays on the last entry.
    for (uint32_t v = 1; v <= 20; ++v) ASSERT_EQ(BtreeKeyOp(MakeKey(142, v * 2).data(), kBtreeInsert, v), 0);
    struct Case {
        uint32_t key;
        int result;
        uint32_t record;
    } cases[] = {{10, 0, 5}, {11, -1, 6}, {1, -1, 1}, {41, 1, 20}};
    for (const Case& c : cases) {
        EXPECT_EQ(BtreeKeyOp(MakeKey(142, c.key).data(), kBtreeSearch, 0), c.result) << c.key;
        EXPECT_EQ(BtreeWalkRecord(ix), c.record) << c.key;
    }
    // Prefix search with a lowered compare length, then walk it.
    BtreeKeyOp(MakeKey(142, 2).data(), kBtreeSearch, 0);
    std::vector<uint32_t> got{BtreeWalkRecord(ix)};
    int r;
    while ((r = BtreeStep(ix, 1)) == 1) got.push_back(BtreeWalkRecord(ix));
    EXPECT_EQ(r, kBtreeStepEnd);
    EXPECT_EQ(got.size(), 20u);
    EXPECT_EQ(BtreeWalkRecord(ix), 20u);  // stays on the last entry
    EXPECT_EQ(BtreeStep(ix, -3), 1);
    EXPECT_EQ(BtreeWalkRecord(ix), 17u);
    // A step that is too long stops at the first entry and reports the start, so the walk still
    // has a valid record.
    EXPECT_EQ(BtreeStep(ix, -100), kBtreeStepStart);
    EXPECT_EQ(BtreeWalkRecord(ix), 1u);
    // A walk whose entry went away goes on with the one after it.
    BtreeKeyOp(MakeKey(142, 10).data(), kBtreeSearch, 0);
    // The walk stands on key 10 when it is deleted, and 12, the entry after it, goes too. The next
    // step must therefore land on 14, record 7.
    ASSERT_EQ(BtreeKeyOp(MakeKey(142, 10).data(), kBtreeDelete, 5), 0);
    ASSERT_EQ(BtreeKeyOp(MakeKey(142, 12).data(), kBtreeDelete, 6), 0);
    BtreeSelectIndex(ix);
    EXPECT_EQ(BtreeStep(ix, 1), 1);
    EXPECT_EQ(BtreeWalkRecord(ix), 7u);
}

TEST_F(BtreeTest, CompareLengthIsLoweredForOneOperation) {
    BtreeIndex* ix = Make(142);
    Key k = MakeKey(142, 0x01020304);
    ASSERT_EQ(BtreeKeyOp(k.data(), kBtreeInsert, 9), 0);
    Key probe(kBtreeMaxKey, 0);
    // Both bytes are zero in a key of this length, so the probe is all zeros. It equals the key
    // over two bytes and is lower at byte 2, where the key has 1.
    probe[0] = k[0];
    probe[1] = k[1];
    BtreeSetCompareLength(2);
    EXPECT_EQ(BtreeKeyOp(probe.data(), kBtreeSearch, 0), 0);
    EXPECT_EQ(BtreeCompareLength(), 142);
    EXPECT_EQ(BtreeKeyOp(probe.data(), kBtreeSearch, 0), -1);
    (void)ix;
}

TEST(BtreeCompareTest, DifferenceOfFirstUnequalBytes) {
    // The last bytes are above and below 0x80 to show that bytes compare unsigned: 0xF0 less 0x10
    // is 224, where signed bytes would give -32.
    const uint8_t a[] = {1, 2, 0xF0}, b[] = {1, 2, 0x10};
    EXPECT_EQ(BtreeCompare(a, b, 3), 0xE0);
    EXPECT_EQ(BtreeCompare(b, a, 3), -0xE0);
    EXPECT_EQ(BtreeCompare(a, b, 2), 0);
}

TEST(BtreeFileTest, OpenChecksMagicAndIdentity) {
    TempDir dir;
    BtreeInit();
    RecFile* a = RecFileCreate(dir.File("a").c_str(), "FILEINFO", 632);
    RecFile* b = RecFileCreate(dir.File("b").c_str(), "OTHER", 632);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(BtreeCreateFile(dir.File("ia").c_str(), a), 0);
    // The index file belongs to record file a, so opening it for b fails on identity although the
    // file itself is sound.
    EXPECT_EQ(BtreeOpenFile(dir.File("ia").c_str(), b), -1);
    EXPECT_EQ(BtreeStatus(), kBtIdentity);
    EXPECT_EQ(BtreeOpenFile(dir.File("a").c_str(), b), -1);  // a record file, not an index file
    EXPECT_EQ(BtreeStatus(), kBtBadIndexMagic);
    EXPECT_EQ(BtreeOpenFile(dir.File("missing").c_str(), b), -1);
    EXPECT_EQ(BtreeStatus(), kBtOpenFailed);
    EXPECT_EQ(RecFileOpen(dir.File("ia").c_str()), nullptr);
    EXPECT_EQ(BtreeStatus(), kBtBadMagic);
    // Indexes: the record file must be current; names are unique.
    BtreeSelectFile(b);
    EXPECT_EQ(BtreeCreateIndex("X", a, BuildNothing, 8, 8, 0), nullptr);
    EXPECT_EQ(BtreeStatus(), kBtNotCurrent);
    BtreeSelectFile(a);
    ASSERT_NE(BtreeCreateIndex("X", a, BuildNothing, 8, 8, 0), nullptr);
    EXPECT_EQ(BtreeCreateIndex("X", a, BuildNothing, 8, 8, 0), nullptr);
    EXPECT_EQ(BtreeStatus(), kBtIndexExists);
    EXPECT_EQ(BtreeOpenIndex("NOPE", a, BuildNothing), nullptr);
    EXPECT_EQ(BtreeStatus(), kBtIndexUnknown);
    // Starts at 1 because X already takes one place; together they reach kBtreeMaxIndexes and the
    // next create is refused.
    for (int i = 1; i < kBtreeMaxIndexes; ++i)
        ASSERT_NE(BtreeCreateIndex(("I" + std::to_string(i)).c_str(), a, BuildNothing, 8, 8, 0), nullptr);
    EXPECT_EQ(BtreeCreateIndex("FULL", a, BuildNothing, 8, 8, 0), nullptr);
    EXPECT_EQ(BtreeStatus(), kBtIndexUnknown);
    RecFileClose(a);
    RecFileClose(b);
}

}  // namespace
