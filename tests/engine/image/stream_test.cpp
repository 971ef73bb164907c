// The streamer: piece sizes, the post-gap and the 300-sector minimum, a
// source that shrank, and a sink that ends the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/error_stack.h"
#include "engine/image/apple_partition.h"
#include "engine/image/db_bytes.h"
#include "engine/image/stream.h"
#include "engine/image/vcd_context.h"
#include "platform/hblx/emu_control.h"
#include "tests/engine/image/fixture_tree.h"

namespace {

// Keeps every piece; answers `stopCode` at piece `stopAt` (1-based).
struct RecordingSink {
    std::vector<uint8_t> buffer;
    std::vector<int32_t> sizes;
    std::vector<uint8_t> bytes;
    int stopAt = 0;
    uint32_t stopCode = 0;
    bool ended = false;

    static ImageSinkAnswer Call(void* self, int32_t size, ProgressBlock*) {
        auto* s = static_cast<RecordingSink*>(self);
        ImageSinkAnswer a;
        a.buffer = s->buffer.data();
        if (size < 0) {
            s->ended = true;
            return a;
        }
        if (size > 0) {
            s->sizes.push_back(size);
            s->bytes.insert(s->bytes.end(), s->buffer.begin(), s->buffer.begin() + size);
            if (int(s->sizes.size()) == s->stopAt) a.code = s->stopCode;
        }
        memset(s->buffer.data(), 0xEE, s->buffer.size());  // the streamer must clear it
        return a;
    }
};

class Stream : public ::testing::Test {
protected:
    void SetUp() override { h_ = fixture::Engine(); }
    void TearDown() override { ZorCloseVcd(h_); }
    // An image of the given files (made in `folder`, by default the test's
    // own), fixed up and mounted.
    void Mount(bool mode1, const std::vector<uint64_t>& sizes, const std::string& folder = "") {
        ASSERT_EQ(ZorCreateVcd(h_, 333000, mode1 ? 1 : 2, 0, tmp_.File("s.vcd").c_str(), nullptr), 0u);
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::string p = (folder.empty() ? tmp_.File("") : folder + "/") + "f" + std::to_string(i);
            fixture::WriteFile(p, sizes[i], uint32_t(i));
            sources_.push_back(p);
            std::string name = "F" + std::to_string(i) + ".BIN";
            ASSERT_EQ(ZorAddFileToVcd(h_, 0, name.c_str(), nullptr, p.c_str(), 0, 0, 0), 0u);
        }
        ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
        ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    }
    int StreamInto(RecordingSink& sink, uint32_t bufferSize) {
        sink.buffer.assign(bufferSize, 0xEE);
        auto* ctx = static_cast<VcdContext*>(ZorReturnCdGroup());
        return VcdStreamImage(ctx, ctx->temp.path[kTempLayoutM].c_str(), nullptr, bufferSize,
                              ImageSink{RecordingSink::Call, &sink}, nullptr, nullptr);
    }
    uint32_t UsedSectors() {
        auto* ctx = static_cast<VcdContext*>(ZorReturnCdGroup());
        return uint32_t(VcdGetSizeSectors(ctx, 0));
    }

    EngineHandle h_ = 0;
    fixture::TempDir tmp_;
    std::vector<std::string> sources_;
};

TEST_F(Stream, PiecesHoldWholeSectorsOfTheCappedBuffer) {
    struct Case {
        bool mode1;
        uint32_t buffer;
        int32_t piece;
    } cases[] = {
        {true, 32768, 16 * 2048},
        {true, 65536, 31 * 2048},  // capped at 65,000 bytes
        {false, 32768, 13 * 2352},
    };
    for (const Case& c : cases) {
        Mount(c.mode1, {400000});
        RecordingSink sink;
        ASSERT_EQ(StreamInto(sink, c.buffer), 0);
        uint32_t sectorSize = c.mode1 ? 2048 : 2352;
        uint32_t used = UsedSectors();
        size_t dataPieces = (used * sectorSize + c.piece - 1) / c.piece;
        ASSERT_GE(sink.sizes.size(), dataPieces);
        for (size_t i = 0; i + 1 < dataPieces; ++i) EXPECT_EQ(sink.sizes[i], c.piece) << i;
        EXPECT_EQ(sink.bytes.size(), size_t(used + 152) * sectorSize);
        EXPECT_TRUE(sink.ended);
        ZorCloseVcd(h_);
        sources_.clear();
    }
}

