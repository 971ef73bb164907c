// The engine's transport against the real SCSI interface library and its
// emulated direct-access disk: what a command sends is what the device
// answers, across the dlopen boundary.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/device/scsi_transport.h"
#include "platform/hblx/emu_control.h"

namespace {

// Runs SCSI commands through the transport against an emulated 64-block disk backed by a temporary
// image file. SetUp writes the image, resets the emulated bus to one disk at target 2, and only
// then loads the interface and obtains a transport request. Tests fill the shared request_,
// directly or through Read10, and compare the returned bytes with data_ or look at the sense bytes
// left in request_. Fields set by one command stay set for the next one in the same test.
class DiskEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be a writable array: mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/orv-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        image_ = dir_ + "/disk.img";
        // 64 blocks whose bytes name their block and offset.
        data_.resize(64 * 512);
        // Block 5, offset 0 is byte 2560: 5 * 7 + 2560 % 251 = 35 + 50 = 85. As 251 does not
        // divide 512, the pattern shifts from block to block and a read from the wrong block does
        // not compare equal.
        for (size_t i = 0; i < data_.size(); ++i) data_[i] = uint8_t(i / 512 * 7 + i % 251);
        FILE* f = std::fopen(image_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data_.data(), 1, data_.size(), f);
        std::fclose(f);
        // The answer is an error text; an empty one means the configuration was accepted.
        ASSERT_EQ(hblx::control::ResetBus("[device]\nadapter = 0\ntarget = 2\ntype = disk\npath = " +
                                          image_ + "\n"),
                  "");
        ASSERT_TRUE(ScsiLoadInterface());
        transport_ = ScsiNewRequest();
        ASSERT_NE(transport_, nullptr);
        request_ = ScsiRequest{};
        request_.transport = transport_;
        request_.target = 2;
        request_.timeoutSeconds = 10;
    }
    void TearDown() override {
        // Fault rules live in the emulator, outside the fixture, and would otherwise reach the
        // next test.
        hblx::control::ClearFaults();
        // Still null when SetUp stopped at an earlier assertion, since TearDown runs even then.
        if (transport_) ScsiFreeRequest(transport_);
        std::remove(image_.c_str());
        // rmdir removes only an empty directory, so the image has to go first.
        rmdir(dir_.c_str());
    }

    uint16_t Read10(uint32_t lba, uint16_t blocks, std::vector<uint8_t>& out) {
        // The 0xEE filler keeps bytes the device never wrote from passing as zeros.
        out.assign(blocks * 512u, 0xEE);
        request_.cdbLength = 10;
        // READ(10) carries the block address big-endian in bytes 2 to 5 and the block count in
        // bytes 7 and 8.
        const uint8_t cdb[10] = {0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8),
                                 uint8_t(lba), 0, uint8_t(blocks >> 8), uint8_t(blocks), 0};
        std::copy(cdb, cdb + 10, request_.cdb);
        request_.buffer = out.data();
        request_.bufferSize = int32_t(out.size());
        request_.transferLength = uint32_t(out.size());
        request_.direction = kScsiDataIn;
        return ScsiExecute(&request_);
    }

    std::string dir_, image_;
    std::vector<uint8_t> data_;
    ScsiTransportRequest* transport_ = nullptr;
    ScsiRequest request_{};
};

TEST_F(DiskEndToEnd, ReadCapacityAndBlocksMatchTheBackingFile) {
    uint8_t capacity[8] = {};
    request_.cdbLength = 10;
    std::fill(request_.cdb, request_.cdb + 12, 0);
    request_.cdb[0] = 0x25;
    request_.buffer = capacity;
    request_.transferLength = sizeof capacity;
    request_.direction = kScsiDataIn;
    ASSERT_EQ(ScsiExecute(&request_), kTsOk);
    EXPECT_EQ((capacity[0] << 24 | capacity[1] << 16 | capacity[2] << 8 | capacity[3]), 63);  // last LBA
    EXPECT_EQ((capacity[4] << 24 | capacity[5] << 16 | capacity[6] << 8 | capacity[7]), 512);

    std::vector<uint8_t> got;
    // Blocks 5 to 7, that is bytes 2560 to 4095 of the image.
    ASSERT_EQ(Read10(5, 3, got), kTsOk);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data_.begin() + 5 * 512));
}

TEST_F(DiskEndToEnd, CheckConditionBringsTheSenseBack) {
    std::vector<uint8_t> got;
    // A read past the last block is the device's own refusal.
    ASSERT_EQ(Read10(64, 1, got), kTsCheckCondition);
    // The low four bits hold the sense key; 5 is an illegal request, and 0x21 below says that the
    // block address is out of range.
    EXPECT_EQ(request_.sense[2] & 0x0F, 0x05);
    EXPECT_EQ(request_.sense[12], 0x21);

    // An injected medium error on one block range only.
    hblx::FaultRule rule = hblx::FaultRule::Check({0x03, 0x11, 0x00});
    rule.opcode = 0x28;
    rule.byLba = true;
    rule.firstLba = 10;
    rule.lastLba = 10;
    hblx::control::AddFault(rule);
    // Block 9 alone lies outside the rule; the read of blocks 8 to 11 below covers block 10 and
    // fails as a whole.
    EXPECT_EQ(Read10(9, 1, got), kTsOk);
    ASSERT_EQ(Read10(8, 4, got), kTsCheckCondition);
    EXPECT_EQ(request_.sense[2] & 0x0F, 0x03);
    EXPECT_EQ(request_.sense[12], 0x11);
}

TEST_F(DiskEndToEnd, EventNotifiedReadCompletesThroughTheWait) {
    std::vector<uint8_t> got(512 * 2);
    request_.cdbLength = 10;
    const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 7, 0, 0, 2, 0};
    std::copy(cdb, cdb + 10, request_.cdb);
    request_.buffer = got.data();
    request_.transferLength = uint32_t(got.size());
    request_.direction = kScsiDataIn;
    request_.completion = [](ScsiRequest*) {};
    ASSERT_EQ(ScsiExecuteEvent(&request_), kTsOk);
    // The wait answers true while the command is outstanding, so it is repeated until the status
    // and data are final.
    while (ScsiWaitRequest(&request_, 30000)) {
    }
    EXPECT_EQ(ScsiLoadStatus(&request_), kTsOk);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data_.begin() + 7 * 512));
}

TEST_F(DiskEndToEnd, MissingDeviceIsRefused) {
    // The bus configuration has a device at target 2 only.
    request_.target = 5;
    std::vector<uint8_t> got;
    EXPECT_EQ(Read10(0, 1, got), kTsNoDevice);
}

}  // namespace
