// One contract for both back ends of the SCSI interface library: what the
// engine gets from a CD-ROM drive holding an ISO, an empty drive and a disk,
// with medium errors, a command that is never answered and short reads. The
// ordinary build runs it against the emulated bus (bus_contract_test.cpp);
// the virtual machine test runs the very same cases on a Linux guest's real
// SCSI stack through SG_IO (tests/vm). A program that includes this header
// defines TheRig() and instantiates the cases with the bus files it has.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/scsi_transport.h"
#include "engine/include/zor32.h"
#include "engine/include/zor_source.h"
#include "platform/hblx/emu_control.h"

namespace bus_contract {

// Where the rigs put their devices.
constexpr hblx::DeviceAddress kCdRom{0, 1, 0};  // holds the ISO
constexpr hblx::DeviceAddress kEmpty{0, 2, 0};  // a CD-ROM drive with no disc
constexpr hblx::DeviceAddress kDisk{1, 0, 0};   // 8 MiB of 512-byte blocks, writable
constexpr uint32_t kDiskBlocks = 16384;

enum class BusFile { Auto, Explicit };

class Rig {
public:
    virtual ~Rig() = default;
    // Builds the library's bus; empty on success, else the reason.
    virtual std::string Build(BusFile kind) = 0;
    // The clock the engine runs on (null: the real one).
    virtual Clock* clock() = 0;
    // The disk reports a medium error for reads of `lba`.
    virtual void MediumErrorAt(uint32_t lba) = 0;
    // The disk never answers the next command it is given.
    virtual void NextCommandUnanswered() = 0;
    // The disk gives sense in the descriptor format; false when it cannot.
    virtual bool DescriptorSense(bool on) = 0;
    // The disk answers after `ms`; false when the rig's delays do not run
    // on the engine's clock.
    virtual bool SlowAnswers(uint32_t ms) = 0;
    // True when a command given up on costs the device a reset: a real
    // device cannot drop one command, an emulated one can.
    virtual bool ResetsWhatIsAbandoned() const = 0;
    virtual void ClearFaults() = 0;
    std::vector<uint8_t> iso;  // the file the drive holds
};

Rig& TheRig();

inline int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class BusContract : public ::testing::TestWithParam<BusFile> {
protected:
    void SetUp() override {
        SetClock(rig().clock());
        ASSERT_EQ(rig().Build(GetParam()), "");
        descriptors_ = OpenDescriptors();
        ASSERT_EQ(ZorNewInstance(&handle_), 0u);
        ASSERT_TRUE(ScsiLoadInterface());
        request_.transport = ScsiNewRequest();
        ASSERT_NE(request_.transport, nullptr);
        // A disk just powered on reports it once, as a host finds at start.
        Ready();
    }
    void TearDown() override {
        rig().ClearFaults();
        rig().DescriptorSense(false);
        rig().SlowAnswers(0);
        if (request_.transport) ScsiFreeRequest(request_.transport);
        if (handle_) ZorDeleteInstance(handle_);
        // Devices, events and kernel answers: nothing is left open.
        EXPECT_EQ(OpenDescriptors(), descriptors_);
        SetClock(nullptr);
    }

    static Rig& rig() { return TheRig(); }
    uint32_t isoBlocks() const { return uint32_t(rig().iso.size() / 2048); }

    SourceDevice Find(hblx::DeviceAddress a) {
        SourceDevice found[16] = {};
        uint32_t count = 16;
        EXPECT_EQ(ZorScanSCSIDevices(handle_, found, &count), 0u);
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i)
            if (found[i].hostAdapter == a.adapter && found[i].target == a.target && found[i].lun == a.lun)
                return found[i];
        ADD_FAILURE() << "nothing found at " << int(a.adapter) << "," << int(a.target) << "," << int(a.lun);
        return SourceDevice{};
    }

