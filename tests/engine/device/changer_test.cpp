// ChangerDriver on the scripted bus: a changer whose element status answers
// are laid out here from the SCSI medium-changer standard, and two internal
// Philips units on the LUNs after it. The checks: what the capabilities
// hold, the slot table and its bounds, unit selection, the element moves
// and their element checks, the sense map, and which sense map decodes a
// unit's commands.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/core/engine_error.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"
#include "tests/engine/device/device_test_support.h"

namespace {

constexpr uint8_t kTarget = 2;
constexpr uint16_t kTransport = 0x00, kMail = 0x01, kUnit0 = 0x10, kSlot0 = 0x100;

template <class T>
T At(const DriveCaps& caps, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&caps) + offset, sizeof v);
    return v;
}
int32_t Slot(const DriveCaps& caps, int j) { return At<int32_t>(caps, 2686 + 4 * size_t(j)); }

struct Held {
    bool full = false;
    bool sourceValid = false;
    uint16_t source = 0;
};

// A READ ELEMENT STATUS answer: header, then one page of 12-byte
// descriptors (SMC: address, flags with Full in bit 0, SValid in byte 9
// bit 7, source address in bytes 10-11).
std::vector<uint8_t> StatusAnswer(uint8_t type, const std::vector<std::pair<uint16_t, Held>>& elements) {
    std::vector<uint8_t> d(16, 0);
    for (const auto& [address, held] : elements) {
        std::vector<uint8_t> e(12, 0);
        PutBe16(e, 0, address);
        e[2] = held.full ? 0x09 : 0x08;  // Access, Full
        e[9] = held.sourceValid ? 0x80 : 0;
        PutBe16(e, 10, held.source);
        d.insert(d.end(), e.begin(), e.end());
    }
    const uint32_t page = uint32_t(d.size() - 16);
    PutBe16(d, 0, elements.empty() ? 0 : elements.front().first);  // first element reported
    PutBe16(d, 2, uint16_t(elements.size()));                       // elements available
    d[5] = uint8_t((page + 8) >> 16), d[6] = uint8_t((page + 8) >> 8), d[7] = uint8_t(page + 8);
    d[8] = type;
    PutBe16(d, 10, 12);  // descriptor length
    d[13] = uint8_t(page >> 16), d[14] = uint8_t(page >> 8), d[15] = uint8_t(page);
    return d;
}

class ChangerDriverTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetElements();
    }
    // Slots 2-5 hold discs, slot 1's is in unit 0.
    void ResetElements() {
        elements_.clear();
        for (uint16_t s = 0; s < 10; ++s) elements_[kSlot0 + s] = Held{s >= 1 && s <= 4};
        elements_[kUnit0] = Held{true, true, kSlot0};
        elements_[kUnit0 + 1] = Held{};
        elements_[kTransport] = Held{};
        elements_[kMail] = Held{};
    }
    void TearDown() override {
        if (open_) ChangerDriver.DrvClose();
        DeviceTest::TearDown();
    }

    // The changer at LUN 0 and `units` Philips units after it.
    EngineError Open(int units = 2) {
        FakeScsiDevice& c = Add(kTarget, FakeScsiDevice(8, "PIONEER", "CHANGR DRM-5004X", 2, "1.00"));
        changer_ = &c;
        c.On(0x1A, [this](const FakeCommand& cmd) {  // MODE SENSE(6), page 0x1D
            if ((cmd.cdb[2] & 0x3F) != 0x1D) return FakeReply::Check(5, 0x24);
            std::vector<uint8_t> d(24, 0);
            d[0] = 23;
            d[4] = 0x1D;
            d[5] = 18;
            const uint16_t fields[] = {kTransport, 1, kSlot0, storageCount_, kMail, 1, kUnit0, 2};
            for (size_t i = 0; i < 8; ++i) PutBe16(d, 6 + 2 * i, fields[i]);
            return FakeReply::Data(d);
        });
        c.On(0xB8, [this](const FakeCommand& cmd) {  // READ ELEMENT STATUS
            const uint8_t type = cmd.cdb[1] & 0x0F;
            if (statusAnswer_) return FakeReply::Data(statusAnswer_(type));
            std::vector<std::pair<uint16_t, Held>> list;
            for (const auto& [address, held] : elements_) {
                const uint8_t t = address == kTransport ? 1 : address == kMail ? 3 : address < kSlot0 ? 4 : 2;
                if (t == type) list.push_back({address, held});
            }
            return FakeReply::Data(StatusAnswer(type, list));
        });
        c.On(0xA5, [this](const FakeCommand& cmd) {  // MOVE MEDIUM
            const uint16_t from = uint16_t(cmd.cdb[4] << 8 | cmd.cdb[5]), to = uint16_t(cmd.cdb[6] << 8 | cmd.cdb[7]);
            if (!elements_[from].full) return FakeReply::Check(5, 0x3B, 0x0E);
            if (elements_[to].full) return FakeReply::Check(5, 0x3B, 0x0D);
            elements_[to] = Held{true, from >= kSlot0, from};
            elements_[from] = Held{};
            return FakeReply{};
        });
        c.On(0x15, [](const FakeCommand&) { return FakeReply{}; });
        for (int u = 0; u < units; ++u) Add(kTarget, FakeScsiDevice(5, "PIONEER", "CD-WO DR-R504X  ", 2, "1.00"), uint8_t(1 + u));
        DriveIdentity id;
        std::memset(&id, 0, sizeof id);
        id.target = kTarget;
        id.modelCode = 500;
        const EngineError e = ChangerDriver.DrvOpen(&id);
        open_ = e == kErrOk;
        return e;
    }
    DriveCaps Caps() {
        DriveCaps caps;
        std::memset(&caps, 0, sizeof caps);
        EXPECT_EQ(ChangerDriver.DrvGetCapabilities(&caps), kErrOk);
        return caps;
    }
    std::vector<FakeCommand> Take(FakeScsiDevice& d) {
        std::vector<FakeCommand> log = std::move(d.log);
        d.log.clear();
        return log;
    }

    FakeScsiDevice* changer_ = nullptr;
    std::map<uint16_t, Held> elements_;
    uint16_t storageCount_ = 10;
    std::function<std::vector<uint8_t>(uint8_t)> statusAnswer_;
    bool open_ = false;
};

