// The SG_IO back end without a drive: how the kernel's answers map onto the
// block's statuses, and how sg=auto places devices on the bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/hblx/sg_device.h"

namespace hblx {
namespace {

TEST(SgMapping, KernelAnswersBecomeBlockStatuses) {
    const uint8_t sense[18] = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05, 0, 0, 0xAA, 0xBB};
    struct Case {
        const char* name;
        SgAnswer answer;
        uint8_t request, host, target;
    };
    const Case cases[] = {
        // status, host_status, driver_status
        {"good", {0x00, 0, 0}, HBLX_COMPLETE, 0, 0},
        {"condition met", {0x04, 0, 0}, HBLX_COMPLETE, 0, 0},
        {"check condition", {0x02, 0, 0x08, sense, 18}, HBLX_ERROR, 0, HBLX_TARGET_CHECK},
        {"check condition without sense", {0x02, 0, 0}, HBLX_ERROR, 0, HBLX_TARGET_CHECK},
        {"busy", {0x08, 0, 0}, HBLX_ERROR, 0, HBLX_TARGET_BUSY},
        {"task set full", {0x28, 0, 0}, HBLX_ERROR, 0, HBLX_TARGET_BUSY},
        {"reservation conflict", {0x18, 0, 0}, HBLX_ERROR, 0, HBLX_TARGET_RESERVATION},
        {"task aborted", {0x40, 0, 0}, HBLX_ABORTED, 0, 0},
        {"aca active", {0x30, 0, 0}, HBLX_ERROR, 0, 0x30},
        {"no connect", {0, 0x01, 0}, HBLX_ERROR, HBLX_HOST_SELECTION_TIMEOUT, 0},
        {"bus busy", {0, 0x02, 0}, HBLX_BUSY, 0, 0},
        {"kernel time-out", {0, 0x03, 0}, HBLX_ABORTED, 0, 0},
        {"bad target", {0, 0x04, 0}, HBLX_NO_DEVICE, 0, 0},
        {"abort", {0, 0x05, 0}, HBLX_ABORTED, 0, 0},
        {"parity", {0, 0x06, 0}, HBLX_ERROR, HBLX_HOST_PHASE_FAILURE, 0},
        {"adapter error", {0, 0x07, 0}, HBLX_ERROR, 0x10, 0},
        {"reset", {0, 0x08, 0}, HBLX_ERROR, HBLX_HOST_BUS_FREE, 0},
        {"retry", {0, 0x0C, 0}, HBLX_BUSY, 0, 0},
        {"requeue", {0, 0x0D, 0}, HBLX_BUSY, 0, 0},
        {"transport disrupted", {0, 0x0E, 0}, HBLX_ERROR, HBLX_HOST_BUS_FREE, 0},
        {"host code unknown", {0, 0x42, 0}, HBLX_ERROR, 0x10, 0},
        {"host fault wins over a check", {0x02, 0x07, 0x08, sense, 18}, HBLX_ERROR, 0x10, 0},
        {"midlayer time-out", {0, 0, 0x06}, HBLX_ABORTED, 0, 0},
        {"midlayer busy", {0, 0, 0x01}, HBLX_BUSY, 0, 0},
        {"midlayer hard error", {0, 0, 0x07}, HBLX_ERROR, 0x10, 0},
        {"sense flag alone", {0, 0, 0x08}, HBLX_COMPLETE, 0, 0},
        {"suggest bits ignored", {0, 0, 0x10}, HBLX_COMPLETE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmuResult r = MapSgAnswer(c.answer);
        EXPECT_EQ(r.requestStatus, c.request);
        EXPECT_EQ(r.hostStatus, c.host);
        EXPECT_EQ(r.targetStatus, c.target);
    }
    EmuResult check = MapSgAnswer({0x02, 0, 0x08, sense, 18});
    EXPECT_EQ(0, std::memcmp(check.sense.data(), sense, 16)) << "16 bytes of sense reach the block";
    EmuResult shortSense = MapSgAnswer({0x02, 0, 0x08, sense, 3});
    EXPECT_EQ(shortSense.sense[2], 0x03);
    EXPECT_EQ(shortSense.sense[12], 0) << "only the bytes the kernel wrote";
}

// Regression: descriptor-format sense reached the block as it came, so the
// key, ASC and ASCQ were read from the wrong bytes.
TEST(SgMapping, DescriptorSenseBecomesFixed) {
    struct Case {
        const char* name;
        std::vector<uint8_t> sense;
        std::vector<std::pair<size_t, uint8_t>> want;  // fixed-format byte, value
    };
    const Case cases[] = {
        {"fixed passes as it came",
         {0xF0, 0, 0x03, 0, 0, 0x12, 0x34, 10, 0, 0, 0, 0, 0x11, 0x05, 0, 0, 0, 0},
         {{0, 0xF0}, {2, 0x03}, {5, 0x12}, {6, 0x34}, {12, 0x11}, {13, 0x05}}},
        {"key, ASC and ASCQ",
         {0x72, 0x05, 0x24, 0x01, 0, 0, 0, 0},
         {{0, 0x70}, {2, 0x05}, {7, 10}, {12, 0x24}, {13, 0x01}}},
        {"deferred error",
         {0x73, 0x03, 0x11, 0x00, 0, 0, 0, 0},
         {{0, 0x71}, {2, 0x03}, {12, 0x11}}},
        {"information and sense-key specific",
         {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 20,
          0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03,  // information 0x10203
          0x02, 0x06, 0, 0, 0xC0, 0x00, 0x07, 0},                   // field pointer 7
         {{0, 0xF0}, {3, 0x00}, {4, 0x01}, {5, 0x02}, {6, 0x03}, {15, 0xC0}, {17, 0x07}}},
        {"information beyond 32 bits is left out",
         {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 5},
         {{0, 0x70}, {6, 0}}},
        {"incorrect length of a block command",
         {0x72, 0x00, 0x00, 0x00, 0, 0, 0, 4, 0x05, 0x02, 0, 0x20},
         {{2, 0x20}}},
        {"a descriptor cut by the additional length is not read",
         {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 6, 0x02, 0x06, 0, 0, 0xC0, 0x00, 0x07, 0},
         {{2, 0x05}, {12, 0x20}, {15, 0}}},
        {"an additional length past the bytes that came",
         {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 200, 0x02, 0x06, 0, 0},
         {{2, 0x05}, {12, 0x20}, {15, 0}}},
        {"not sense data", {0x00, 0x05, 0x20, 0x00}, {{0, 0}, {2, 0}, {12, 0}}},
        {"one byte", {0x72}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fixed = FixedFormatSense(c.sense.data(), c.sense.size());
        for (auto [at, value] : c.want) EXPECT_EQ(fixed[at], value) << "byte " << at;
    }
    const uint8_t descriptor[8] = {0x72, 0x02, 0x3A, 0x00, 0, 0, 0, 0};
    EmuResult r = MapSgAnswer({0x02, 0, 0x08, descriptor, sizeof descriptor});
    EXPECT_EQ(r.targetStatus, HBLX_TARGET_CHECK);
    EXPECT_EQ(r.senseCode(), sense::kMediumNotPresent);
}

TEST(SgMapping, SystemCallFailures) {
    struct Case {
        int error;
        uint8_t request, host;
    };
    const Case cases[] = {
        {ENOMEM, HBLX_TOO_LARGE, 0}, {EBUSY, HBLX_BUSY, 0},        {EAGAIN, HBLX_BUSY, 0},
        {EINVAL, HBLX_INVALID_BLOCK, 0}, {ENODEV, HBLX_NO_DEVICE, 0}, {ENXIO, HBLX_NO_DEVICE, 0},
        {EIO, HBLX_ERROR, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EmuResult r = MapSgErrno(c.error);
        EXPECT_EQ(r.requestStatus, c.request);
        EXPECT_EQ(r.hostStatus, c.host);
    }
}

TEST(SgPlacement, KernelHostsBecomeAdaptersInOrder) {
    std::vector<SgId> found = {
        {"/dev/sg3", 5, 0, 2, 0},
        {"/dev/sg0", 0, 0, 0, 0},
        {"/dev/sg1", 0, 0, 1, 0},
        {"/dev/sg2", 5, 1, 0, 1},
        {"/dev/sg4", 7, 0, 16, 0},  // id beyond 16 targets
        {"/dev/sg5", 7, 0, 3, 9},   // LUN beyond 7
    };
    std::vector<std::string> left;
    auto placed = PlaceSgDevices(found, 1, 16, left);
    ASSERT_EQ(placed.size(), 4u);
    struct Want {
        const char* path;
        DeviceAddress address;
    };
    const Want want[] = {
        {"/dev/sg0", {1, 0, 0}}, {"/dev/sg1", {1, 1, 0}}, {"/dev/sg3", {2, 2, 0}}, {"/dev/sg2", {3, 0, 1}},
    };
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].path, want[i].path);
        EXPECT_EQ(placed[i].address, want[i].address);
    }
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NE(left[0].find("/dev/sg5: LUN 9"), std::string::npos) << left[0];
    EXPECT_NE(left[1].find("/dev/sg4: SCSI id 16"), std::string::npos) << left[1];
}

TEST(SgPlacement, AdapterNumbersRunOut) {
    std::vector<SgId> found = {{"/dev/sg0", 0, 0, 0, 0}, {"/dev/sg1", 1, 0, 0, 0}};
    std::vector<std::string> left;
    auto placed = PlaceSgDevices(found, 254, 8, left);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].address.adapter, 254);
    ASSERT_EQ(left.size(), 1u);
}

}  // namespace
}  // namespace hblx