TEST_F(Stream, ShortImageIsPaddedToThreeHundredSectors) {
    Mount(true, {2049});
    uint32_t used = UsedSectors();
    ASSERT_LT(used, 148u);
    RecordingSink sink;
    ASSERT_EQ(StreamInto(sink, 32768), 0);
    EXPECT_EQ(sink.bytes.size(), 300u * 2048);
    // The post-gap goes in pieces of 15 sectors, after the image's last piece.
    size_t imagePieces = (used + 15) / 16;
    ASSERT_GT(sink.sizes.size(), imagePieces);
    EXPECT_EQ(sink.sizes[imagePieces], 15 * 2048);
    for (size_t i = size_t(used) * 2048; i < sink.bytes.size(); ++i) ASSERT_EQ(sink.bytes[i], 0) << i;
}

TEST_F(Stream, LongImageGetsTheWholePostGap) {
    Mount(true, {200 * 2048});
    uint32_t used = UsedSectors();
    ASSERT_GT(used, 148u);
    RecordingSink sink;
    ASSERT_EQ(StreamInto(sink, 32768), 0);
    EXPECT_EQ(sink.bytes.size(), size_t(used + 152) * 2048);
}

TEST_F(Stream, SourceThatShrankLeavesZerosAndSucceeds) {
    Mount(true, {3 * 2048});
    truncate(sources_[0].c_str(), 100);
    RecordingSink sink;
    ASSERT_EQ(StreamInto(sink, 32768), 0);
    uint32_t sector = 0, size = 0;
    ASSERT_EQ(ZorGetFileInfo(h_, 0, "F0.BIN;1", &sector, &size, nullptr), 0u);
    EXPECT_EQ(size, 3u * 2048);
    const uint8_t* data = sink.bytes.data() + size_t(sector) * 2048;
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(data[i], fixture::PatternByte(i, 0)) << i;
    for (size_t i = 100; i < 3 * 2048; ++i) ASSERT_EQ(data[i], 0) << i;
}

// Small files are read ahead of the copy on other threads and a large one
// in place: with more files than are read ahead at once, every file's bytes
// must land at its own sector, in both modes.
TEST_F(Stream, EveryFileLandsAtItsSectorHoweverItIsRead) {
    for (bool mode1 : {true, false}) {
        SCOPED_TRACE(mode1 ? "mode 1" : "mode 2");
        std::vector<uint64_t> sizes;
        for (uint32_t i = 0; i < 700; ++i) sizes.push_back(i == 350 ? 300000 : 1 + (i * 977) % 6000);
        Mount(mode1, sizes);
        RecordingSink sink;
        ASSERT_EQ(StreamInto(sink, 32768), 0);
        uint32_t ss = mode1 ? 2048 : 2352, head = mode1 ? 0 : 24;
        for (size_t i = 0; i < sizes.size(); ++i) {
            uint32_t sector = 0, size = 0;
            std::string name = "F" + std::to_string(i) + ".BIN;1";
            ASSERT_EQ(ZorGetFileInfo(h_, 0, name.c_str(), &sector, &size, nullptr), 0u) << name;
            ASSERT_EQ(size, sizes[i]);
            for (uint64_t k = 0; k < size; ++k) {
                size_t at = size_t(sector + k / 2048) * ss + head + size_t(k % 2048);
                ASSERT_LT(at, sink.bytes.size());
                ASSERT_EQ(sink.bytes[at], fixture::PatternByte(k, uint32_t(i))) << name << " byte " << k;
            }
        }
        ZorCloseVcd(h_);
        sources_.clear();
    }
}