TEST_F(ChangerDriverTest, CapabilitiesHoldTheUnitsAndTheChangersFields) {
    ASSERT_EQ(Open(), kErrOk);
    const DriveCaps caps = Caps();
    EXPECT_EQ(At<int32_t>(caps, 2496), 2);           // units found
    EXPECT_EQ(At<int32_t>(caps, 2661), 500);
    EXPECT_EQ(At<int32_t>(caps, 2665), 2);           // data transfer elements
    EXPECT_EQ(At<int32_t>(caps, 2681), 10);          // storage elements
    EXPECT_EQ(At<int32_t>(caps, 2644), 1);           // import/export elements
    EXPECT_EQ(At<int32_t>(caps, 2505), 32768);
    EXPECT_EQ(At<uint8_t>(caps, 2504), 0);
    EXPECT_EQ(At<int32_t>(caps, 2673), kTarget);
    EXPECT_STREQ(reinterpret_cast<const char*>(&caps) + 2509, "Pioneer Changer DRM-5004X");
    // The revision keeps within its 7 bytes, before the count at 2644.
    EXPECT_STREQ(reinterpret_cast<const char*>(&caps) + 2637, "1.00");
    // Each unit: its identity, model 1000, its recorder table row (not a
    // pointer), and the first one selected at element 10000.
    int32_t unitRow = -1;
    ASSERT_TRUE(DrvFindRecorder("CD-WO DR-R504X  ", &unitRow));
    for (int u = 0; u < 2; ++u) {
        const DriveIdentity& unit = reinterpret_cast<const DriveIdentity*>(&caps)[u];
        EXPECT_EQ(+unit.modelCode, 1000);
        EXPECT_EQ(+unit.lun, uint32_t(1 + u));
        EXPECT_STREQ(unit.displayName, "Pioneer Changer Internal Unit");
        EXPECT_EQ(At<int32_t>(caps, 624 * size_t(u) + 604), unitRow);
        EXPECT_EQ(At<int32_t>(caps, 624 * size_t(u) + 600), u == 0 ? 10000 : 0);
    }
    // Slot 1's disc is in unit 0; slots 2-5 hold theirs.
    const int32_t want[10] = {10000, 2, 3, 4, 5, 0, 0, 0, 0, 0};
    for (int j = 0; j < 10; ++j) EXPECT_EQ(Slot(caps, j), want[j]) << "slot " << j + 1;
}

