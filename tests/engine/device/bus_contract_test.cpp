// The back-end contract (bus_contract.h) against the emulated bus: a generic
// reader holding a genisoimage ISO, an empty reader and a temporary disk,
// with the emulator's fault injection in place of the guest kernel's
// scsi_debug. The virtual machine test holds the SG_IO back end to the same
// cases.
#include "tests/engine/device/bus_contract.h"

#include "tests/platform/hblx/emu/medium_test_media.h"

namespace bus_contract {
namespace {

class EmulatedRig final : public Rig {
public:
    EmulatedRig() {
        isoPath_ = media_.Iso("contract.iso", "CONTRACT");
        iso = hblx::testing::MediaDir::Bytes(isoPath_);
        clock_.SetYieldStep(1);
    }

    std::string Build(BusFile) override {
        return hblx::control::ResetBus(
            "[bus]\nadapters = 2\n"
            "[device]\nadapter = 0\ntarget = 1\ntype = reader\nmodel = generic\nmedium = " + isoPath_ + "\n"
            "[device]\nadapter = 0\ntarget = 2\ntype = reader\nmodel = generic\n"
            "[device]\nadapter = 1\ntarget = 0\ntype = disk\nblocks = " + std::to_string(kDiskBlocks) + "\n");
    }
    Clock* clock() override { return &clock_; }
    void MediumErrorAt(uint32_t lba) override {
        hblx::control::AddFault(hblx::FaultRule::Check({0x03, 0x11, 0x00}).On(kDisk).Lba(lba, lba).Always());
    }
    void NextCommandUnanswered() override { hblx::control::AddFault(hblx::FaultRule::Hold().On(kDisk).Next(1)); }
    bool DescriptorSense(bool) override { return false; }
    // The emulator's delays are real time while the engine's clock is not.
    bool SlowAnswers(uint32_t) override { return false; }
    bool ResetsWhatIsAbandoned() const override { return false; }
    void ClearFaults() override { hblx::control::ClearFaults(); }

private:
    hblx::testing::MediaDir media_;
    std::string isoPath_;
    FakeClock clock_;
};

}  // namespace

// One bus file: entries of real devices exist only in the guest.
INSTANTIATE_TEST_SUITE_P(BusFiles, BusContract, ::testing::Values(BusFile::Auto), BusFileName);

Rig& TheRig() {
    static EmulatedRig rig;
    return rig;
}

}  // namespace bus_contract