// The image file takes a large source as one copy in the kernel; from
// another file system, where the kernel may refuse that, through the buffer.
// Either way every byte lands at its sector, the part sector behind it is
// zero, and the progress counts every sector once.
TEST_F(Stream, LargeSourcesGoStraightIntoTheImageFile) {
    fixture::TempDir shm("orvstream");
    std::vector<std::string> folders = {""};
    struct stat a {}, b {};
    if (stat("/dev/shm", &a) == 0 && stat(tmp_.File("").c_str(), &b) == 0 && a.st_dev != b.st_dev) {
        std::string other = "/dev/shm/orvstream." + std::to_string(getpid());
        std::filesystem::create_directories(other);
        folders.push_back(other);
    }
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder.empty() ? "same file system" : folder);
        std::vector<uint64_t> sizes = {3 * 1048576 + 100, 5000, 2 * 1048576};
        Mount(true, sizes, folder);
        ProgressBlock block;
        memset(&block, 0, sizeof block);
        std::string out = tmp_.File("big.iso");
        ASSERT_EQ(ZorWriteVcd(h_, out.c_str(), &block), 0u);
        EXPECT_EQ(block.done, block.total);
        std::vector<uint8_t> iso = fixture::ReadAll(out);
        ASSERT_EQ(iso.size(), size_t(block.total) * 2048);
        for (size_t i = 0; i < sizes.size(); ++i) {
            uint32_t sector = 0, size = 0;
            std::string name = "F" + std::to_string(i) + ".BIN;1";
            ASSERT_EQ(ZorGetFileInfo(h_, 0, name.c_str(), &sector, &size, nullptr), 0u);
            size_t at = size_t(sector) * 2048;
            for (uint64_t k = 0; k < size; ++k)
                ASSERT_EQ(iso[at + k], fixture::PatternByte(k, uint32_t(i))) << name << " byte " << k;
            for (size_t k = size; k % 2048; ++k) ASSERT_EQ(iso[at + k], 0) << name << " pad " << k;
        }
        // A cancel answered once the first large file is out ends the write.
        block.callback = [](ProgressBlock* b) -> int32_t { return b->done >= 1000 ? 107 : 0; };
        EXPECT_EQ(ZorWriteVcd(h_, out.c_str(), &block), 107u);
        EXPECT_LT(block.done, block.total);
        ZorCloseVcd(h_);
        sources_.clear();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
}

TEST_F(Stream, SinkCodeEndsTheStreamAndTheSinkStillHearsTheEnd) {
    Mount(true, {100000});
    RecordingSink sink;
    sink.stopAt = 1;
    sink.stopCode = 107;
    EXPECT_EQ(StreamInto(sink, 32768), 107);
    EXPECT_EQ(sink.sizes.size(), 1u);
    EXPECT_TRUE(sink.ended);
}

TEST_F(Stream, MissingSourceFailsWith28) {
    Mount(true, {5000});
    unlink(sources_[0].c_str());
    RecordingSink sink;
    EXPECT_EQ(StreamInto(sink, 32768), -1);
    EXPECT_EQ(VcdErrorCode(), 28u);
    EXPECT_TRUE(sink.ended);
}

TEST_F(Stream, FileSinkCountsSectorsAndReportsACancel) {
    Mount(true, {100000});
    ProgressBlock block;
    memset(&block, 0, sizeof block);
    static int calls;
    calls = 0;
    block.callback = [](ProgressBlock*) -> int32_t { return ++calls == 3 ? 107 : 0; };
    EXPECT_EQ(ZorWriteVcd(h_, tmp_.File("out.iso").c_str(), &block), 107u);
    EXPECT_EQ(block.stage, kStageGenerateImage);
    EXPECT_EQ(block.done, 16u);  // one piece went out before the cancel
    block.callback = nullptr;
    ASSERT_EQ(ZorWriteVcd(h_, tmp_.File("out.iso").c_str(), &block), 0u);
    EXPECT_EQ(block.done, block.total);
    EXPECT_EQ(std::filesystem::file_size(tmp_.File("out.iso")), size_t(block.total) * 2048);
    EXPECT_EQ(ZorWriteVcd(h_, tmp_.File("no/such/dir/out.iso").c_str(), nullptr), 108u);
}

}  // namespace