TEST_F(ChangerDriverTest, OpenRefusesWhatIsNotThisChanger) {
    Add(kTarget, FakeScsiDevice(5, "PIONEER", "CHANGR DRM-5004X"));
    DriveIdentity id;
    std::memset(&id, 0, sizeof id);
    id.target = kTarget;
    EXPECT_EQ(ChangerDriver.DrvOpen(&id), kErrNotSupported);  // not a medium changer
    FakeScsiBus::Get().Clear();
    Add(kTarget, FakeScsiDevice(8, "PIONEER", "CHANGR DRM-4004X"));
    EXPECT_EQ(ChangerDriver.DrvOpen(&id), kErrNotSupported);  // no row of model 500
    // Nothing open: the element operations and the forwarded ones refuse.
    EXPECT_EQ(ChangerDriver.DrvTransportMedium(2, 1), kErrDrvNoSuchFunction);
    EXPECT_EQ(ChangerDriver.DrvPositionToElement(1), kErrDrvNoSuchFunction);
    EXPECT_EQ(ChangerDriver.DrvScanStorageElements(1, 2), kErrDrvNoSuchFunction);
    DiscInfo info{};
    EXPECT_EQ(ChangerDriver.DrvDiscInfo(&info), kErrNoDriver);
    EXPECT_EQ(ChangerDriver.DrvMoveMedium(0), kErrNoDriver);
    DriveCaps caps;
    EXPECT_EQ(ChangerDriver.DrvGetCapabilities(&caps), kErrNoDriver);
}

// The table's 1,000 slots hold the first 1,000 storage elements of an
// answer that reports more, and descriptors beyond the answer's own byte
// counts are not read, whatever the buffer holds after them.
TEST_F(ChangerDriverTest, SlotTableBoundedByItsSizeAndTheAnswersByteCount) {
    storageCount_ = 2500;
    statusAnswer_ = [](uint8_t type) {
        std::vector<std::pair<uint16_t, Held>> list;
        if (type == 2)
            for (uint16_t s = 0; s < 2500; ++s) list.push_back({uint16_t(kSlot0 + s), Held{true}});
        if (type == 4) list = {{kUnit0, Held{true, true, uint16_t(kSlot0 + 1500)}}, {kUnit0 + 1, Held{true, true, kSlot0 + 7}}};
        return StatusAnswer(type, list);
    };
    ASSERT_EQ(Open(), kErrOk);
    DriveCaps caps = Caps();
    EXPECT_EQ(Slot(caps, 0), 1);
    EXPECT_EQ(Slot(caps, 7), 10001);  // unit 1's disc came from slot 8
    EXPECT_EQ(Slot(caps, 999), 1000);
    ASSERT_EQ(ChangerDriver.DrvClose(), kErrOk);

    // Ten descriptors in the buffer, the header's and the page's counts
    // covering three and two of them.
    storageCount_ = 10;
    statusAnswer_ = [](uint8_t type) {
        std::vector<std::pair<uint16_t, Held>> list;
        for (uint16_t s = 0; s < 10; ++s) list.push_back({uint16_t(kSlot0 + s), Held{true}});
        std::vector<uint8_t> d = StatusAnswer(type == 2 ? 2 : 1, type == 2 ? list : decltype(list){});
        if (type == 2) {
            d[7] = 8 + 3 * 12, d[6] = 0, d[5] = 0;  // header: the page header and three descriptors
            d[15] = 2 * 12, d[14] = 0, d[13] = 0;   // page: two descriptors
        }
        return d;
    };
    ASSERT_EQ(Open(), kErrOk);
    caps = Caps();
    EXPECT_EQ(Slot(caps, 0), 1);
    EXPECT_EQ(Slot(caps, 1), 2);
    for (int j = 2; j < 10; ++j) EXPECT_EQ(Slot(caps, j), 0) << j;
}

TEST_F(ChangerDriverTest, SelectingUnits) {
    ASSERT_EQ(Open(), kErrOk);
    FakeScsiDevice& unit1 = *FakeScsiBus::Get().At(0, kTarget, 2);
    struct Case {
        int32_t kind;
        uint32_t index, element;
        EngineError result;
    } cases[] = {
        {0, 1, 10001, kErrInvalidParameter},  // kind
        {1, 2, 10001, kErrInvalidParameter},  // no third unit
        {1, 1, 9999, kErrInvalidParameter},
        {1, 1, 10002, kErrInvalidParameter},  // two data transfer elements
        {1, 1, 10001, kErrOk},
        {1, 0, 0, kErrOk},                    // element 0 means 10000
    };
    for (const Case& c : cases) {
        uint32_t index = c.index;
        Take(unit1);
        EXPECT_EQ(ChangerDriver.DrvSelectRecorder(c.kind, &index, c.element), c.result)
            << c.kind << " " << c.index << " " << c.element;
        if (c.result == kErrOk && c.index == 1) {
            EXPECT_EQ(unit1.Count(0x12), 2);  // the unit's driver opened on it
            const DriveCaps caps = Caps();
            EXPECT_EQ(At<int32_t>(caps, 2657), 1);
            EXPECT_EQ(At<int32_t>(caps, 624 + 600), 10001);
            // The current element is the unit's: a move from 0 is from it.
            Take(*changer_);
            elements_[kUnit0 + 1] = Held{true, true, kSlot0 + 5};
            EXPECT_EQ(ChangerDriver.DrvTransportMedium(0, 6), kErrOk);
            EXPECT_EQ(changer_->Last(0xA5)->cdb[5], kUnit0 + 1);
        }
    }
    EXPECT_EQ(At<int32_t>(Caps(), 2657), 0);
}

