// A scripted Philips-family recorder on the fake bus and a fixture that
// opens PhilipsDriver on it. The recorder answers INQUIRY (with its vendor
// page), MODE SENSE of page 0 or 0x23 from a few settable fields, and
// accepts every command that moves data out; tests add the rest.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/philips.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"
#include "tests/engine/device/device_test_support.h"

// A field of a packed record, taken by value (a reference to one may be
// misaligned).
template <class T>
T V(T value) {
    return value;
}

struct PhilipsUnit {
    std::string product = "CDD2000";
    std::string revision = "1.30";
    uint8_t vendorValue = 0;     // byte 8 of the vendor INQUIRY page
    uint16_t bufferBlocks = 512; // 2,048-byte blocks of drive buffer
    uint8_t mediumType = 0x09;   // recordable CD-ROM
    uint8_t deviceByte = 0x80;
    uint8_t speedIndex = 2;
    uint8_t fastIndex = 0;       // page 0x23 byte 16: the CDD-2600's fast speeds
};

class PhilipsTest : public DeviceTest {
protected:
    static constexpr uint8_t kTarget = 3;

    void TearDown() override {
        if (open_) PhilipsDriver.DrvClose();
        DeviceTest::TearDown();
    }

    // Adds the recorder and opens the driver on it as the selection does.
    EngineError Open(const PhilipsUnit& unit) {
        unit_ = unit;
        FakeScsiDevice& device = Add(kTarget, FakeScsiDevice(5, "PHILIPS", unit.product, 2, unit.revision));
        device_ = &device;
        device.On(0x12, [this](const FakeCommand& c) {  // INQUIRY, standard or vendor page
            std::vector<uint8_t> d(c.cdb[5] == 0x80 ? 56 : 44, 0);
            if (c.cdb[5] == 0x80) {
                d[8] = unit_.vendorValue;
                PutBe16(d, 54, unit_.bufferBlocks);
                return FakeReply::Data(d);
            }
            d[0] = 5;
            Pad(d, 8, "PHILIPS", 8);
            Pad(d, 16, unit_.product, 16);
            Pad(d, 32, unit_.revision, 4);
            Pad(d, 36, "VENDOR36", 8);
            return FakeReply::Data(d);
        });
        device.On(0x1A, [this](const FakeCommand& c) {  // MODE SENSE(6)
            std::vector<uint8_t> d(c.cdb[4], 0);
            d[1] = unit_.mediumType;
            d[2] = unit_.deviceByte;
            if (d.size() >= 20) {
                d[14] = unit_.speedIndex;
                d[16] = unit_.fastIndex;
            }
            return FakeReply::Data(d);
        });
        for (uint8_t opcode : {0x15, 0x2A, 0xED})  // data out: accepted
            device.On(opcode, [](const FakeCommand&) { return FakeReply{}; });
        const RecorderTableEntry* row = DrvFindRecorder(unit.product.c_str(), nullptr);
        DriveIdentity identity;
        std::memset(&identity, 0, sizeof identity);
        identity.target = kTarget;
        identity.modelCode = row ? static_cast<int32_t>(row->modelCode) : 0;
        const EngineError error = PhilipsDriver.DrvOpen(&identity);
        open_ = error == kErrOk;
        return error;
    }

    FakeScsiDevice& Device() { return *device_; }
    const DriveCaps& Caps() const { return PhState().caps; }
    // The commands sent since the last call, and a clean log for the next.
    std::vector<FakeCommand> TakeLog() {
        std::vector<FakeCommand> log = std::move(device_->log);
        device_->log.clear();
        return log;
    }
    static std::vector<uint8_t> Opcodes(const std::vector<FakeCommand>& log) {
        std::vector<uint8_t> out;
        for (const FakeCommand& c : log) out.push_back(c.cdb[0]);
        return out;
    }
    // Copies, so that a temporary log may be filtered.
    static std::vector<FakeCommand> Only(const std::vector<FakeCommand>& log, uint8_t opcode) {
        std::vector<FakeCommand> out;
        for (const FakeCommand& c : log)
            if (c.cdb[0] == opcode) out.push_back(c);
        return out;
    }
    static void Pad(std::vector<uint8_t>& v, size_t at, const std::string& text, size_t width) {
        for (size_t i = 0; i < width; ++i) v[at + i] = i < text.size() ? text[i] : ' ';
    }

    PhilipsUnit unit_;
    FakeScsiDevice* device_ = nullptr;
    bool open_ = false;
};
