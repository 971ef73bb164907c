// ChangerDriver: a CD changer with a medium transport, storage slots, an
// import/export element and up to four internal recorder units, each a SCSI
// device of its own driven by its family's driver. The changer device takes
// the element operations (select a unit, move a disc, position, scan the
// slots); every recorder operation goes to the driver of the current unit,
// which this driver opens and closes itself.
//
// Its DriveCaps: the unit identities from offset 0 (624 bytes each), then
// the changer's own fields (offsets below) and the slot table. Element
// status answers are read with element_status.h, the layout the emulated
// changer writes.
//
// Process-wide state, used by the engine caller's thread; during a
// recording the writer thread reaches the unit's driver through the
// forwarded slots 6 and 7.
#include <cstring>
#include <optional>

#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_scan.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"
#include "platform/hblx/element_status.h"

namespace {

namespace es = element_status;

// Offsets in the changer's DriveCaps.
constexpr size_t kUnitStride = sizeof(DriveIdentity);  // 624
constexpr int kMaxUnits = 4;
constexpr size_t kUnitElement = 600;  // in a unit's identity: its element when selected
constexpr size_t kUnitFamily = 604;   // in a unit's identity: its recorder table row
constexpr size_t kUnitCount = 2496;
constexpr size_t kZero2500 = 2500;
constexpr size_t kTrayLoads = 2504;
constexpr size_t kWriterBuffer = 2505;
constexpr size_t kDisplayName = 2509;
constexpr size_t kRevision = 2637;
constexpr size_t kRevisionSize = 7;  // the import/export count follows at 2644
constexpr size_t kImportExportCount = 2644;
constexpr size_t kFlag2656 = 2656;
constexpr size_t kCurrentUnit = 2657;
constexpr size_t kModel = 2661;
constexpr size_t kDataTransferCount = 2665;
constexpr size_t kHostAdapter = 2669;
constexpr size_t kTarget = 2673;
constexpr size_t kLun = 2677;
constexpr size_t kStorageCount = 2681;
constexpr size_t kFlag2685 = 2685;
constexpr size_t kSlotTable = 2686;
constexpr int kSlotTableSize = 1000;
static_assert(kRevision + kRevisionSize == kImportExportCount);
static_assert(kDisplayName + 128 == kRevision);
static_assert(kSlotTable + kSlotTableSize * 4 == sizeof(DriveCaps));
static_assert(kUnitStride * kMaxUnits == kUnitCount);

constexpr uint32_t kFirstUnitElement = 10000;
constexpr uint32_t kImportExportGiven1 = 11000;
constexpr uint32_t kImportExportGiven2 = 12000;
constexpr uint32_t kImportExportCounted = 13000;

constexpr EngineError kErrNoEmptySlot = 230;
constexpr EngineError kErrBadSource = 231;
constexpr EngineError kErrBadDestination = 232;

struct ChangerState {
    DriveCaps caps;
    bool capsRead = false;
    uint32_t currentUnit = 0;
    uint32_t currentElement = kFirstUnitElement;  // as callers number elements
    const DriverOps* unitOps = nullptr;           // the open unit's driver
    es::Assignment elements;
};
ChangerState g;

uint8_t* CapsAt(size_t offset) { return reinterpret_cast<uint8_t*>(&g.caps) + offset; }
void PutI32(size_t offset, int32_t v) { std::memcpy(CapsAt(offset), &v, sizeof v); }
int32_t GetI32(size_t offset) {
    int32_t v;
    std::memcpy(&v, CapsAt(offset), sizeof v);
    return v;
}
DriveIdentity* Unit(uint32_t index) { return reinterpret_cast<DriveIdentity*>(CapsAt(index * kUnitStride)); }
bool IsChanger() { return GetI32(kModel) == int32_t(kModelChanger); }

// The changer's sense map: the ASCQ, not the ASC, goes to bits 16-23.
constexpr DrvSenseRow kSense[] = {
    DrvSensePair(0x04, 0x02, 231), DrvSensePair(0x3B, 0x0E, 231), DrvSensePair(0x53, 0x84, 231),
    DrvSensePair(0x53, 0x85, 231), DrvSensePair(0x04, 0x03, 146), DrvSensePair(0x15, 0x01, 233),
    DrvSensePair(0x20, 0x00, 221), DrvSensePair(0x24, 0x00, 221), DrvSensePair(0x26, 0x00, 221),
    DrvSensePair(0x21, 0x01, 230), DrvSensePair(0x21, 0x80, 230), DrvSensePair(0x3B, 0x80, 230),
    DrvSensePair(0x25, 0x00, 224), DrvSensePair(0x28, 0x01, 234), DrvSensePair(0x48, 0x00, 234),
    DrvSensePair(0x49, 0x00, 234), DrvSensePair(0x53, 0x83, 234), DrvSensePair(0x29, 0x00, 147),
    DrvSensePair(0x3A, 0x00, 0),   DrvSensePair(0x3B, 0x0D, 232), DrvSensePair(0x40, 0x00, 144),
    DrvSensePair(0x47, 0x00, 223), DrvSensePair(0x53, 0x80, 207), DrvSensePair(0x53, 0x81, 235),
    DrvSensePair(0x53, 0x82, 235),
};

EngineError ChangerSenseMap(ScsiRequest* request) {
    const uint16_t status = ScsiLoadStatus(request);
    if (status == kTsOk) return kErrOk;
    if (status != kTsCheckCondition) return MakeEngineError(kErrScsi, status);
    const uint8_t ascq = request->sense[13];
    const uint8_t code = DrvSenseTableCode(request->sense[12], ascq, kSense, std::size(kSense), kErrUnexpected);
    if (code == 0) return kErrOk;
    return MakeEngineError(code, 0, ascq);
}

ScsiRequest* Request() { return &g_changerRequest; }
EngineError Send() { return DrvExecute(Request(), ChangerSenseMap); }

// A caller's element number as a changer address; none when invalid.
std::optional<uint16_t> ElementAddress(uint32_t n) {
    const es::Assignment& e = g.elements;
    if (n >= 1 && n <= e.storage.count) return uint16_t(e.storage.first + n - 1);
    if (n >= kFirstUnitElement && n - kFirstUnitElement < e.dataTransfer.count)
        return uint16_t(e.dataTransfer.first + (n - kFirstUnitElement));
    for (uint32_t given : {kImportExportGiven1, kImportExportGiven2})
        if (n >= given && n - given < e.importExport.count) return uint16_t(n);
    if (n >= kImportExportCounted && n - kImportExportCounted < e.importExport.count)
        return uint16_t(e.importExport.first + (n - kImportExportCounted));
    return std::nullopt;
}

// READ ELEMENT STATUS of one element type into the request's buffer.
EngineError ReadElementStatus(uint8_t type) {
    ScsiRequest* r = Request();
    std::memset(r->buffer, 0, kDrvChangerBufferSize);
    uint8_t* cdb = DrvBeginCommand(r, 0xB8, 12, kDrvChangerBufferSize, kScsiDataIn);  // READ ELEMENT STATUS
    cdb[1] = type;                                      // element type code, no volume tags
    cdb[2] = 0;                                         // 2-3: starting element 0
    cdb[3] = 0;
    cdb[4] = 0xFF;                                      // 4-5: number of elements
    cdb[5] = 0xFF;
    es::PutBe24(cdb + 7, kDrvChangerBufferSize);        // 7-9: allocation length
    return Send();
}

// The slot table, cleared and filled from the storage and data transfer
// elements. Only descriptors within the answer's own byte counts and the
// request's buffer are read, and only the first 1,000 slots are kept.
EngineError ReadSlotTable() {
    int32_t table[kSlotTableSize] = {};
    const es::Assignment& e = g.elements;
    auto slotOf = [&](uint32_t address) -> std::optional<uint32_t> {
        if (!e.storage.Holds(address)) return std::nullopt;
        const uint32_t j = address - e.storage.first;
        if (j >= uint32_t(kSlotTableSize)) return std::nullopt;
        return j;
    };
    EngineError error = ReadElementStatus(es::kStorage);
    if (error != kErrOk) return error;
    es::Walk(Request()->buffer, kDrvChangerBufferSize, [&](uint8_t type, const es::Descriptor& d) {
        if (type != es::kStorage || !d.full) return;
        if (auto j = slotOf(d.address)) table[*j] = int32_t(*j + 1);
    });
    if ((error = ReadElementStatus(es::kDataTransfer)) != kErrOk) return error;
    es::Walk(Request()->buffer, kDrvChangerBufferSize, [&](uint8_t type, const es::Descriptor& d) {
        if (type != es::kDataTransfer || !d.full || !d.sourceValid || !e.dataTransfer.Holds(d.address)) return;
        if (auto j = slotOf(d.source)) table[*j] = int32_t(kFirstUnitElement + (d.address - e.dataTransfer.first));
    });
    std::memcpy(CapsAt(kSlotTable), table, sizeof table);
    return kErrOk;
}

EngineError MoveMedium(uint16_t source, uint16_t destination) {
    uint8_t* cdb = DrvBeginCommand(Request(), 0xA5, 12, 0, kScsiNoData);  // MOVE MEDIUM
    es::PutBe16(cdb + 2, g.elements.transport.first);                     // 2-3: transport element
    es::PutBe16(cdb + 4, source);                                         // 4-5: source
    es::PutBe16(cdb + 6, destination);                                    // 6-7: destination
    return Send();
}

// A disc left in the transport goes back where it came from, or to the
// first empty slot.
EngineError ClearTransport() {
    EngineError error = ReadElementStatus(es::kMediumTransport);
    if (error != kErrOk) return error;
    std::optional<es::Descriptor> held;
    es::Walk(Request()->buffer, kDrvChangerBufferSize, [&](uint8_t type, const es::Descriptor& d) {
        if (type == es::kMediumTransport && d.full && !held) held = d;
    });
    if (!held) return kErrOk;
    const es::Assignment& e = g.elements;
    uint16_t to = held->source;
    if (!held->sourceValid || !(e.storage.Holds(to) || e.dataTransfer.Holds(to))) {
        if ((error = ReadSlotTable()) != kErrOk) return error;
        int32_t table[kSlotTableSize];
        std::memcpy(table, CapsAt(kSlotTable), sizeof table);
        const uint32_t slots = std::min<uint32_t>(e.storage.count, kSlotTableSize);
        uint32_t j = 0;
        while (j < slots && table[j] != 0) ++j;
        if (j == slots) return kErrNoEmptySlot;
        to = uint16_t(e.storage.first + j);
    }
    return MoveMedium(held->address, to);
}

// An identity that holds only the address a request is sent to.
DriveIdentity At(const ScsiRequest& request) {
    DriveIdentity id;
    std::memset(&id, 0, sizeof id);
    id.hostAdapter = request.hostAdapter;
    id.target = request.target;
    id.lun = request.lun;
    return id;
}

void CloseUnit() {
    if (g.unitOps) g.unitOps->DrvClose();
    g.unitOps = nullptr;
}

// The units: devices whose product is the changer's internal unit, each
// opened once for its identity and closed again.
EngineError FindUnits() {
    int32_t units = 0;
    const EngineError error = DrvScanBuses(100, [&](ScsiRequest* request, const uint8_t* inquiry) {
        if (units >= kMaxUnits) return DrvScanNext::kNextTarget;
        int32_t row = 0;
        const RecorderTableEntry* entry = DrvFindRecorder(reinterpret_cast<const char*>(inquiry + 16), &row);
        if (!entry || entry->modelCode != kModelHiddenFrom || !entry->driver) return DrvScanNext::kNextLun;
        const DriveIdentity opened = At(*request);
        DriveCaps scratch;
        if (!DrvIdentityFromInquiry(&scratch, opened, inquiry, entry->driver)) return DrvScanNext::kNextLun;
        DriveIdentity id = scratch.identity;
        const DriverOps* ops = entry->driver;
        if (ops->DrvOpen(&id) != kErrOk) return DrvScanNext::kNextLun;
        std::memset(&scratch, 0, sizeof scratch);
        const EngineError read = ops->DrvGetCapabilities(&scratch);
        ops->DrvClose();
        if (read != kErrOk) return DrvScanNext::kNextLun;
        DriveIdentity* unit = Unit(uint32_t(units));
        *unit = scratch.identity;
        DrvCopyText(unit->displayName, sizeof unit->displayName, entry->displayName, sizeof entry->displayName);
        std::memset(reinterpret_cast<uint8_t*>(unit) + kUnitElement, 0, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(unit) + kUnitFamily, &row, sizeof row);
        ++units;
        return DrvScanNext::kNextLun;
    });
    PutI32(kUnitCount, units);
    return error;
}

EngineError ReadCapabilities() {
    ScsiRequest* r = Request();
    if (!r->buffer) return kErrNoDriver;  // the changer's session is not open
    DrvTestUnitReadyCmd(r);
    DrvTestUnitReadyCmd(r);
    std::memset(r->buffer, 0, kDrvChangerBufferSize);
    uint8_t* cdb = DrvBeginCommand(r, 0x12, 6, 44, kScsiDataIn);  // INQUIRY
    cdb[4] = 44;                                                   // allocation length
    EngineError error = Send();
    if (error != kErrOk) return error;
    const uint8_t* inquiry = r->buffer;
    if ((inquiry[0] & 0x1F) != 8) return kErrNotSupported;  // not a medium changer
    DriveCaps fresh;
    const RecorderTableEntry* row = DrvIdentityFromInquiry(&fresh, At(*r), inquiry, &ChangerDriver);
    if (!row || row->modelCode != kModelChanger) return kErrNotSupported;
    DriveIdentity& id = g.caps.identity;
    id = fresh.identity;
    char revision[kRevisionSize];
    DrvCopyText(revision, sizeof revision, id.revision, sizeof id.revision);

    std::memset(r->buffer, 0, kDrvChangerBufferSize);
    cdb = DrvBeginCommand(r, 0x1A, 6, es::kAssignmentAnswerSize, kScsiDataIn);  // MODE SENSE(6)
    cdb[1] = 0x08;                                     // no block descriptors
    cdb[2] = es::kAssignmentPage;                      // element address assignment, current values
    cdb[4] = es::kAssignmentAnswerSize;                // allocation length
    if ((error = Send()) != kErrOk) return error;
    if (!es::GetAssignment(r->buffer, es::kAssignmentAnswerSize, &g.elements)) return kErrNotSupported;

    PutI32(kZero2500, 0);
    *CapsAt(kTrayLoads) = 0;
    PutI32(kWriterBuffer, 32768);
    DrvCopyText(reinterpret_cast<char*>(CapsAt(kDisplayName)), kRevision - kDisplayName, row->displayName,
                sizeof row->displayName);
    std::memcpy(CapsAt(kRevision), revision, kRevisionSize);
    PutI32(kImportExportCount, g.elements.importExport.count);
    *CapsAt(kFlag2656) = 1;
    PutI32(kCurrentUnit, 0);
    PutI32(kModel, int32_t(kModelChanger));
    PutI32(kDataTransferCount, g.elements.dataTransfer.count);
    PutI32(kHostAdapter, r->hostAdapter);
    PutI32(kTarget, r->target);
    PutI32(kLun, r->lun);
    PutI32(kStorageCount, g.elements.storage.count);
    *CapsAt(kFlag2685) = 1;
    g.currentElement = kFirstUnitElement;

    if ((error = FindUnits()) != kErrOk) return error;
    return ReadSlotTable();
}

EngineError ChangerSelectRecorder(int32_t kind, uint32_t* unitIndex, uint32_t element) {
    if (!IsChanger()) return kErrDrvNoSuchFunction;
    const int32_t units = GetI32(kUnitCount);
    if (units <= 0) return kErrOk;
    if (kind != 1 || !unitIndex || *unitIndex >= uint32_t(units)) return kErrInvalidParameter;
    if (element == 0) element = kFirstUnitElement;
    if (element < kFirstUnitElement || element - kFirstUnitElement >= uint32_t(GetI32(kDataTransferCount)))
        return kErrInvalidParameter;
    const uint32_t index = *unitIndex;
    DriveIdentity* unit = Unit(index);
    int32_t row = 0;
    std::memcpy(&row, reinterpret_cast<uint8_t*>(unit) + kUnitFamily, sizeof row);
    int32_t rows = 0;
    while (static_cast<uint8_t>(g_recorderTable[rows].productId[0]) != 0xFF) ++rows;
    if (row <= 0 || row >= rows || !g_recorderTable[row].driver) return kErrInvalidParameter;
    CloseUnit();
    const DriverOps* ops = g_recorderTable[row].driver;
    DriveIdentity id = *unit;
    const EngineError error = ops->DrvOpen(&id);
    if (error == kErrOk) g.unitOps = ops;
    const int32_t address = int32_t(element);
    std::memcpy(reinterpret_cast<uint8_t*>(unit) + kUnitElement, &address, sizeof address);
    g.currentElement = element;
    g.currentUnit = index;
    PutI32(kCurrentUnit, int32_t(index));
    return error;
}

EngineError ChangerOpen(DriveIdentity* identity) {
    std::memset(&g.caps, 0, sizeof g.caps);
    g.caps.identity = *identity;
    g.capsRead = false;
    g.unitOps = nullptr;
    g.elements = {};
    EngineError error = DrvOpenChangerDevice(identity->hostAdapter, identity->target, identity->lun);
    if (error == kErrOk) error = ReadCapabilities();
    if (error == kErrOk) {
        g.capsRead = true;
        uint32_t first = 0;
        error = ChangerSelectRecorder(1, &first, kFirstUnitElement);
    }
    if (error != kErrOk) {
        CloseUnit();
        std::memset(&g.caps, 0, sizeof g.caps);
        g.capsRead = false;
        DrvCloseChangerDevice();
    }
    return error;
}

EngineError ChangerClose() {
    CloseUnit();
    g.currentUnit = 0;
    std::memset(&g.caps, 0, sizeof g.caps);
    g.capsRead = false;
    DrvCloseChangerDevice();
    return kErrOk;
}

EngineError ChangerTestUnitReady() {
    if (g.unitOps) return g.unitOps->DrvTestUnitReady();
    DrvTestUnitReadyCmd(Request());
    return ChangerSenseMap(Request());
}

// A unit's commands (the writer thread's writes among them) are decoded by
// the unit's own driver; only the changer's request has the changer's map.
EngineError ChangerMapStatus(ScsiRequest* request) {
    if (g.unitOps && request != Request()) return g.unitOps->DrvMapStatus(request);
    return ChangerSenseMap(request);
}

EngineError ChangerGetCapabilities(DriveCaps* out) {
    if (!g.capsRead) {
        const EngineError error = ReadCapabilities();
        if (error != kErrOk) return error;
        g.capsRead = true;
    }
    if (out) *out = g.caps;
    return kErrOk;
}

EngineError ChangerTransportMedium(uint32_t source, uint32_t destination) {
    if (!IsChanger()) return kErrDrvNoSuchFunction;
    const std::optional<uint16_t> from = ElementAddress(source ? source : g.currentElement);
    if (!from) return kErrBadSource;
    const std::optional<uint16_t> to = ElementAddress(destination ? destination : g.currentElement);
    if (!to || *to == *from) return kErrBadDestination;
    EngineError error = ClearTransport();
    if (error == kErrOk) error = MoveMedium(*from, *to);
    // The slot table follows the disc, for callers that read it afterwards.
    if (error == kErrOk) error = ReadSlotTable();
    return error;
}

EngineError ChangerPositionToElement(uint32_t element) {
    if (!IsChanger()) return kErrDrvNoSuchFunction;
    const std::optional<uint16_t> to = ElementAddress(element ? element : g.currentElement);
    if (!to) return kErrBadDestination;
    const EngineError error = ClearTransport();
    if (error != kErrOk) return error;
    uint8_t* cdb = DrvBeginCommand(Request(), 0x2B, 10, 0, kScsiNoData);  // POSITION TO ELEMENT
    es::PutBe16(cdb + 2, g.elements.transport.first);                    // 2-3: transport element
    es::PutBe16(cdb + 4, *to);                                           // 4-5: destination
    return Send();
}

EngineError ChangerScanStorageElements(uint32_t first, uint32_t last) {
    if (!IsChanger()) return kErrDrvNoSuchFunction;
    const std::optional<uint16_t> from = ElementAddress(first);
    if (last < first || !from) return kErrBadSource;
    const std::optional<uint16_t> to = ElementAddress(last);
    if (!to) return kErrBadDestination;
    ScsiRequest* r = Request();
    uint8_t* list = r->buffer;
    std::memset(list, 0, 10);                         // 0-3: mode parameter header
    list[4] = 0x20;                                   // the changer's scan range page
    list[5] = 4;                                      // page length
    es::PutBe16(list + 6, *from);                     // first storage address
    es::PutBe16(list + 8, *to);                       // last storage address
    uint8_t* cdb = DrvBeginCommand(r, 0x15, 6, 10, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = 0x10;                                    // page format
    cdb[4] = 10;                                      // parameter list length
    EngineError error = Send();
    if (error == kErrOk) error = ClearTransport();
    if (error != kErrOk) return error;
    DrvBeginCommand(r, 0x07, 6, 0, kScsiNoData);      // INITIALIZE ELEMENT STATUS
    if ((error = Send()) != kErrOk) return error;
    return ReadSlotTable();
}

// The recorder operations go to the current unit's driver, with the same
// arguments; 112 while no unit is open.
template <auto Slot, typename... Args>
EngineError Forward(Args... args) {
    if (!g.unitOps) return kErrNoDriver;
    return (g.unitOps->*Slot)(args...);
}

}  // namespace

const DriverOps ChangerDriver = {
    ChangerOpen,
    ChangerSelectRecorder,
    ChangerTestUnitReady,
    Forward<&DriverOps::DrvDiscInfo, DiscInfo*>,
    Forward<&DriverOps::DrvSessionInfo, SessionInfo*>,
    Forward<&DriverOps::DrvPrepareWrite, TrackTableEntry*, uint32_t>,
    Forward<&DriverOps::DrvWriteBuffer, uint8_t*, uint32_t, uint8_t>,
    ChangerMapStatus,
    Forward<&DriverOps::DrvFinishWrite, EngineError>,
    Forward<&DriverOps::DrvCloseSession, int32_t, uint8_t>,
    ChangerGetCapabilities,
    Forward<&DriverOps::DrvNextWritableAddress, uint32_t, int32_t, int32_t*>,
    Forward<&DriverOps::DrvGetIsrc, uint32_t, char*>,
    Forward<&DriverOps::DrvMoveMedium, int32_t>,
    ChangerTransportMedium,
    Forward<&DriverOps::DrvSetReadMode, int32_t, int32_t, DriveCaps*>,
    Forward<&DriverOps::DrvReadBlocks, uint32_t, uint32_t, uint8_t*>,
    ChangerClose,
    Forward<&DriverOps::DrvRecover, uint32_t>,
    Forward<&DriverOps::DrvGetUpcBarcode, char*, char*>,
    Forward<&DriverOps::DrvReserved20, int32_t>,
    Forward<&DriverOps::DrvReserved21, int32_t>,
    Forward<&DriverOps::DrvPollCloseSession>,
    Forward<&DriverOps::DrvIdle>,
    Forward<&DriverOps::DrvLockMedium, uint8_t>,
    ChangerPositionToElement,
    ChangerScanStorageElements,
};