TEST_F(ChangerDriverTest, TransportMediumElementChecksAndTheCommand) {
    ASSERT_EQ(Open(), kErrOk);
    struct Case {
        uint32_t source, destination;
        EngineError result;
    } cases[] = {
        {3, 3, 232},       // the same slot
        {11, 6, 231},      // no slot 11
        {3, 11, 232},
        {10002, 6, 231},   // no third unit
        {13001, 6, 231},   // one import/export element
        {3, 6, kErrOk},
        {6, 13000, kErrOk},
        {4, 5, MakeEngineError(232, 0, 0x0D)},  // the drive says: destination full
    };
    for (const Case& c : cases) {
        Take(*changer_);
        EXPECT_EQ(ChangerDriver.DrvTransportMedium(c.source, c.destination), c.result)
            << c.source << " -> " << c.destination;
        if (c.result == 231 || c.result == 232) EXPECT_EQ(changer_->Count(0xA5), 0);
    }
    Take(*changer_);
    elements_[kSlot0 + 2] = Held{true};
    ASSERT_EQ(ChangerDriver.DrvTransportMedium(3, 10001), kErrOk);
    const FakeCommand* move = changer_->Last(0xA5);
    EXPECT_EQ(move->cdb, (std::vector<uint8_t>{0xA5, 0, 0, kTransport, 0x01, 0x02, 0, kUnit0 + 1, 0, 0, 0, 0}));
    // The transport was looked at first, and the slot table follows the disc.
    EXPECT_EQ(changer_->log.front().cdb[0], 0xB8);
    EXPECT_EQ(changer_->log.front().cdb[1], 1);
    EXPECT_EQ(Slot(Caps(), 2), 10001);
}

TEST_F(ChangerDriverTest, ATransportHoldingADiscIsClearedFirst) {
    ASSERT_EQ(Open(), kErrOk);
    struct Case {
        Held transport;
        bool slotsFull;
        uint16_t putBack;  // 0: nothing moved back
        EngineError result;
    } cases[] = {
        {Held{true, true, kSlot0 + 8}, false, kSlot0 + 8, kErrOk},  // back to its slot
        {Held{true, false, 0}, false, kSlot0 + 5, kErrOk},          // the first empty slot
        {Held{true, true, kMail}, false, kSlot0 + 5, kErrOk},       // from no slot or unit
        {Held{true, false, 0}, true, 0, 230},                       // no empty slot
    };
    for (const Case& c : cases) {
        ResetElements();
        if (c.slotsFull)
            for (uint16_t s = 0; s < 10; ++s) elements_[kSlot0 + s] = Held{true};
        elements_[kTransport] = c.transport;
        Take(*changer_);
        EXPECT_EQ(ChangerDriver.DrvPositionToElement(4), c.result);
        std::vector<FakeCommand> moves;
        for (const FakeCommand& f : changer_->log)
            if (f.cdb[0] == 0xA5) moves.push_back(f);
        if (!c.putBack) {
            EXPECT_TRUE(moves.empty());
            EXPECT_EQ(changer_->Count(0x2B), 0);
            continue;
        }
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].cdb[5], kTransport);
        EXPECT_EQ(moves[0].cdb[6] << 8 | moves[0].cdb[7], c.putBack);
        EXPECT_EQ(changer_->Last(0x2B)->cdb, (std::vector<uint8_t>{0x2B, 0, 0, kTransport, 0x01, 0x03, 0, 0, 0, 0}));
    }
}

