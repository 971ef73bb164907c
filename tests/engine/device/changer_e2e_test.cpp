// The changer through the engine's exports on the real interface library:
// the emulated changer with two internal units, its disc moved from the
// first unit to the second, recorded there and checked from outside on what
// the unit saved (isoinfo, osirrox, bchunk, cd-info, an ECMA-130 check
// written in the test) and by verify; and a unit's failed write decoded by
// the unit's driver while the changer is selected.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/sector_format.h"
#include "engine/include/zor_vcd.h"
#include "tests/engine/device/raw_sector_check.h"
#include "tests/engine/device/record_e2e_support.h"
#include "tests/engine/image/fixture_tree.h"

namespace record_e2e {
namespace {

const hblx::DeviceAddress kUnit2{0, kRecorderTarget, 2};

int32_t SlotOf(const DriveCaps& caps, int slot) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&caps) + 2686 + 4 * (slot - 1), sizeof v);
    return v;
}

class ChangerE2e : public RecorderBusTest {
protected:
    // The changer at target 1 with its units on LUNs 1 and 2, the disc it
    // loads first kept in the save file; selected as a user selects it.
    void StartChanger() {
        std::remove(savePath_.c_str());
        const std::string text = "[device]\ntarget = " + std::to_string(kRecorderTarget) +
                                 "\ntype = changer\nunits = 2\nsave = " + savePath_ + "\n";
        ASSERT_EQ(hblx::control::ResetBus(text), "");
        ASSERT_EQ(ZorNewInstance(&handle_), 0u);
        RecorderEntry entries[4] = {};
        uint32_t count = 4;
        ASSERT_EQ(ZorScanDrv(handle_, entries, &count), 0u);
        ASSERT_EQ(count, 1u);  // the units are not listed
        EXPECT_STREQ(entries[0].displayName, "Pioneer Changer DRM-5004X");
        ASSERT_EQ(ZorSelectDrv(handle_, &entries[0]), 0u);
    }
    DriveCaps Caps() {
        DriveCaps caps{};
        EXPECT_EQ(ZorGetDrvCapabilities(handle_, &caps), 0u);
        return caps;
    }
    uint32_t Select(uint32_t unit) {
        uint32_t index = unit;
        return ZorSelectRecorder(handle_, 1, &index, 10000 + unit);
    }
};

TEST_F(ChangerE2e, RecordingOnTheSecondUnitAfterAMoveReadsBackAsItsImage) {
    StartChanger();
    DriveCaps caps = Caps();
    int32_t units;
    std::memcpy(&units, reinterpret_cast<const uint8_t*>(&caps) + 2496, sizeof units);
    EXPECT_EQ(units, 2);
    EXPECT_EQ(+caps.identity.modelCode, 1000);
    EXPECT_EQ(SlotOf(caps, 1), 10000);
    EXPECT_EQ(SlotOf(caps, 2), 2);
    EXPECT_EQ(SlotOf(caps, 6), 0);

    EXPECT_EQ(ZorTransportMedium(handle_, 3, 3), 232u);
    ASSERT_EQ(ZorTransportMedium(handle_, 10000, 10001), 0u);
    EXPECT_EQ(SlotOf(Caps(), 1), 10001);
    // The first unit has no disc now; the second has it.
    DiscInfo info{};
    EXPECT_EQ(EngineCode(ZorDiscInfo(handle_, &info)), kErrNoDisc);
    ASSERT_EQ(Select(1), 0u);
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    EXPECT_EQ(+info.recordable, 1);
    EXPECT_EQ(+info.tracks, 0);

    const std::string iso = dir_.Iso("unit2.iso", "UNITTWO");
    RecordRequest r = FileRequest(iso, kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    EXPECT_EQ(+info.tracks, 1);
    EXPECT_EQ(+info.recordable, 0);

    // What the unit saved, read by tools that share nothing with the engine.
    const std::string flat = ExportFlat("unit2-flat.iso");
    EXPECT_NE(Output("isoinfo -d -i " + flat).find("Volume id: UNITTWO"), std::string::npos);
    Output("osirrox -indev " + flat + " -extract / " + (dir_ / "x"));
    Output("cmp " + (dir_ / "x") + "/DOCS/BIG.BIN isotree/DOCS/BIG.BIN");
    ExportBinCue("unit2");
    const std::vector<uint8_t> bin = fixture::ReadAll(dir_ / "unit2.bin");
    const std::vector<uint8_t> want = fixture::ReadAll(iso);
    ASSERT_GE(bin.size() / 2352, want.size() / 2048);
    for (size_t s = 0; s < want.size() / 2048; ++s) {
        const uint8_t* raw = bin.data() + s * 2352;
        ASSERT_EQ(rawcheck::Check(raw, int32_t(s)), "") << "sector " << s;
        ASSERT_TRUE(std::equal(raw + 16, raw + 16 + 2048, want.begin() + long(s) * 2048)) << "sector " << s;
    }
    Output("bchunk unit2.bin unit2.cue split");
    const std::vector<uint8_t> split = fixture::ReadAll(dir_ / "split01.iso");
    ASSERT_GE(split.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), split.begin()));
    EXPECT_NE(Output("cd-info --no-device-info --no-cddb --cue-file unit2.cue").find("UNITTWO"), std::string::npos);

    RecordRequest check = FileRequest(iso, kSectorMode1Data);
    check.trackNumber = 1;
    EXPECT_EQ(ZorVerify(handle_, &check, nullptr), 0u);
    std::vector<uint8_t> bytes = want;
    bytes[25 * 2048 + 7] ^= 0x10;
    fixture::WriteAll(dir_ / "flipped.iso", bytes);
    RecordRequest flipped = FileRequest(dir_ / "flipped.iso", kSectorMode1Data);
    flipped.trackNumber = 1;
    EXPECT_EQ(EngineCode(ZorVerify(handle_, &flipped, nullptr)), kErrVerifySector);

    // Back to its slot and into the first unit again: that unit sees the
    // recorded disc after its medium change.
    ASSERT_EQ(ZorTransportMedium(handle_, 10001, 1), 0u);
    EXPECT_EQ(SlotOf(Caps(), 1), 1);
    ASSERT_EQ(ZorTransportMedium(handle_, 1, 10000), 0u);
    ASSERT_EQ(Select(0), 0u);
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    EXPECT_EQ(+info.tracks, 1);
}

// The writer thread maps each write through slot 7: with the changer
// selected it must reach the unit's Philips map (under-run AD is 175).
TEST_F(ChangerE2e, AnUnderRunOnAUnitIsReportedAsTheUnitsDriverDecodesIt) {
    StartChanger();
    ASSERT_EQ(ZorTransportMedium(handle_, 10000, 10001), 0u);
    ASSERT_EQ(Select(1), 0u);
    fixture::WriteFile(dir_ / "bigtree/data.bin", 1200000, 5);
    dir_.Run("genisoimage -quiet -V BIG -o big.iso bigtree");
    const hblx::SenseCode underrun{0x03, 0xAD, 0x00};
    hblx::control::AddFault(hblx::FaultRule::Check(underrun).On(kUnit2).Opcode(0x2A).Lba(0, 400000).Nth(5));
    RecordRequest r = FileRequest(dir_ / "big.iso", kSectorMode1Data);
    const EngineError e = ZorRecord(handle_, &r, nullptr);
    EXPECT_EQ(EngineCode(e), kErrUnderrun);
    EXPECT_EQ(EngineAsc(e), 0xADu);
}

}  // namespace
}  // namespace record_e2e