    // Sends one synchronous command to the disk through the transport.
    uint16_t Send(std::vector<uint8_t> cdb, int32_t direction, uint8_t* data, uint32_t length,
                  int32_t timeoutSeconds = 10) {
        request_.hostAdapter = kDisk.adapter;
        request_.target = kDisk.target;
        request_.lun = kDisk.lun;
        request_.cdbLength = uint8_t(cdb.size());
        std::memset(request_.cdb, 0, sizeof request_.cdb);
        std::copy(cdb.begin(), cdb.end(), request_.cdb);
        request_.buffer = data;
        request_.bufferSize = int32_t(length);
        request_.transferLength = length;
        request_.direction = direction;
        request_.timeoutSeconds = timeoutSeconds;
        request_.completion = nullptr;
        return ScsiExecute(&request_);
    }
    static std::vector<uint8_t> Blocks10(uint8_t op, uint32_t lba, uint16_t count) {
        return {op, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                uint8_t(count >> 8), uint8_t(count), 0};
    }
    uint16_t Read(uint32_t lba, uint16_t count, std::vector<uint8_t>& out, uint32_t length = 0) {
        out.assign(length ? length : count * 512u, 0xEE);
        return Send(Blocks10(0x28, lba, count), kScsiDataIn, out.data(), uint32_t(out.size()));
    }
    uint16_t Write(uint32_t lba, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> copy = data;
        return Send(Blocks10(0x2A, lba, uint16_t(data.size() / 512)), kScsiDataOut, copy.data(),
                    uint32_t(copy.size()));
    }
    // After a reset the disk may first report it once.
    uint16_t Ready() {
        uint16_t s = kTsOk;
        for (int i = 0; i < 3; ++i)
            if ((s = Send({0, 0, 0, 0, 0, 0}, kScsiNoData, nullptr, 0)) == kTsOk) break;
        return s;
    }
    EngineError Error() const { return DrvCommandError(&request_, true); }

    static std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
        std::vector<uint8_t> v(bytes);
        for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 13 + i / 512 + seed);
        return v;
    }

    EngineHandle handle_ = 0;
    ScsiRequest request_{};
    int descriptors_ = 0;
};

TEST_P(BusContract, TheCdRomIsASourceDriveAndReadsBackAsTheIso) {
    const SourceDevice disk = Find(kDisk);
    EXPECT_EQ(+disk.deviceType, kSourceDisk);
    EXPECT_EQ(+disk.lastSector, kDiskBlocks - 1);
    EXPECT_EQ(+disk.blockLength, 512u);

    SourceDevice cd = Find(kCdRom);
    ASSERT_EQ(+cd.deviceType, kSourceCdRom);
    EXPECT_EQ(+cd.isRecorder, 0);
    EXPECT_EQ(+cd.lastSector, isoBlocks() - 1);
    EXPECT_EQ(+cd.blockLength, 2048u);

    SourceToc toc;
    ASSERT_EQ(ZorReadTOCSCSIDevices(handle_, &cd, &toc), 0u);
    EXPECT_EQ(+toc.discType, kDiscCdDaOrRom);
    EXPECT_EQ(+toc.sessions, 1);
    ASSERT_EQ(+toc.tracks, 1);
    const TrackEntry t = toc.track[0];
    EXPECT_EQ(+t.trackNumber, 1);
    EXPECT_EQ(+t.mode, kTrackMode1);
    EXPECT_EQ(+t.startSector, 0);
    EXPECT_EQ(+t.lengthSectors, int32_t(isoBlocks()));
    EXPECT_EQ(+toc.readsData, 1);
    EXPECT_EQ(+toc.readsAudio, 0);

    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &cd, kReadMode1, 16, 0), 0u);
    std::vector<uint8_t> all(rig().iso.size(), 0xEE);
    for (uint32_t at = 0; at < isoBlocks(); at += 16) {
        const uint32_t n = std::min<uint32_t>(16, isoBlocks() - at);
        ASSERT_EQ(ZorReadBlocksSCSIDevices(handle_, at, n, all.data() + size_t(at) * 2048, 2, 10), 0u)
            << "sector " << at;
    }
    for (uint32_t s = 0; s < isoBlocks(); ++s)
        ASSERT_TRUE(std::equal(all.begin() + s * 2048, all.begin() + (s + 1) * 2048, rig().iso.begin() + s * 2048))
            << "sector " << s << " differs from the file";
    // One past the end is the drive's refusal, with its sense.
    EngineError error = ZorReadBlocksSCSIDevices(handle_, isoBlocks(), 1, all.data(), 0, 10);
    EXPECT_EQ(EngineCode(error), kErrScsi);
    EXPECT_EQ(EngineTransportStatus(error), kTsCheckCondition);
    EXPECT_EQ(EngineAsc(error), 0x21u);  // logical block address out of range
    EXPECT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &cd), 0u);
}