TEST_F(ChangerDriverTest, ScanStorageElements) {
    ASSERT_EQ(Open(), kErrOk);
    EXPECT_EQ(ChangerDriver.DrvScanStorageElements(5, 4), 231u);
    EXPECT_EQ(ChangerDriver.DrvScanStorageElements(0, 4), 231u);
    EXPECT_EQ(ChangerDriver.DrvScanStorageElements(2, 11), 232u);
    Take(*changer_);
    ASSERT_EQ(ChangerDriver.DrvScanStorageElements(2, 9), kErrOk);
    const FakeCommand* select = changer_->Last(0x15);
    ASSERT_TRUE(select);
    EXPECT_EQ(select->dataOut, (std::vector<uint8_t>{0, 0, 0, 0, 0x20, 4, 0x01, 0x01, 0x01, 0x08}));
    EXPECT_EQ(changer_->Count(0x07), 1);
}

TEST_F(ChangerDriverTest, SenseMap) {
    ASSERT_EQ(Open(), kErrOk);
    ScsiRequest& r = g_changerRequest;
    struct Case {
        uint16_t status;
        uint8_t asc, ascq;
        EngineError result;
    } cases[] = {
        {kTsOk, 0, 0, 0},
        {kTsCheckCondition, 0x3A, 0x00, 0},  // no medium: success
        {kTsCheckCondition, 0x04, 0x02, MakeEngineError(231, 0, 0x02)},
        {kTsCheckCondition, 0x53, 0x85, MakeEngineError(231, 0, 0x85)},
        {kTsCheckCondition, 0x04, 0x03, MakeEngineError(146, 0, 0x03)},
        {kTsCheckCondition, 0x15, 0x01, MakeEngineError(233, 0, 0x01)},
        {kTsCheckCondition, 0x26, 0x00, 221},
        {kTsCheckCondition, 0x21, 0x80, MakeEngineError(230, 0, 0x80)},
        {kTsCheckCondition, 0x25, 0x00, 224},
        {kTsCheckCondition, 0x53, 0x83, MakeEngineError(234, 0, 0x83)},
        {kTsCheckCondition, 0x29, 0x00, 147},
        {kTsCheckCondition, 0x3B, 0x0D, MakeEngineError(232, 0, 0x0D)},
        {kTsCheckCondition, 0x40, 0x00, 144},
        {kTsCheckCondition, 0x47, 0x00, 223},
        {kTsCheckCondition, 0x53, 0x80, MakeEngineError(207, 0, 0x80)},
        {kTsCheckCondition, 0x53, 0x82, MakeEngineError(235, 0, 0x82)},
        {kTsCheckCondition, 0x3A, 0x01, MakeEngineError(244, 0, 0x01)},  // only 3A/00 is no medium
        {kTsCheckCondition, 0xAD, 0x00, 244},
        {7, 0, 0, 7 * 256 + 220},
    };
    for (const Case& c : cases) {
        r.status = c.status;
        r.sense[12] = c.asc;
        r.sense[13] = c.ascq;
        EXPECT_EQ(ChangerDriver.DrvMapStatus(&r), c.result) << std::hex << int(c.asc) << "/" << int(c.ascq);
    }
}

// A unit's request, the one the writer thread maps after each write, goes
// to the unit's own driver: a Philips under-run (AD) is 175 with its ASC,
// where the changer's map would answer 244.
TEST_F(ChangerDriverTest, AUnitsRequestsAreMappedByTheUnitsDriver) {
    ASSERT_EQ(Open(), kErrOk);
    for (ScsiRequest* r : {&g_drvSession.command, &g_changerRequest}) {
        r->status = kTsCheckCondition;
        r->sense[12] = 0xAD;
        r->sense[13] = 0;
    }
    EXPECT_EQ(ChangerDriver.DrvMapStatus(&g_drvSession.command), MakeEngineError(175, 0, 0xAD));
    EXPECT_EQ(ChangerDriver.DrvMapStatus(&g_changerRequest), 244u);
}

TEST_F(ChangerDriverTest, WithoutUnitsTheChangerAnswersAlone) {
    ASSERT_EQ(Open(0), kErrOk);
    EXPECT_EQ(At<int32_t>(Caps(), 2496), 0);
    uint32_t index = 0;
    EXPECT_EQ(ChangerDriver.DrvSelectRecorder(1, &index, 10000), kErrOk);
    Take(*changer_);
    changer_->FailNext(0x00, FakeReply::Check(2, 0x3A));
    EXPECT_EQ(ChangerDriver.DrvTestUnitReady(), kErrOk);  // on the changer itself: no medium is fine
    EXPECT_EQ(changer_->Count(0x00), 1);
    DiscInfo info{};
    EXPECT_EQ(ChangerDriver.DrvDiscInfo(&info), kErrNoDriver);
}

}  // namespace
