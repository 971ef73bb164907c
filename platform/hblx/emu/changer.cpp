/*
 * Emulates a medium changer and its recorder units as separate devices over one shared Shelf.
 * MakeChanger builds the shelf, loads its discs and returns the changer followed by a ChangerUnit
 * for each recorder. Both kinds of device hold the shelf's lock for a whole command, so a move and
 * a recorder command cannot overlap. Changer decodes a command in Execute; Move checks both ends,
 * then passes the disc through Take and Put together with the slot it came from. Element addresses
 * become vector indexes by subtracting the first address of their range.
 */
#include "platform/hblx/emu/changer.h"

#include <mutex>
#include <optional>
#include <string>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_philips.h"
#include "platform/hblx/emu/recorder_setup.h"
#include "platform/hblx/emu/scsi_opcodes.h"

namespace hblx {
namespace {

namespace es = element_status;

constexpr uint8_t kReadElementStatus = 0xB8;
constexpr uint8_t kMoveMedium = 0xA5;
constexpr uint8_t kPositionToElement = 0x2B;
constexpr uint8_t kInitializeElementStatus = 0x07;
constexpr uint8_t kScanRangePage = 0x20;
constexpr size_t kBlankSlots = 4;  // slots 2-5

constexpr SenseCode kInvalidElement{0x05, 0x21, 0x01};
constexpr SenseCode kSourceEmpty{0x05, 0x3B, 0x0E};
constexpr SenseCode kDestinationFull{0x05, 0x3B, 0x0D};
constexpr SenseCode kRemovalPrevented{0x05, 0x53, 0x02};
constexpr SenseCode kInvalidFieldInList{0x05, 0x26, 0x00};

struct Disc {
    Medium medium;
    std::string savePath;
};

// Everything the changer and its units share.
struct Shelf {
    // Taken by Execute of both device classes. The changer's private methods run with it held and
    // must not lock again, as std::mutex is not recursive.
    std::mutex lock;
    es::Assignment elements;
    std::vector<std::optional<Disc>> slots;
    std::optional<Disc> mailSlot;
    // units, unitAddresses and unitSource grow together, so one index serves all three.
    std::vector<std::unique_ptr<PhilipsRecorder>> units;
    std::vector<DeviceAddress> unitAddresses;
    std::vector<std::optional<uint16_t>> unitSource;  // the slot a unit's disc came from
    // An entry is left as it was when its slot is emptied, so it has meaning only while the slot
    // is full.
    std::vector<std::optional<uint16_t>> slotSource;  // the slot a slot's disc came from
    std::optional<uint16_t> mailSource;
    // Storage element addresses, both ends included. MODE SELECT sets them and MODE SENSE reports
    // them; Move does not consult them.
    uint16_t scanFirst = 0, scanLast = 0;
};

// A unit is one of the changer's Philips recorders, run under the shelf's lock.
class ChangerUnit final : public EmuDevice {
public:
    ChangerUnit(std::shared_ptr<Shelf> shelf, size_t index) : shelf_(std::move(shelf)), index_(index) {}
    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override {
        // Held while the recorder works, so the disc stays in place until the command returns; in
        // turn the changer waits for it.
        std::lock_guard hold(shelf_->lock);
        return shelf_->units[index_]->Execute(cmd, cancel);
    }

private:
    std::shared_ptr<Shelf> shelf_;
    size_t index_;
};

class Changer final : public EmuDevice {
public:
    Changer(std::shared_ptr<Shelf> shelf, InquiryIdentity id) : shelf_(std::move(shelf)), id_(std::move(id)) {}
    EmuResult Execute(const EmuCommand& cmd, const CancelSignal&) override;

private:
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    EmuResult ReadElementStatus(const EmuCommand& cmd);
    EmuResult Move(uint16_t transport, uint16_t source, uint16_t destination);
    bool IsElement(uint16_t address) const;
    es::Descriptor Describe(uint8_t type, uint16_t address) const;
    bool Full(uint16_t address) const;
    std::optional<Disc> Take(uint16_t address, std::optional<uint16_t>* source);
    void Put(uint16_t address, Disc disc, std::optional<uint16_t> source);