TEST_P(BusContract, CheckConditionsArriveWithTheirSenseMapped) {
    SourceDevice empty = Find(kEmpty);
    ASSERT_EQ(+empty.deviceType, kSourceCdRom);
    SourceToc toc;
    EXPECT_EQ(ZorReadTOCSCSIDevices(handle_, &empty, &toc), MakeEngineError(kErrScsi, kTsCheckCondition, 0x3A))
        << "medium not present, without its qualifier";
    ZorSetReadBlocksSCSIDevices(handle_, &empty, kReadMode1, 16, 0);
    std::vector<uint8_t> buffer(2048);
    EXPECT_EQ(ZorReadBlocksSCSIDevices(handle_, 0, 1, buffer.data(), 0, 10), kErrUnitNotReady);

    for (bool descriptor : {false, true}) {
        if (descriptor && !rig().DescriptorSense(true)) continue;
        SCOPED_TRACE(descriptor ? "descriptor-format sense" : "fixed-format sense");
        // No disk plays audio: the last of the three refusals comes back.
        EXPECT_EQ(ZorPlayAudio(handle_, kDisk.adapter, kDisk.target, kDisk.lun, 0, 75),
                  MakeEngineError(kErrScsi, kTsCheckCondition, 0x20, 0x00));

        rig().MediumErrorAt(100);
        std::vector<uint8_t> got;
        EXPECT_EQ(Read(98, 2, got), kTsOk) << "the blocks before it read";
        ASSERT_EQ(Read(99, 4, got), kTsCheckCondition);
        EXPECT_EQ(request_.sense[2] & 0x0F, 0x03);
        EXPECT_EQ(Error(), MakeEngineError(kErrScsi, kTsCheckCondition, 0x11, 0x00));
        rig().ClearFaults();
        EXPECT_EQ(Read(99, 4, got), kTsOk);
    }
}

TEST_P(BusContract, WritesLandAndReadBack) {
    const std::vector<uint8_t> data = Pattern(8 * 512, 7);
    ASSERT_EQ(Write(200, data), kTsOk);
    // A single block written by WRITE(6) in the middle of them.
    std::vector<uint8_t> one = Pattern(512, 99);
    ASSERT_EQ(Send({0x0A, 0, 0, 203, 1, 0}, kScsiDataOut, one.data(), 512), kTsOk);
    std::vector<uint8_t> want = data;
    std::copy(one.begin(), one.end(), want.begin() + 3 * 512);
    std::vector<uint8_t> got;
    ASSERT_EQ(Read(200, 8, got), kTsOk);
    EXPECT_TRUE(got == want);
    ASSERT_EQ(Read(199, 1, got), kTsOk);
    ASSERT_EQ(Read(208, 1, got), kTsOk) << "nothing beyond the blocks sent";
}

TEST_P(BusContract, ShortTransfersAreReportedAlike) {
    const std::vector<uint8_t> data = Pattern(2 * 512, 3);
    ASSERT_EQ(Write(300, data), kTsOk);
    // A read that brings less than its buffer's length: an under-run, with
    // what did come in place.
    std::vector<uint8_t> got;
    EXPECT_EQ(Read(300, 2, got, 3 * 512), kTsDataRun);
    EXPECT_EQ(Error(), MakeEngineError(kErrScsi, kTsDataRun));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    // An answer shorter than its allocation length is complete.
    std::vector<uint8_t> inquiry(255, 0xEE);
    EXPECT_EQ(Send({0x12, 0, 0, 0, 255, 0}, kScsiDataIn, inquiry.data(), 255), kTsOk);
    EXPECT_EQ(inquiry[0] & 0x1F, 0) << "a direct-access device";
}

TEST_P(BusContract, AnUnansweredCommandTimesOutAndTheDeviceRecovers) {
    const std::vector<uint8_t> data = Pattern(512, 42);
    ASSERT_EQ(Write(5, data), kTsOk);
    rig().NextCommandUnanswered();
    std::vector<uint8_t> got(512);
    EXPECT_EQ(Send(Blocks10(0x28, 5, 1), kScsiDataIn, got.data(), 512, 3), kTsTimeout);
    EXPECT_EQ(Error(), MakeEngineError(kErrScsi, kTsTimeout)) << "a time-out, not success";
    rig().ClearFaults();
    if (rig().ResetsWhatIsAbandoned()) {
        EXPECT_EQ(Send({0, 0, 0, 0, 0, 0}, kScsiNoData, nullptr, 0), kTsCheckCondition);
        EXPECT_EQ(request_.sense[2] & 0x0F, 0x06) << "the reset's unit attention";
        EXPECT_EQ(request_.sense[12], 0x29);
    }
    EXPECT_EQ(Ready(), kTsOk);
    ASSERT_EQ(Read(5, 1, got), kTsOk);
    EXPECT_TRUE(got == data);

    // A slow answer within the time-out is waited for.
    if (rig().SlowAnswers(800)) {
        std::fill(got.begin(), got.end(), 0);
        EXPECT_EQ(Send(Blocks10(0x28, 5, 1), kScsiDataIn, got.data(), 512, 3), kTsOk);
        EXPECT_TRUE(got == data);
    }
}

inline std::string BusFileName(const ::testing::TestParamInfo<BusFile>& i) {
    return i.param == BusFile::Auto ? "SgAuto" : "ExplicitEntries";
}

}  // namespace bus_contract
