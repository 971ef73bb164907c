// Record files: the free list, 'D' records, positions and unique keys.
#include <cstring>

#include "engine/image/btree.h"
#include "engine/image/btree_internal.h"
#include "engine/image/db_bytes.h"
#include "tests/engine/image/db_test_util.h"

using namespace vcddb;

namespace {

// The key is the record's first four bytes.
bool KeyOfRecord(const uint8_t* r, uint8_t* k) {
    memcpy(k, r, 4);
    return r[4] == 0;  // byte 4 set: the record stays out of the index
}

class RecFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        BtreeInit();
        f = RecFileCreate(dir.File("c").c_str(), "FILEINFO", 16);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(BtreeCreateFile(dir.File("i").c_str(), f), 0);
        BtreeSelectFile(f);
        ix = BtreeCreateIndex("UNIQ", f, KeyOfRecord, 4, 4, kBtreeUnique);
        ASSERT_NE(ix, nullptr);
    }
    void TearDown() override { RecFileClose(f); }
    int64_t Insert(uint32_t key, uint8_t out = 0) {
        uint8_t* w = RecFileWriteBuffer(f);
        memset(w, 0, 16);
        PutBE32(w, key);
        w[4] = out;
        return RecFileInsert(f);
    }
    TempDir dir;
    RecFile* f = nullptr;
    BtreeIndex* ix = nullptr;
};

TEST_F(RecFileTest, PositionsFreeListAndDeletedRecords) {
    int64_t a = Insert(1), b = Insert(2), c = Insert(3);
    EXPECT_EQ(a, 1026);  // behind the first block and the two prefix bytes
    EXPECT_EQ(b, 1026 + 18);
    EXPECT_EQ(c, 1026 + 36);
    EXPECT_EQ(RecFileRead(f, 1000), -1);
    EXPECT_EQ(RecFileDelete(f, uint32_t(b), true), 1);
    EXPECT_EQ(RecFileRead(f, uint32_t(b)), kRecFree);
    EXPECT_EQ(RecFileDelete(f, uint32_t(b), true), kRecFree);  // freeing twice changes nothing
    EXPECT_EQ(Insert(4), b);                                    // the free list comes first
    EXPECT_EQ(RecFileDelete(f, uint32_t(c), false), 1);
    EXPECT_EQ(RecFileRead(f, uint32_t(c)), kRecDeleted);
    EXPECT_EQ(Insert(5), 1026 + 54);  // a 'D' record is never reused
    EXPECT_EQ(RecFileLiveCount(f), 3u);
    // A 'D' record freed later leaves the live count alone: it left it when
    // it was marked.
    EXPECT_EQ(RecFileDelete(f, uint32_t(c), true), 1);
    EXPECT_EQ(RecFileLiveCount(f), 3u);
    EXPECT_EQ(RecFileFreeHead(f), uint32_t(c));
    // Deleting took the keys out of the index.
    EXPECT_EQ(BtreeEntryCount(ix), 3u);
}

TEST_F(RecFileTest, FreeListSurvivesReopen) {
    Insert(1);
    int64_t b = Insert(2);
    RecFileDelete(f, uint32_t(b), true);
    RecFileClose(f);
    f = RecFileOpen(dir.File("c").c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(BtreeOpenFile(dir.File("i").c_str(), f), 0);
    BtreeSelectFile(f);
    ix = BtreeOpenIndex("UNIQ", f, KeyOfRecord);
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(RecFileLiveCount(f), 1u);
    EXPECT_EQ(Insert(7), b);
}

TEST_F(RecFileTest, UniqueKeysAreRefusedBeforeAnythingIsWritten) {
    int64_t a = Insert(1), b = Insert(2);
    EXPECT_EQ(Insert(1), -2);
    EXPECT_EQ(RecFileLiveCount(f), 2u);
    ASSERT_EQ(RecFileRead(f, uint32_t(b)), 0);
    PutBE32(RecFileWriteBuffer(f), 1);  // would share record a's key
    EXPECT_EQ(RecFileUpdate(f, uint32_t(b)), -2);
    ASSERT_EQ(RecFileRead(f, uint32_t(b)), 0);
    EXPECT_EQ(GetLE32(RecFileReadBuffer(f)), GetLE32(std::vector<uint8_t>{0, 0, 0, 2}.data()));
    // An update that changes the key moves it in the index.
    PutBE32(RecFileWriteBuffer(f), 9);
    EXPECT_EQ(RecFileUpdate(f, uint32_t(b)), 0);
    uint8_t key[kBtreeMaxKey] = {};
    PutBE32(key, 9);
    BtreeSelectIndex(ix);
    EXPECT_EQ(BtreeKeyOp(key, kBtreeSearch, 0), 0);
    EXPECT_EQ(BtreeWalkRecord(ix), uint32_t(b));
    // One that keeps its key changes the rest of the record only.
    ASSERT_EQ(RecFileRead(f, uint32_t(b)), 0);
    RecFileWriteBuffer(f)[10] = 0x5A;
    EXPECT_EQ(RecFileUpdate(f, uint32_t(b)), 0);
    ASSERT_EQ(RecFileRead(f, uint32_t(b)), 0);
    EXPECT_EQ(RecFileReadBuffer(f)[10], 0x5A);
    EXPECT_EQ(BtreeKeyOp(key, kBtreeSearch, 0), 0);
    EXPECT_EQ(BtreeWalkRecord(ix), uint32_t(b));
    // A record its builder refuses has no entry; the update adds one.
    int64_t c = Insert(20, 1);
    EXPECT_EQ(BtreeEntryCount(ix), 2u);
    ASSERT_EQ(RecFileRead(f, uint32_t(c)), 0);
    RecFileWriteBuffer(f)[4] = 0;
    EXPECT_EQ(RecFileUpdate(f, uint32_t(c)), 0);
    EXPECT_EQ(BtreeEntryCount(ix), 3u);
    (void)a;
}

TEST_F(RecFileTest, HeaderFieldsOnDisk) {
    Insert(1);
    ASSERT_EQ(RecFileFlush(f), 0);
    FILE* fp = fopen(dir.File("c").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    uint8_t h[36];
    ASSERT_EQ(fread(h, 1, 36, fp), 36u);
    fclose(fp);
    EXPECT_EQ(GetLE16(h), 0xFBBA);
    EXPECT_EQ(h[4], '/');  // mm/dd/yy
    EXPECT_EQ(h[7], '/');
    EXPECT_EQ(h[10], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 12), 8), "FILEINFO");
    EXPECT_EQ(GetLE32(h + 20), 1u);
    EXPECT_EQ(GetLE16(h + 28), 1024);
    EXPECT_EQ(GetLE16(h + 30), 16);
}

}  // namespace
