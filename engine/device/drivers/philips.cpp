// PhilipsDriver: the operation table of the recorders that speak the
// Philips command set, with its identity and capability steps (INQUIRY,
// the model rules and gap tables) and opening and closing. Disc, session
// and reading operations are in philips_disc.cpp, writing and fixation in
// philips_write.cpp.
#include <cstring>
#include <list>
#include <mutex>

#include "engine/core/engine_error.h"
#include "engine/core/port.h"
#include "engine/device/drivers/philips.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_scan.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"

namespace {

struct StateEntry {
    uint8_t hostAdapter, target, lun;
    PhilipsState state;
};
// A list: an entry stays where it is while others are added.
std::list<StateEntry> g_states;
std::mutex g_statesLock;

}  // namespace

PhilipsState& PhStateOf(const ScsiRequest* request) {
    std::lock_guard<std::mutex> hold(g_statesLock);
    for (StateEntry& e : g_states)
        if (e.hostAdapter == request->hostAdapter && e.target == request->target && e.lun == request->lun)
            return e.state;
    StateEntry& e = g_states.emplace_back();
    e.hostAdapter = request->hostAdapter;
    e.target = request->target;
    e.lun = request->lun;
    std::memset(&e.state.caps, 0, sizeof e.state.caps);
    return e.state;
}

PhilipsState& PhState() { return PhStateOf(&g_drvSession.command); }
PhilipsState& PhReadState() { return PhStateOf(&g_drvSession.read); }

// The slots defined in the family's other files.
EngineError PhilipsDiscInfo(DiscInfo* out);
EngineError PhilipsSessionInfo(SessionInfo* inOut);
EngineError PhilipsNextWritableAddress(uint32_t trackMode, int32_t argument, int32_t* sector);
EngineError PhilipsGetIsrc(uint32_t track, char* out);
EngineError PhilipsSetReadMode(int32_t mode, int32_t speed, DriveCaps* caps);
EngineError PhilipsReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer);
EngineError PhilipsGetUpcBarcode(char* catalog, char* barcode);
EngineError PhilipsLockMedium(uint8_t lock);
EngineError PhilipsPrepareWrite(TrackTableEntry* table, uint32_t count);
EngineError PhilipsWriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t retry);
EngineError PhilipsFinishWrite(EngineError resultSoFar);
EngineError PhilipsCloseSession(int32_t closeType, uint8_t leaveOpen);

namespace {

struct ModelRow {
    int32_t model;
    int32_t writeSpeeds;
    int32_t readSpeeds;
    int32_t audioCaps;
    uint8_t testWrite;
    int32_t subcodeCaps;
    uint8_t atOnce;        // disc at once and session at once
    int32_t subcodeItems;  // offset 608
    uint8_t ejectAfterWrite;
    uint8_t readsBarcode;
};

constexpr ModelRow kModels[] = {
    // model  write read audio test sub-code at-once items eject bar code
    {1,       2,    2,   2,    0,   0,       0,      0,    1,    0},
    {2,       2,    2,   2,    1,   0,       0,      0,    1,    0},
    {3,       3,    3,   2,    1,   0,       0,      0,    1,    0},
    {4,       3,    3,   2,    1,   0,       0,      0,    1,    0},
    {5,       3,    3,   3,    1,   3,       1,      1,    1,    0},
    {6,       3,    3,   3,    1,   3,       1,      1,    1,    0},  // newer firmware below
    {7,       34,   34,  3,    1,   3,       0,      0,    1,    1},
    {8,       10,   8,   3,    1,   3,       0,      0,    1,    0},
    {9,       3,    35,  3,    1,   3,       1,      1,    0,    0},
    {110,     3,    11,  3,    1,   3,       1,      1,    1,    0},
    {1000,    10,   8,   3,    1,   3,       0,      0,    1,    0},
};

// Gap sectors between tracks by [previous write mode][this write mode]
// (0 audio, 1 Mode 1, 2 Mode 2, 3 XA; 4 and 5 count as XA).

// "1.30" -> 130; the fraction counts two digits.
int RevisionHundredths(const char* revision) {
    int major = 0, minor = 0, digits = 0;
    const char* p = revision;
    while (*p >= '0' && *p <= '9') major = major * 10 + (*p++ - '0');
    if (*p == '.') ++p;
    while (*p >= '0' && *p <= '9' && digits < 2) {
        minor = minor * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits == 1) minor *= 10;
    return major * 100 + minor;
}

// INQUIRY of `length` bytes on the command request; `control` is its
// control byte (0x80 asks for the family's vendor page).
EngineError Inquiry(uint8_t length, uint8_t control) {
    ScsiRequest* r = &g_drvSession.command;
    std::memset(r->buffer, 0, length);
    uint8_t* cdb = DrvBeginCommand(r, 0x12, 6, length, kScsiDataIn);  // INQUIRY
    cdb[4] = length;                                                  // allocation length
    cdb[5] = control;                                                 // control byte
    return PhExecute(r);
}

void SetFamilyArea2(DriveCaps* caps, size_t offset, int32_t value) {
    std::memcpy(caps->familyArea2 + (offset - offsetof(DriveCaps, familyArea2)), &value,
                sizeof value);
}

// Fills the model's capability fields and gap tables into `caps`, whose
// model code is final; 246 for a model that is not this family's.
EngineError ApplyModel(DriveCaps* caps) {
    DriveIdentity& id = caps->identity;
    const ModelRow* row = nullptr;
    for (const ModelRow& candidate : kModels)
        if (candidate.model == id.modelCode) row = &candidate;
    if (!row) return kErrNotSupported;
    id.familyValue1 = 3;
    id.familyValue2 = 3;
    id.familyFlag1 = 1;
    id.familyFlag2 = 1;
    id.familyFlag3 = 1;
    id.writeSpeeds = row->writeSpeeds;
    id.readSpeeds = row->readSpeeds;
    id.audioCaps = row->audioCaps;
    id.testWrite = row->testWrite;
    id.subcodeCaps = row->subcodeCaps;
    id.discAtOnce = row->atOnce;
    id.sessionAtOnce = row->atOnce;
    id.subcodeItems = row->subcodeItems;
    id.ejectAfterWrite = row->ejectAfterWrite;
    id.readsBarcode = row->readsBarcode;
    if (id.modelCode == kPhCdd2000 && RevisionHundredths(id.revision) > 125) {
        id.readSpeeds = kSpeed1x | kSpeed2x | kSpeed4x;
        id.ejectAfterWrite = 0;
    }
    std::memcpy(id.gapTable[0], kDrvGapTrackAtOnceByKind, sizeof kDrvGapTrackAtOnceByKind);
    std::memcpy(id.gapTable[1], kDrvGapDiscAtOnce, sizeof kDrvGapDiscAtOnce);
    caps->familyValue5 = 0;
    caps->familyValue6 = 0;
    caps->trayLoads = 1;
    caps->writerBufferBytes = 32768;
    SetFamilyArea2(caps, 2661, 0);
    SetFamilyArea2(caps, 2665, 0);
    return kErrOk;
}

// Fills `caps` (whose address, display name and model code the caller
// set) from the drive and the model rules.
EngineError FillCapabilities(DriveCaps* caps) {
    DriveIdentity& id = caps->identity;
    EngineError error = Inquiry(44, 0);
    if (error != kErrOk) return error;
    const uint8_t* inquiry = g_drvSession.command.buffer;
    DrvInquiryText(id.vendor, sizeof id.vendor, inquiry, 8, 8);
    DrvInquiryText(id.product, sizeof id.product, inquiry, 16, 16);
    DrvInquiryText(id.revision, sizeof id.revision, inquiry, 32, 4);
    DrvInquiryText(id.vendorSpecific, sizeof id.vendorSpecific, inquiry, 36, 8);
    // The vendor page is optional: older firmware refuses it.
    if (Inquiry(56, 0x80) == kErrOk) {
        const uint8_t* page = g_drvSession.command.buffer;
        id.familyInquiry = page[8];
        id.bufferSize = static_cast<int32_t>(DrvGetBe16(page + 54)) * 2048;
    }
    const RecorderTableEntry* row = DrvFindRecorder(id.product, nullptr, sizeof id.product);
    if (!row || row->driver != &PhilipsDriver) return kErrNotSupported;
    id.modelCode = static_cast<int32_t>(row->modelCode);
    DrvCopyText(id.displayName, sizeof id.displayName, row->displayName, sizeof row->displayName);
    if (id.modelCode == kPhCdd521Old && id.revision[0] >= '2')
        id.modelCode = id.familyInquiry > 49 ? kPhCdd521New : kPhCdd521;
    return ApplyModel(caps);
}

}  // namespace

