// The fixture that device tests share: a fake clock, the scripted bus bound
// in place of the interface library, and a live engine instance.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/include/zor32.h"
#include "tests/engine/device/fake_scsi_device.h"

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(&clock_);
        FakeScsiBus::Get().Install();
        ASSERT_EQ(ZorNewInstance(&handle_), 0u);
    }
    void TearDown() override {
        ZorDeleteInstance(handle_);
        FakeScsiBus::Get().Uninstall();
        SetClock(nullptr);
    }
    FakeScsiDevice& Add(uint8_t target, FakeScsiDevice device, uint8_t lun = 0) {
        return FakeScsiBus::Get().Add(0, target, lun, std::move(device));
    }

    FakeClock clock_;
    EngineHandle handle_ = 0;
};