namespace {

// An attached Apple partition source: its map takes the first sectors of
// the track, its partitions follow the track, renumbered for that place.
class AppleStream : public Stream {
protected:
    static constexpr uint8_t kTarget = 3;
    static constexpr uint32_t kBlocks = 96;
    static uint8_t DiskByte(uint32_t block, uint32_t i) { return uint8_t(block * 29 + i * 7 + 1); }
    void MakeDisk() {
        disk_.assign(kBlocks * 512, 0);
        for (uint32_t b = 0; b < kBlocks; ++b)
            for (uint32_t i = 0; i < 512; ++i) disk_[b * 512 + i] = DiskByte(b, i);
        disk_[0] = 'E';
        disk_[1] = 'R';
        struct Part {
            const char* type;
            uint32_t start, count;
        } parts[] = {{"Apple_partition_map", 1, 63}, {"Apple_HFS", 40, 10}, {"Apple_Driver", 64, 3}};
        for (uint32_t n = 0; n < 3; ++n) {
            uint8_t* e = disk_.data() + (n + 1) * 512;
            memset(e, 0, 512);
            e[0] = 'P';
            e[1] = 'M';
            vcddb::PutBE32(e + 4, 3);
            vcddb::PutBE32(e + 8, parts[n].start);
            vcddb::PutBE32(e + 12, parts[n].count);
            strcpy(reinterpret_cast<char*>(e + 48), parts[n].type);
            vcddb::PutBE32(e + 84, parts[n].count);
        }
        std::string path = tmp_.File("apple.img");
        fixture::WriteAll(path, disk_);
        ASSERT_EQ(hblx::control::ResetBus("[device]\nadapter = 0\ntarget = " + std::to_string(kTarget) +
                                          "\ntype = disk\npath = " + path + "\n"),
                  "");
    }
    std::vector<uint8_t> disk_;
};

TEST_F(AppleStream, MapLeadsTheTrackAndPartitionsFollowIt) {
    MakeDisk();
    Mount(true, {5000});
    auto* ctx = static_cast<VcdContext*>(ZorReturnCdGroup());
    ASSERT_EQ(VcdAttachHfs(ctx, 0, 0, kTarget, 0), 0);
    uint32_t track = uint32_t(VcdGetSizeSectors(ctx, 2));
    RecordingSink sink;
    ASSERT_EQ(StreamInto(sink, 32768), 0);
    VcdAttachHfs(ctx, 0, 0, 0, -1);
    const std::vector<uint8_t>& img = sink.bytes;
    // The track, then the HFS partition (10 blocks: 3 sectors) and the
    // driver (3 blocks: 1 sector).
    ASSERT_EQ(img.size(), size_t(track + 3 + 1) * 2048);
    EXPECT_EQ(img[512], 'P');
    EXPECT_EQ(img[513], 'M');
    // The map's entries name their new places in 512-byte blocks.
    std::vector<uint32_t> starts;
    for (int n = 0; n < 3; ++n) {
        const uint8_t* f = img.data() + 512 * (n + 1) + 8;
        starts.push_back(uint32_t(f[0]) << 24 | f[1] << 16 | f[2] << 8 | f[3]);
    }
    EXPECT_EQ(starts[1], track * 4);
    EXPECT_EQ(starts[2], (track + 3) * 4);
    const uint8_t* hfs = img.data() + size_t(starts[1]) * 512;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(hfs[i], 0) << i;  // the first 8 bytes are cleared
    for (uint32_t b = 0; b < 10; ++b)
        for (uint32_t i = (b ? 0 : 8); i < 512; ++i) ASSERT_EQ(hfs[b * 512 + i], DiskByte(40 + b, i)) << b;
    for (uint32_t i = 10 * 512; i < 12 * 512; ++i) ASSERT_EQ(hfs[i], 0);  // rounded up to a sector
    const uint8_t* driver = img.data() + size_t(starts[2]) * 512;
    EXPECT_EQ(driver[0], DiskByte(64, 0));
    // The descriptors behind the map are untouched.
    EXPECT_EQ(memcmp(img.data() + 16 * 2048 + 1, "CD001", 5), 0);
}

// Regression: freeing the context dropped its source without freeing it
// (the leak detector of the sanitizer build sees it). The source stays
// with the image across a save and goes with it at the close.
TEST_F(AppleStream, SourceStaysAcrossASaveAndIsFreedWithTheImage) {
    MakeDisk();
    Mount(true, {5000});
    ASSERT_EQ(VcdAttachHfs(static_cast<VcdContext*>(ZorReturnCdGroup()), 0, 0, kTarget, 0), 0);
    ASSERT_EQ(ZorSaveVcd(h_), 0u);
    auto* reopened = static_cast<VcdContext*>(ZorReturnCdGroup());
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(VcdHfsSource(reopened), nullptr);
    EXPECT_EQ(ZorCloseVcd(h_), 0u);
    EXPECT_EQ(ZorReturnCdGroup(), nullptr);
}

}  // namespace
