// The SG_IO back end without a drive: how the kernel's answers map onto the
// block's statuses, and how sg=auto places devices on the bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <scsi/sg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/hblx/sg_device.h"

namespace hblx {
namespace {

// Checks the SG_IO back end at three levels. Tables feed the pure mapping functions with kernel
// answers, errno values and sense bytes and compare the block fields that result. FakeKernel then
// runs a real device object against a thread on the other end of a socket, which shows the
// follow-up commands, time-outs and data copying that the mapping alone can't. The placement tests
// hand a made-up list of sg nodes to PlaceSgDevices and check both the addresses given and the
// reasons for the nodes left out.
TEST(SgMapping, KernelAnswersBecomeBlockStatuses) {
    // Fixed format: key 0x03 in byte 2, ASC 0x11 in byte 12, ASCQ 0x05 in byte 13. The 0xAA and
    // 0xBB at the end lie past the 16 bytes that the block takes.
    const uint8_t sense[18] = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05, 0, 0, 0xAA, 0xBB};
    struct Case {
        const char* name;
        SgAnswer answer;
        uint8_t request, host, target;
    };
    // Rows that leave out the sense pointer and length stand for an answer without sense. The host
    // code is judged before the SCSI status: 0x07 together with a check condition gives host
    // status 0x10 and target status 0. Of the driver byte the low four bits count, so 0x10 alone
    // still completes.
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
    // With a length of 3 only bytes 0 to 2 may be copied: the key in byte 2 arrives, while byte 12
    // stays 0 although the source array holds 0x11 there.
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
    // Descriptor format has key, ASC and ASCQ in bytes 1 to 3; fixed format wants them in bytes 2,
    // 12 and 13. Response code 0x72 becomes 0x70 and 0x73 becomes 0x71. Information that fits 32
    // bits goes to bytes 3 to 6 and sets the top bit of byte 0, giving 0xF0; the value 0x100000005
    // doesn't fit, so byte 0 stays 0x70. A descriptor is read only if it lies whole within both
    // the additional length and the bytes that came.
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
    // Goes through MapSgAnswer to show that the conversion is part of the normal path and not just
    // a function on its own.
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
    // A failed call brings no SCSI status, so the errno alone decides. EIO is the row that ends as
    // a host error, with the same 0x10 as an adapter error in the table of kernel answers.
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

// A stand-in for the sg driver on the other end of a socket: every header
// the device writes is handed to `answer`, which fills in what the kernel
// would (in this process, so the header's pointers are good), and comes back.
class FakeKernel {
public:
    using Answer = std::function<void(sg_io_hdr_t&)>;
    explicit FakeKernel(Answer answer) : answer_(std::move(answer)) {
        int fds[2];
        // SOCK_SEQPACKET keeps message borders, so one recv takes exactly one header.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        device_ = SgDeviceOn(fds[0]);
        kernel_ = fds[1];
        // Started last, since the thread uses kernel_ and answer_ as soon as it runs.
        thread_ = std::thread([this] {
            sg_io_hdr_t h;
            while (recv(kernel_, &h, sizeof h, 0) == ssize_t(sizeof h)) {
                // Stored before answer_ changes the header, so seen() shows what the device asked
                // for and not what it was told.
                seen_.push_back(h);
                commands_.push_back(h.cmdp[0]);
                answer_(h);
                send(kernel_, &h, sizeof h, 0);
            }
        });
    }
    ~FakeKernel() {
        // The order matters: joining before the device's end is closed would wait forever in recv,
        // and kernel_ must stay open until the thread has stopped using it.
        device_.reset();  // closes its end: the thread's recv ends
        thread_.join();
        close(kernel_);
    }
    EmuResult Run(std::vector<uint8_t> cdb, std::vector<uint8_t>& in, uint32_t timeoutSeconds = 0) {
        EmuCommand cmd;
        cmd.cdb = cdb;
        cmd.dataIn = in;
        cmd.timeoutSeconds = timeoutSeconds;
        EmuResult r = device_->Execute(cmd, cancel_);
        return r;
    }
    // Read after Run returned: the thread wrote them before answering.
    const std::vector<uint8_t>& commands() const { return commands_; }
    // The copies keep the header's pointers, but the buffers behind them may be gone once Run
    // returns; read only the plain values, such as timeout and dxfer_len.
    const std::vector<sg_io_hdr_t>& seen() const { return seen_; }

private:
    Answer answer_;
    std::unique_ptr<EmuDevice> device_;
    int kernel_ = -1;
    CancelSignal cancel_;
    std::vector<uint8_t> commands_;
    std::vector<sg_io_hdr_t> seen_;
    std::thread thread_;
};

// Writes to the data buffer and not to sbp, because REQUEST SENSE returns its sense as ordinary
// data. The copy is cut to the length the device asked for.
void Sense(sg_io_hdr_t& h, SenseCode code) {
    auto bytes = BuildSense(code);
    std::memcpy(h.dxferp, bytes.data(), std::min<size_t>(h.dxfer_len, bytes.size()));
}

// Regression: a check condition that came without sense reached the block
// with zero sense, which the drivers read as "no error".
TEST(SgDevice, CheckConditionWithoutSenseAsksForIt) {
    struct Case {
        const char* name;
        std::function<void(sg_io_hdr_t&)> requestSense;  // how REQUEST SENSE is answered
        uint8_t request, host, target;
        SenseCode sense;
    };
    // Only usable sense keeps the check condition. No sense, a failed request or a full residual
    // (no bytes came) turns into host status 0x10 with target status 0, so that a driver sees a
    // failure and not a check with an empty key.
    const Case cases[] = {
        {"the device keeps it", [](sg_io_hdr_t& h) { Sense(h, sense::kUnrecoveredReadError); }, HBLX_ERROR, 0,
         HBLX_TARGET_CHECK, sense::kUnrecoveredReadError},
        {"the device has none", [](sg_io_hdr_t& h) { Sense(h, sense::kNoSense); }, HBLX_ERROR, 0x10, 0, {}},
        {"REQUEST SENSE fails too", [](sg_io_hdr_t& h) { h.status = 0x02; }, HBLX_ERROR, 0x10, 0, {}},
        {"REQUEST SENSE brings no bytes", [](sg_io_hdr_t& h) { h.resid = int(h.dxfer_len); }, HBLX_ERROR, 0x10, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKernel kernel([&](sg_io_hdr_t& h) {
            if (h.cmdp[0] == 0x03) return c.requestSense(h);
            h.status = 0x02;  // check condition, sb_len_wr 0
        });
        std::vector<uint8_t> in(2048);
        EmuResult r = kernel.Run({0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}, in);
        EXPECT_EQ(r.requestStatus, c.request);
        EXPECT_EQ(r.hostStatus, c.host);
        EXPECT_EQ(r.targetStatus, c.target);
        EXPECT_EQ(r.senseCode(), c.sense);
        // Exactly one REQUEST SENSE follows the read, even where that request itself ends in a
        // check condition: the device must not ask again.
        EXPECT_EQ(kernel.commands(), (std::vector<uint8_t>{0x28, 0x03}));
    }
    // With its sense, nothing more is asked.
    FakeKernel kernel([](sg_io_hdr_t& h) {
        h.status = 0x02;
        auto bytes = BuildSense(sense::kInvalidOpcode);
        std::memcpy(h.sbp, bytes.data(), bytes.size());
        // sb_len_wr tells the device that sense came with the answer, which makes the follow-up
        // needless.
        h.sb_len_wr = uint8_t(bytes.size());
    });
    std::vector<uint8_t> in(8);
    EXPECT_EQ(kernel.Run({0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, in).senseCode(), sense::kInvalidOpcode);
    EXPECT_EQ(kernel.commands().size(), 1u);
}

TEST(SgDevice, KernelTimeOutAndDataFollowTheCommand) {
    FakeKernel kernel([](sg_io_hdr_t& h) {
        // Fills all 16 bytes although the residual then disowns three: 16 - 3 = 13 are valid, the
        // last of them in[12] = 13. Byte 13 would be 14 if the device passed on the whole buffer,
        // so it must hold back the tail.
        for (unsigned i = 0; i < h.dxfer_len; ++i) static_cast<uint8_t*>(h.dxferp)[i] = uint8_t(i + 1);
        h.resid = 3;  // the last three bytes never came
    });
    std::vector<uint8_t> in(16, 0xEE);
    EmuResult r = kernel.Run({0x12, 0, 0, 0, 16, 0}, in, 3);
    EXPECT_EQ(r.requestStatus, HBLX_COMPLETE);
    EXPECT_EQ(r.transferred, 13u);
    EXPECT_EQ(in[12], 13);
    EXPECT_EQ(in[13], 0xEE) << "nothing past what came reaches the caller";
    kernel.Run({0x12, 0, 0, 0, 16, 0}, in, 0);
    ASSERT_EQ(kernel.seen().size(), 2u);
    // 3 s are 3000 ms, and the margin adds 5000.
    EXPECT_EQ(kernel.seen()[0].timeout, 8000u) << "the caller's 3 s and a margin";
    EXPECT_EQ(kernel.seen()[1].timeout, 2u * 60 * 60 * 1000) << "no limit given: the long backstop";
    EXPECT_EQ(kernel.seen()[0].dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(kernel.seen()[0].dxfer_len, 16u);
}

TEST(SgPlacement, KernelHostsBecomeAdaptersInOrder) {
    // Fields after the path are host, channel, id and LUN. The list is out of order on purpose, so
    // the result shows the sorting.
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
    // Numbering starts at the 1 passed in, and a host's second channel takes an adapter of its
    // own: host 0 becomes 1, host 5 channel 0 becomes 2, host 5 channel 1 becomes 3.
    const Want want[] = {
        {"/dev/sg0", {1, 0, 0}}, {"/dev/sg1", {1, 1, 0}}, {"/dev/sg3", {2, 2, 0}}, {"/dev/sg2", {3, 0, 1}},
    };
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].path, want[i].path);
        EXPECT_EQ(placed[i].address, want[i].address);
    }
    ASSERT_EQ(left.size(), 2u);
    // The reasons come in address order as well: id 3 of host 7 is reported before id 16, though
    // the list has them the other way round.
    EXPECT_NE(left[0].find("/dev/sg5: LUN 9"), std::string::npos) << left[0];
    EXPECT_NE(left[1].find("/dev/sg4: SCSI id 16"), std::string::npos) << left[1];
}

TEST(SgPlacement, AdapterNumbersRunOut) {
    std::vector<SgId> found = {{"/dev/sg0", 0, 0, 0, 0}, {"/dev/sg1", 1, 0, 0, 0}};
    std::vector<std::string> left;
    // Starting at 254, host 0 takes the last number that is given out; host 1 would need 255 and
    // is reported as left over.
    auto placed = PlaceSgDevices(found, 254, 8, left);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].address.adapter, 254);
    ASSERT_EQ(left.size(), 1u);
}

}  // namespace
}  // namespace hblx