    std::shared_ptr<Shelf> shelf_;
    InquiryIdentity id_;
    UnitState unit_;
};

bool Changer::IsElement(uint16_t a) const {
    const es::Assignment& e = shelf_->elements;
    return e.transport.Holds(a) || e.storage.Holds(a) || e.importExport.Holds(a) || e.dataTransfer.Holds(a);
}

// Slots and mail slot are looked up on the shelf, while for a unit the recorder's core is asked.
// Address 0x0103 is index 3 of the slots, that is slot 4. An address outside the ranges also gives
// false, so Move checks IsElement first.
bool Changer::Full(uint16_t a) const {
    const es::Assignment& e = shelf_->elements;
    if (e.storage.Holds(a)) return shelf_->slots[a - e.storage.first].has_value();
    if (e.importExport.Holds(a)) return shelf_->mailSlot.has_value();
    if (e.dataTransfer.Holds(a)) return shelf_->units[a - e.dataTransfer.first]->core().holdsDisc();
    return false;  // the transport only holds a disc during a move
}

// The type must be the one whose range holds the address, since it selects the vector that the
// address indexes.
es::Descriptor Changer::Describe(uint8_t type, uint16_t a) const {
    const es::Assignment& e = shelf_->elements;
    es::Descriptor d;
    d.address = a;
    d.full = Full(a);
    std::optional<uint16_t> source;
    if (type == es::kStorage) source = shelf_->slotSource[a - e.storage.first];
    if (type == es::kImportExport) source = shelf_->mailSource;
    if (type == es::kDataTransfer) {
        const size_t i = a - e.dataTransfer.first;
        source = shelf_->unitSource[i];
        d.idValid = d.lunValid = true;
        d.target = shelf_->unitAddresses[i].target;
        d.lun = shelf_->unitAddresses[i].lun;
    }
    // The test for a full element hides the stale source an emptied slot keeps.
    if (d.full && source) {
        d.sourceValid = true;
        d.source = *source;
    }
    return d;
}

// Empties the element and hands over its disc and the slot noted with it; gives nothing when the
// element held none. Move asks beforehand whether a unit may give up its disc, as no such check is
// made here.
std::optional<Disc> Changer::Take(uint16_t a, std::optional<uint16_t>* source) {
    const es::Assignment& e = shelf_->elements;
    std::optional<Disc> out;
    if (e.storage.Holds(a)) {
        out = std::move(shelf_->slots[a - e.storage.first]);
        // Moving out of an optional leaves it engaged, so without the reset the slot would still
        // count as full.
        shelf_->slots[a - e.storage.first].reset();
        *source = shelf_->slotSource[a - e.storage.first];
    } else if (e.importExport.Holds(a)) {
        out = std::move(shelf_->mailSlot);
        shelf_->mailSlot.reset();
        *source = shelf_->mailSource;
    } else if (e.dataTransfer.Holds(a)) {
        const size_t i = a - e.dataTransfer.first;
        Disc disc;
        std::optional<Medium> m = shelf_->units[i]->core().TakeMedium(&disc.savePath);
        if (m) {
            disc.medium = std::move(*m);
            out = std::move(disc);
        }
        *source = shelf_->unitSource[i];
        shelf_->unitSource[i].reset();
    }
    return out;
}

// Overwrites what the element holds, so Move makes sure it is empty first. An address outside the
// three ranges would lose the disc.
void Changer::Put(uint16_t a, Disc disc, std::optional<uint16_t> source) {
    const es::Assignment& e = shelf_->elements;
    if (e.storage.Holds(a)) {
        shelf_->slots[a - e.storage.first] = std::move(disc);
        shelf_->slotSource[a - e.storage.first] = source;
    } else if (e.importExport.Holds(a)) {
        shelf_->mailSlot = std::move(disc);
        shelf_->mailSource = source;
    } else if (e.dataTransfer.Holds(a)) {
        const size_t i = a - e.dataTransfer.first;
        shelf_->units[i]->core().InsertMedium(std::move(disc.medium), std::move(disc.savePath));
        shelf_->unitSource[i] = source;
    }
}

EmuResult Changer::Execute(const EmuCommand& cmd, const CancelSignal&) {
    std::lock_guard hold(shelf_->lock);
    if (auto gate = unit_.Gate(cmd)) return *gate;
    const auto& c = cmd.cdb;
    switch (cmd.opcode()) {
    case op::kTestUnitReady: return EmuResult{};
    case op::kRequestSense: return unit_.AnswerRequestSense(cmd);
    case op::kInquiry: return AnswerInquiry(cmd, id_);
    case op::kModeSense6: return ModeSense(cmd);
    case op::kModeSelect6: return ModeSelect(cmd);
    // Accepted without effect: nothing is stored, and Move asks the unit itself whether its disc
    // can be taken.
    case op::kPreventAllow: return EmuResult{};
    case kInitializeElementStatus: return EmuResult{};  // it always knows what it holds
    case kReadElementStatus: return ReadElementStatus(cmd);
    case kMoveMedium: return Move(GetBE16(c, 2), GetBE16(c, 4), GetBE16(c, 6));
    // With one transport and no position kept, the command comes down to checking the destination
    // address.
    case kPositionToElement:
        if (GetU8(c, 8) & 0x01) return EmuResult::Check(sense::kInvalidFieldInCdb);  // no two-sided media
        if (!IsElement(GetBE16(c, 4))) return EmuResult::Check(kInvalidElement);
        return EmuResult{};
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

EmuResult Changer::ModeSense(const EmuCommand& cmd) {
    const uint8_t page = GetU8(cmd.cdb, 2) & 0x3F;
    const uint8_t control = GetU8(cmd.cdb, 2) >> 6;
    if (control == 1) return EmuResult::Check(sense::kInvalidFieldInCdb);  // nothing is changeable
    if (page == es::kAssignmentPage) {
        uint8_t d[es::kAssignmentAnswerSize];
        es::PutAssignment(d, shelf_->elements);
        return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
    }
    if (page == kScanRangePage) {
        // The first byte counts the nine bytes after it. With the range still covering all ten
        // slots, the page ends in 01 00 01 09.
        uint8_t d[10] = {9, 0, 0, 0, kScanRangePage, 4};
        es::PutBe16(d + 6, shelf_->scanFirst);
        es::PutBe16(d + 8, shelf_->scanLast);
        return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
    }
    return EmuResult::Check(sense::kInvalidFieldInCdb);
}

EmuResult Changer::ModeSelect(const EmuCommand& cmd) {
    const std::span<const uint8_t> list = cmd.dataOut;
    if (GetU8(cmd.cdb, 4) != list.size() || list.size() < 4) return EmuResult::Check(sense::kInvalidFieldInCdb);
    size_t at = 4 + GetU8(list, 3);  // past block descriptors, which a changer ignores
    while (at < list.size()) {
        // The first test proves the length byte is there before the second reads it.
        if (at + 2 > list.size() || at + 2 + GetU8(list, at + 1) > list.size())
            return EmuResult::Check(kInvalidFieldInList);
        const uint8_t page = GetU8(list, at) & 0x3F;
        const uint8_t length = GetU8(list, at + 1);
        if (page != kScanRangePage || length != 4) return EmuResult::Check(kInvalidFieldInList);
        const uint16_t first = GetBE16(list, at + 2), last = GetBE16(list, at + 4);
        const es::Range& s = shelf_->elements.storage;
        if (!s.Holds(first) || !s.Holds(last) || last < first) return EmuResult::Check(kInvalidFieldInList);
        shelf_->scanFirst = first;
        shelf_->scanLast = last;
        at += 2 + length;
    }
    return EmuResult{};
}

EmuResult Changer::ReadElementStatus(const EmuCommand& cmd) {
    const auto& c = cmd.cdb;
    if (GetU8(c, 1) & 0x10) return EmuResult::Check(sense::kInvalidFieldInCdb);  // no volume tags
    const uint8_t asked = GetU8(c, 1) & 0x0F;
    if (asked > es::kDataTransfer) return EmuResult::Check(sense::kInvalidFieldInCdb);
    const uint16_t start = GetBE16(c, 2);
    // Shared by all the element types asked for, not granted to each one.
    uint32_t room = GetBE16(c, 4);  // elements to report at most
    const uint32_t allocation = GetBE24(c, 7);

    const es::Assignment& e = shelf_->elements;
    struct Kind {
        uint8_t type;
        const es::Range* range;
    };
    // Pages in the order of their addresses.
    const Kind kinds[] = {{es::kMediumTransport, &e.transport},
                          {es::kImportExport, &e.importExport},
                          {es::kDataTransfer, &e.dataTransfer},
                          {es::kStorage, &e.storage}};
    // The header's space is set aside now and filled at the end, when count and size are known.
    std::vector<uint8_t> d(es::kHeaderSize, 0);
    uint32_t reported = 0;
    std::optional<uint16_t> firstReported;
    for (const Kind& k : kinds) {
        if (asked != es::kAllTypes && asked != k.type) continue;
        std::vector<uint8_t> page;
        // The 32-bit counter keeps the end of the range from wrapping. Starting at 0x0102 with
        // room for 3 reports slots 0x0102 to 0x0104; types whose range lies below the start add
        // nothing.
        for (uint32_t a = std::max<uint32_t>(k.range->first, start); a < uint32_t(k.range->first) + k.range->count; ++a) {
            if (reported == room) break;
            const size_t at = page.size();
            page.resize(at + es::kDescriptorSize);
            es::PutDescriptor(page.data() + at, Describe(k.type, uint16_t(a)));
            if (!firstReported) firstReported = uint16_t(a);
            ++reported;
        }
        if (page.empty()) continue;
        const size_t at = d.size();
        d.resize(at + es::kPageHeaderSize);
        es::PutPageHeader(d.data() + at, k.type, uint32_t(page.size()));
        d.insert(d.end(), page.begin(), page.end());
    }
    // The byte count is that of the full answer, even if the allocation length is shorter. With no
    // match the first address and the count are both 0.
    es::PutHeader(d.data(), firstReported.value_or(0), uint16_t(reported), uint32_t(d.size() - es::kHeaderSize));
    return AnswerData(cmd, d, allocation);
}

// The checks before Take change nothing, so a move they refuse leaves both elements as they were.
EmuResult Changer::Move(uint16_t transport, uint16_t source, uint16_t destination) {
    const es::Assignment& e = shelf_->elements;
    // A transport address of 0 picks the default transport (SMC).
    if (transport != 0 && !e.transport.Holds(transport)) return EmuResult::Check(kInvalidElement);
    if (!IsElement(source) || !IsElement(destination) || e.transport.Holds(source) || e.transport.Holds(destination))
        return EmuResult::Check(kInvalidElement);
    if (!Full(source)) return EmuResult::Check(kSourceEmpty);
    // Must come before the next check, which would find the element full of its own disc.
    if (source == destination) return EmuResult{};
    if (Full(destination)) return EmuResult::Check(kDestinationFull);
    if (e.dataTransfer.Holds(source) && !shelf_->units[source - e.dataTransfer.first]->core().CanTake())
        return EmuResult::Check(kRemovalPrevented);
    std::optional<uint16_t> from;
    std::optional<Disc> disc = Take(source, &from);
    if (!disc) return EmuResult::Check(kSourceEmpty);
    // A disc remembers the last slot it was moved from.
    const std::optional<uint16_t> home = e.storage.Holds(source) ? std::optional<uint16_t>(source) : from;
    Put(destination, std::move(*disc), home);
    return EmuResult{};
}

}  // namespace

// Returns the changer first, then its units in LUN order, all holding the same shelf, which lives
// until the last of them is gone.
Result<std::vector<PlacedDevice>> MakeChanger(const DeviceSpec& spec) {
    uint64_t units = 1;
    if (const std::string* v = spec.Find("units")) {
        auto n = ParseNumber(*v, 4);
        if (!n || n.value() == 0) return spec.Fault("units: a number from 1 to 4");
        units = n.value();
    }
    // A changer at LUN 3 may have four units, on 4 to 7; at LUN 4 it may have three.
    if (spec.address.lun + units > 7) return spec.Fault("units: the units take the LUNs after the changer's, up to 7");
    // The units are built from the model with code 1000, which the table must hold, as the pointer
    // is dereferenced below.
    const PhilipsModel* unitModel = nullptr;
    for (const PhilipsModel& m : PhilipsModels())
        if (m.code == 1000) unitModel = &m;

    auto shelf = std::make_shared<Shelf>();
    shelf->elements = kChangerElements(uint16_t(units));
    shelf->slots.resize(shelf->elements.storage.count);
    shelf->slotSource.resize(shelf->elements.storage.count);
    // Starts at index 1: slot 1 stays empty because its disc begins in the first unit.
    for (size_t s = 1; s <= kBlankSlots; ++s) shelf->slots[s] = Disc{RecorderCore::Blank(Medium::kDefaultCapacity), {}};
    shelf->scanFirst = shelf->elements.storage.first;
    shelf->scanLast = uint16_t(shelf->elements.storage.first + shelf->elements.storage.count - 1);

    std::vector<PlacedDevice> placed;
    InquiryIdentity unitId{5, true, std::string(unitModel->vendor), std::string(unitModel->product),
                           std::string(unitModel->revision)};
    for (uint64_t i = 0; i < units; ++i) {
        RecorderCore core(std::nullopt, {});
        if (i == 0) {
            // The bus file's disc, loaded first.
            auto first = RecorderCoreFromSpec(spec);
            if (!first) return Fail(first.error());
            core = std::move(first.value());
        }
        core.SetEjectKeepsDisc(true);
        // Read here because the core is moved into the recorder next.
        const bool loaded = core.disc() != nullptr;
        shelf->units.push_back(std::make_unique<PhilipsRecorder>(*unitModel, unitId, std::move(core)));
        // A disc loaded at the start reports slot 0x0100 as its source, as if it had been moved
        // from there. A unit without a disc has none.
        shelf->unitSource.push_back(loaded ? std::optional<uint16_t>(shelf->elements.storage.first) : std::nullopt);
        DeviceAddress a = spec.address;
        a.lun = uint8_t(a.lun + 1 + i);
        shelf->unitAddresses.push_back(a);
    }
    InquiryIdentity id{8, true, "PIONEER", "CHANGR DRM-5004X", "1.00"};
    placed.push_back({spec.address, std::make_unique<Changer>(shelf, std::move(id))});
    for (size_t i = 0; i < units; ++i)
        placed.push_back({shelf->unitAddresses[i], std::make_unique<ChangerUnit>(shelf, i)});
    return placed;
}

}  // namespace hblx
