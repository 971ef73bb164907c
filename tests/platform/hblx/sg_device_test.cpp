// The SG_IO back end without a drive: how the kernel's answers map onto the
// block's statuses, and how sg=auto places devices on the bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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