EngineError PhilipsGetCapabilities(DriveCaps* out) {
    // The drive is addressed by the command request; the caller's record
    // may be cleared, so the address is the request's.
    const ScsiRequest& command = g_drvSession.command;
    DriveCaps fresh;
    std::memset(&fresh, 0, sizeof fresh);
    fresh.identity.hostAdapter = command.hostAdapter;
    fresh.identity.target = command.target;
    fresh.identity.lun = command.lun;
    const EngineError error = FillCapabilities(&fresh);
    if (error != kErrOk) return error;
    PhilipsState& state = PhState();
    state.caps = fresh;
    if (out && out != &state.caps) *out = fresh;
    return kErrOk;
}

namespace {

// Every drive's state is dropped: the family is opened afresh.
void ResetStates() {
    std::lock_guard<std::mutex> hold(g_statesLock);
    for (StateEntry& e : g_states) OsFree(e.state.work);
    g_states.clear();
}

EngineError PhilipsOpen(DriveIdentity* identity) {
    ResetStates();
    EngineError error = DrvOpenDevice(identity->hostAdapter, identity->target, identity->lun);
    PhilipsState& state = PhState();
    state.caps.identity = *identity;
    if (error == kErrOk) {
        state.work = static_cast<uint8_t*>(OsAllocZero(kPhWorkBufferSize));
        if (!state.work) error = kErrOutOfMemory;
    }
    if (error == kErrOk) error = PhilipsGetCapabilities(nullptr);
    if (error != kErrOk) {
        ResetStates();
        DrvCloseDevice();
    }
    return error;
}

EngineError PhilipsClose() {
    ResetStates();
    DrvCloseDevice();
    return kErrOk;
}

}  // namespace

const DriverOps PhilipsDriver = {
    PhilipsOpen,
    DrvSelectRecorderAbsent,
    PhilipsTestUnitReady,
    PhilipsDiscInfo,
    PhilipsSessionInfo,
    PhilipsPrepareWrite,
    PhilipsWriteBuffer,
    PhilipsMapStatus,
    PhilipsFinishWrite,
    PhilipsCloseSession,
    PhilipsGetCapabilities,
    PhilipsNextWritableAddress,
    PhilipsGetIsrc,
    PhilipsMoveMedium,
    DrvTransportMediumAbsent,
    PhilipsSetReadMode,
    PhilipsReadBlocks,
    PhilipsClose,
    PhilipsRecover,
    PhilipsGetUpcBarcode,
    DrvReservedZero,
    DrvReservedZero,
    DrvPollCloseSession,
    DrvIdleZero,
    PhilipsLockMedium,
    DrvPositionToElementAbsent,
    DrvScanStorageElementsAbsent,
};
