// The emulated changer against the medium-changer command set of SCSI-2 and
// SMC: its answers are read here byte by byte from the standard's layouts,
// not through the header the changer writes them with, and its moves change
// what its Philips units see.
#include <gtest/gtest.h>

#include "platform/hblx/bus_setup.h"
#include "platform/hblx/device_factory.h"
#include "tests/platform/hblx/emu/recorder_test_util.h"

namespace hblx::testing {
namespace {

constexpr uint16_t kTransport = 0x0000, kMailSlot = 0x0001, kUnit1 = 0x0010, kSlot1 = 0x0100;

Result<std::vector<PlacedDevice>> MakeFromKeys(Keys keys, uint8_t lun = 0) {
    DeviceSpec s;
    s.origin = "test.conf";
    s.line = 4;
    s.type = "changer";
    s.address = {0, 2, lun};
    s.keys = std::move(keys);
    return MakeDevices(s);
}

// One element descriptor as SMC lays it out (12 bytes, no volume tags).
struct Element {
    uint8_t type;
    uint16_t address;
    bool full;
    bool sourceValid;
    uint16_t source;
    uint8_t flags6, target;
};

// Every descriptor of a READ ELEMENT STATUS answer, checking the header's
// and each page's byte counts on the way.
std::vector<Element> Elements(const std::vector<uint8_t>& d) {
    std::vector<Element> out;
    EXPECT_GE(d.size(), 8u);
    if (d.size() < 8) return out;
    const size_t reportBytes = size_t(d[5]) << 16 | size_t(d[6]) << 8 | d[7];
    EXPECT_EQ(reportBytes, d.size() - 8) << "byte count of report available";
    size_t at = 8;
    while (at + 8 <= d.size()) {
        const uint8_t type = d[at];
        const size_t length = size_t(d[at + 2]) << 8 | d[at + 3];
        const size_t bytes = size_t(d[at + 5]) << 16 | size_t(d[at + 6]) << 8 | d[at + 7];
        EXPECT_EQ(d[at + 1], 0) << "no volume tags";
        EXPECT_EQ(length, 12u);
        EXPECT_EQ(bytes % 12, 0u);
        at += 8;
        for (size_t end = at + bytes; at + 12 <= end && at + 12 <= d.size(); at += 12)
            out.push_back({type, uint16_t(d[at] << 8 | d[at + 1]), bool(d[at + 2] & 1), bool(d[at + 9] & 0x80),
                           uint16_t(d[at + 10] << 8 | d[at + 11]), d[at + 6], d[at + 7]});
    }
    EXPECT_EQ(at, d.size());
    return out;
}

class ChangerEmu : public ::testing::Test {
protected:
    void Make(Keys keys = {{"units", "2"}}) {
        auto made = MakeFromKeys(std::move(keys));
        ASSERT_TRUE(made) << made.error();
        devices_ = std::move(made.value());
    }
    EmuDevice& changer() { return *devices_.at(0).device; }
    EmuDevice& unit(size_t i) { return *devices_.at(1 + i).device; }
    Answer Status(uint8_t type, uint16_t start = 0, uint16_t count = 0xFFFF, uint32_t allocation = 32768) {
        return Send(changer(),
                    {0xB8, type, uint8_t(start >> 8), uint8_t(start), uint8_t(count >> 8), uint8_t(count), 0,
                     uint8_t(allocation >> 16), uint8_t(allocation >> 8), uint8_t(allocation), 0, 0},
                    allocation);
    }
    Answer Move(uint16_t from, uint16_t to, uint16_t transport = kTransport) {
        return Send(changer(), {0xA5, 0, uint8_t(transport >> 8), uint8_t(transport), uint8_t(from >> 8),
                                uint8_t(from), uint8_t(to >> 8), uint8_t(to), 0, 0, 0, 0});
    }
    std::optional<Element> Find(uint16_t address) {
        for (const Element& e : Elements(Status(0).data))
            if (e.address == address) return e;
        return std::nullopt;
    }
    std::vector<PlacedDevice> devices_;
};

TEST_F(ChangerEmu, IdentitiesAndUnitsOnTheNextLuns) {
    Make({{"units", "3"}});
    ASSERT_EQ(devices_.size(), 4u);
    for (size_t i = 0; i < devices_.size(); ++i) EXPECT_EQ(devices_[i].address, (DeviceAddress{0, 2, uint8_t(i)}));
    Answer a = Send(changer(), {0x12, 0, 0, 0, 36, 0}, 36);
    ASSERT_TRUE(a.good());
    EXPECT_EQ(a.data[0], 8);  // medium changer
    EXPECT_EQ(std::string(a.data.begin() + 16, a.data.begin() + 32), "CHANGR DRM-5004X");
    a = Send(unit(2), {0x12, 0, 0, 0, 36, 0}, 36);
    EXPECT_EQ(a.data[0], 5);
    EXPECT_EQ(std::string(a.data.begin() + 16, a.data.begin() + 32), "CD-WO DR-R504X  ");
}

TEST_F(ChangerEmu, ElementAddressAssignmentPage) {
    Make();
    const Answer a = Send(changer(), {0x1A, 0x08, 0x1D, 0, 24, 0}, 24);
    ASSERT_TRUE(a.good());
    const std::vector<uint8_t> want = {
        23, 0, 0, 0,     // mode data length, medium type, device-specific, no block descriptors
        0x1D, 18,        // page code, page length
        0x00, 0x00, 0, 1,  // medium transport: first address, number
        0x01, 0x00, 0, 10, // storage
        0x00, 0x01, 0, 1,  // import/export
        0x00, 0x10, 0, 2,  // data transfer
        0, 0,              // reserved
    };
    EXPECT_EQ(a.data, want);
    EXPECT_EQ(Send(changer(), {0x1A, 0, 0x3E, 0, 24, 0}, 24).sense(), sense::kInvalidFieldInCdb);
}

TEST_F(ChangerEmu, ElementStatusAtPowerOn) {
    Make();
    const Answer a = Status(0);
    ASSERT_TRUE(a.good());
    // Header: first address reported, number of elements available.
    EXPECT_EQ(a.data[0] << 8 | a.data[1], kTransport);
    EXPECT_EQ(a.data[2] << 8 | a.data[3], 1 + 1 + 2 + 10);
    const std::vector<Element> all = Elements(a.data);
    ASSERT_EQ(all.size(), 14u);
    // Pages in address order: transport, mail slot, units, slots.
    EXPECT_EQ(all[0].type, 1);
    EXPECT_EQ(all[1].type, 3);
    EXPECT_EQ(all[2].type, 4);
    EXPECT_EQ(all[4].type, 2);
    // The bus file's disc sits in the first unit, taken from slot 1.
    EXPECT_TRUE(all[2].full);
    EXPECT_TRUE(all[2].sourceValid);
    EXPECT_EQ(all[2].source, kSlot1);
    EXPECT_EQ(all[2].flags6, 0x30 | 1);  // IDValid, LUValid, LUN 1
    EXPECT_EQ(all[2].target, 2);
    EXPECT_FALSE(all[3].full);
    EXPECT_EQ(all[3].flags6, 0x30 | 2);
    for (int slot = 1; slot <= 10; ++slot) {
        const Element& e = all[size_t(3 + slot)];
        EXPECT_EQ(e.address, kSlot1 + slot - 1);
        EXPECT_EQ(e.full, slot >= 2 && slot <= 5) << "slot " << slot;
    }
    EXPECT_FALSE(all[0].full);
    EXPECT_FALSE(all[1].full);
}

TEST_F(ChangerEmu, ElementStatusSelectionAndAllocation) {
    Make();
    struct Case {
        uint8_t type;
        uint16_t start, count;
        std::vector<uint16_t> addresses;
    } cases[] = {
        {2, 0, 0xFFFF, {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109}},
        {2, 0x107, 0xFFFF, {0x107, 0x108, 0x109}},
        {2, 0x100, 2, {0x100, 0x101}},
        {4, 0, 0xFFFF, {0x10, 0x11}},
        {1, 0, 0xFFFF, {0x0}},
        {0, 0x11, 3, {0x11, 0x100, 0x101}},
        {4, 0x12, 0xFFFF, {}},
    };
    for (const Case& c : cases) {
        const Answer a = Status(c.type, c.start, c.count);
        ASSERT_TRUE(a.good());
        std::vector<uint16_t> got;
        for (const Element& e : Elements(a.data)) got.push_back(e.address);
        EXPECT_EQ(got, c.addresses) << "type " << int(c.type) << " from " << c.start;
    }
    // A short allocation cuts the answer; the header still tells it whole.
    const Answer cut = Status(0, 0, 0xFFFF, 16);
    ASSERT_EQ(cut.data.size(), 16u);
    EXPECT_EQ(size_t(cut.data[5]) << 16 | size_t(cut.data[6]) << 8 | cut.data[7], 4 * 8 + 14 * 12u);
    EXPECT_EQ(Status(5).sense(), sense::kInvalidFieldInCdb);
    EXPECT_EQ(Status(0x12).sense(), sense::kInvalidFieldInCdb);  // volume tags are not kept
}

TEST_F(ChangerEmu, MovesRefusedAsTheStandardSays) {
    Make();
    struct Case {
        uint16_t from, to;
        SenseCode sense;
    } cases[] = {
        {0x105, 0x106, {0x05, 0x3B, 0x0E}},     // slot 6 is empty: source element empty
        {0x101, 0x102, {0x05, 0x3B, 0x0D}},     // slot 3 holds a disc: destination full
        {0x101, kUnit1, {0x05, 0x3B, 0x0D}},    // the first unit holds the bus file's disc
        {0x10A, 0x100, {0x05, 0x21, 0x01}},     // no eleventh slot: invalid element address
        {0x101, kTransport, {0x05, 0x21, 0x01}}, // the transport is no destination
        {0x101, 0x0200, {0x05, 0x21, 0x01}},
    };
    for (const Case& c : cases) EXPECT_EQ(Move(c.from, c.to).sense(), c.sense) << c.from << " -> " << c.to;
    EXPECT_EQ(Move(0x101, 0x100, 0x0005).sense(), (SenseCode{0x05, 0x21, 0x01}));  // not a transport
    // Slot 2 to slot 1, then back with the default transport address 0.
    ASSERT_TRUE(Move(0x101, 0x100).good());
    EXPECT_TRUE(Find(0x100)->full);
    EXPECT_FALSE(Find(0x101)->full);
    EXPECT_EQ(Find(0x100)->source, 0x101);
    ASSERT_TRUE(Move(0x100, kMailSlot).good());
    EXPECT_TRUE(Find(kMailSlot)->full);
    EXPECT_FALSE(Find(0x100)->full);
}

TEST_F(ChangerEmu, DiscsMovedInAndOutChangeWhatTheUnitsSee) {
    Make();
    ASSERT_TRUE(Send(unit(0), {0, 0, 0, 0, 0, 0}).good());
    EXPECT_EQ(Send(unit(1), {0, 0, 0, 0, 0, 0}).sense(), (SenseCode{0x02, 0x3A, 0x00}));
    // The first unit's disc goes to the second: out of one, into the other.
    ASSERT_TRUE(Move(kUnit1, kUnit1 + 1).good());
    EXPECT_EQ(Send(unit(0), {0, 0, 0, 0, 0, 0}).sense(), (SenseCode{0x02, 0x3A, 0x00}));
    EXPECT_EQ(Send(unit(1), {0, 0, 0, 0, 0, 0}).sense(), sense::kMediumChanged);
    EXPECT_TRUE(Send(unit(1), {0, 0, 0, 0, 0, 0}).good());
    // It still knows the slot it came from.
    const std::optional<Element> second = Find(kUnit1 + 1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->full && second->sourceValid);
    EXPECT_EQ(second->source, kSlot1);
    EXPECT_FALSE(Find(kUnit1)->full);

    // A unit that prevents removal keeps its disc.
    ASSERT_TRUE(Send(unit(1), {0x1E, 0, 0, 0, 1, 0}).good());
    EXPECT_EQ(Move(kUnit1 + 1, kSlot1).sense(), (SenseCode{0x05, 0x53, 0x02}));
    ASSERT_TRUE(Send(unit(1), {0x1E, 0, 0, 0, 0, 0}).good());
    ASSERT_TRUE(Move(kUnit1 + 1, kSlot1).good());
    EXPECT_TRUE(Find(kSlot1)->full);
    // An eject on a unit opens its tray with the disc on it, for the transport.
    ASSERT_TRUE(Move(0x101, kUnit1).good());
    Send(unit(0), {0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(Send(unit(0), {0x1B, 0, 0, 0, 2, 0}).good());
    EXPECT_TRUE(Find(kUnit1)->full);
    ASSERT_TRUE(Move(kUnit1, 0x101).good());
    EXPECT_TRUE(Find(0x101)->full);
}

TEST_F(ChangerEmu, PositionScanRangeAndInitialize) {
    Make();
    EXPECT_TRUE(Send(changer(), {0x2B, 0, 0, 0, 0x01, 0x03, 0, 0, 0, 0}).good());
    EXPECT_EQ(Send(changer(), {0x2B, 0, 0, 0, 0x03, 0x00, 0, 0, 0, 0}).sense(), (SenseCode{0x05, 0x21, 0x01}));
    const std::vector<uint8_t> range = {0, 0, 0, 0, 0x20, 4, 0x01, 0x02, 0x01, 0x05};
    ASSERT_TRUE(Send(changer(), {0x15, 0x10, 0, 0, 10, 0}, 0, range).good());
    const Answer page = Send(changer(), {0x1A, 0x08, 0x20, 0, 10, 0}, 10);
    EXPECT_EQ(std::vector<uint8_t>(page.data.begin() + 4, page.data.end()),
              (std::vector<uint8_t>{0x20, 4, 0x01, 0x02, 0x01, 0x05}));
    std::vector<uint8_t> bad = range;
    bad[9] = 0x0A;  // beyond the last slot
    EXPECT_EQ(Send(changer(), {0x15, 0x10, 0, 0, 10, 0}, 0, bad).sense(), (SenseCode{0x05, 0x26, 0x00}));
    EXPECT_TRUE(Send(changer(), {0x07, 0, 0, 0, 0, 0}).good());
}

TEST(ChangerKeys, UnitsAndAddresses) {
    struct Case {
        Keys keys;
        uint8_t lun;
        const char* error;  // empty: made
        size_t devices;
    } cases[] = {
        {{}, 0, "", 2},
        {{{"units", "4"}}, 0, "", 5},
        {{{"units", "4"}}, 3, "", 5},
        {{{"units", "4"}}, 4, "test.conf:4: changer: units: the units take the LUNs", 0},
        {{{"units", "0"}}, 0, "test.conf:4: changer: units: a number from 1 to 4", 0},
        {{{"units", "5"}}, 0, "units: a number from 1 to 4", 0},
        {{{"medium", ""}}, 0, "", 2},
        {{{"medium", "nosuch.iso"}}, 0, "test.conf:4: changer:", 0},
    };
    for (const Case& c : cases) {
        auto made = MakeFromKeys(c.keys, c.lun);
        if (*c.error) {
            ASSERT_FALSE(made);
            EXPECT_NE(made.error().find(c.error), std::string::npos) << made.error();
            continue;
        }
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made.value().size(), c.devices);
        EXPECT_EQ(made.value().back().address.lun, c.lun + c.devices - 1);
    }
    // No disc: the first unit is empty and so is slot 1.
    auto empty = MakeFromKeys({{"medium", ""}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(Send(*empty.value()[1].device, {0, 0, 0, 0, 0, 0}).sense(), (SenseCode{0x02, 0x3A, 0x00}));
}

// Through a whole bus file: the changer's units take the LUNs after it, and
// a device already there is a fault of the changer's section.
TEST(ChangerKeys, InABusFile) {
    const std::string changer = "[device]\ntarget = 2\ntype = changer\nunits = 2\nmedium =\n";
    auto config = ParseBusConfig(changer, "bus.conf");
    ASSERT_TRUE(config) << config.error();
    auto bus = BuildBus(config.value());
    ASSERT_TRUE(bus) << bus.error();
    for (uint8_t lun = 0; lun < 4; ++lun) EXPECT_EQ(bus.value()->Has({0, 2, lun}), lun < 3) << int(lun);
    config = ParseBusConfig("[device]\ntarget = 2\nlun = 2\ntype = disk\n\n" + changer, "bus.conf");
    ASSERT_TRUE(config) << config.error();
    bus = BuildBus(config.value());
    ASSERT_FALSE(bus);
    EXPECT_EQ(bus.error(), "bus.conf:6: changer: the address is taken");
    config = ParseBusConfig("[device]\ntarget = 2\ntype = changer\nfamily = philips\n", "bus.conf");
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find("bus.conf:4"), std::string::npos) << config.error();
}

}  // namespace
}  // namespace hblx::testing
