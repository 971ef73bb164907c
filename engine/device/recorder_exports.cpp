// Recorder selection and device control exports. Each checks the handle,
// then (where it needs one) the current driver, then calls one DriverOps
// slot with its fixed pattern of TEST UNIT READY calls and repetition.
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_scan.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"
#include <cstdio>
#include "engine/device/recorder_table.h"
#include "engine/include/zor_recorder.h"

// The entry given to the last successful ZorSelectDrv.
RecorderEntry g_selectedRecorder;

namespace {

// The two checks in front of every driver call.
EngineError Check(EngineHandle handle) {
    // The handle is tested first, so a dead handle gets kErrBadHandle even when no driver is
    // selected. Callers test the result as a condition, which works because kErrOk converts to
    // false.
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_currentDriver) return kErrNoDriver;
    return kErrOk;
}

// Dereferences g_currentDriver without a test, so it may run only after Check has returned kErrOk.
EngineError Tur() { return g_currentDriver->DrvTestUnitReady(); }

// The element and medium exports: one TEST UNIT READY, then the slot.
template <typename Slot, typename... Args>
EngineError AfterOneTur(EngineHandle handle, Slot DriverOps::*slot, Args... args) {
    if (EngineError e = Check(handle)) return e;
    // The answer is dropped: the slot runs even when the unit is not ready, and its own result is
    // what the caller sees.
    Tur();
    return (g_currentDriver->*slot)(args...);
}

bool Listable(const RecorderTableEntry& row) {
    return row.productId[0] != 0 && row.modelCode < kModelHiddenFrom;
}

}  // namespace

// Reads the table alone and touches no device. On return *capacity is the number of entries
// written. With room for 10 the caller gets the first ten listable rows and kErrOk, with no sign
// that more exist; a null array gives a count of 0.
ZOR_API EngineError ZorListDrv(EngineHandle handle, RecorderEntry* entries, uint32_t* capacity) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!capacity) return kErrInvalidParameter;
    uint32_t written = 0;
    // Row 0 is the "No Driver Selected" row, hence the start at 1. The cast matters where char is
    // signed: 0xFF would read as -1, the end row would go unnoticed and the loop would run off the
    // table.
    for (int row = 1; static_cast<uint8_t>(g_recorderTable[row].productId[0]) != 0xFF; ++row) {
        const RecorderTableEntry& entry = g_recorderTable[row];
        if (!Listable(entry)) continue;
        if (written >= *capacity || !entries) break;
        RecorderEntry& out = entries[written++];
        std::memset(&out, 0, sizeof out);
        DrvCopyText(out.displayName, sizeof out.displayName, entry.displayName,
                    sizeof entry.displayName);
        DrvCopyText(out.productId, sizeof out.productId, entry.productId, sizeof entry.productId);
        // Table rows carry 0xFFFFFFFF in all three places, so a listed entry names a model but no
        // device; ZorScanDrv supplies real addresses.
        out.hostAdapter = entry.address[0];
        out.target = entry.address[1];
        out.lun = entry.address[2];
    }
    *capacity = written;
    return kErrOk;
}

// Unlike in ZorListDrv, *capacity returns the recorders found, which may exceed the entries
// filled: with room for 2 and three recorders, two entries are written and *capacity becomes 3. A
// null array therefore just counts.
ZOR_API EngineError ZorScanDrv(EngineHandle handle, RecorderEntry* entries, uint32_t* capacity) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!capacity) return kErrInvalidParameter;
    const bool showFound = (OsCtrlShiftState() & 1) != 0;
    const uint32_t room = entries ? *capacity : 0;
    uint32_t found = 0;
    EngineError error = DrvScanBuses(36, [&](ScsiRequest* request, const uint8_t* inquiry) {
        char vendor[9], product[17], revision[5];
        DrvInquiryText(vendor, sizeof vendor, inquiry, 8, 8);
        DrvInquiryText(product, sizeof product, inquiry, 16, 16);
        DrvInquiryText(revision, sizeof revision, inquiry, 32, 4);
        if (showFound) {
            char text[256];
            std::snprintf(text, sizeof text, "SCSI\t= %lu,%lu,%lu\nVendor\t= %s\nProduct\t= %s\nRev.\t= %s",
                          static_cast<unsigned long>(request->hostAdapter),
                          static_cast<unsigned long>(request->target),
                          static_cast<unsigned long>(request->lun), vendor, product, revision);
            OsShowMessage(nullptr, text, "Found Device");
        }
        const RecorderTableEntry* row = DrvFindRecorder(product, nullptr);
        // An unknown or hidden product does not rule out the target, so the scan goes on to its
        // next LUN.
        if (!row || row->modelCode >= kModelHiddenFrom) return DrvScanNext::kNextLun;
        if (found < room) {
            RecorderEntry& out = entries[found];
            std::memset(&out, 0, sizeof out);
            DrvCopyText(out.displayName, sizeof out.displayName, row->displayName,
                        sizeof row->displayName);
            DrvCopyText(out.productId, sizeof out.productId, product, sizeof product);
            out.hostAdapter = request->hostAdapter;
            out.target = request->target;
            out.lun = request->lun;
        }
        ++found;
        return DrvScanNext::kNextTarget;  // one recorder per target
    });
    if (error != kErrOk) return error;
    *capacity = found;
    return kErrOk;
}

ZOR_API EngineError ZorCheckPort(EngineHandle handle, uint32_t port, PortInfo* out) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!out) return kErrOk;
    // Shifts bind tighter than &, so each term isolates one bit field. The smallest value that
    // passes is 0x411272: 2 in bits 0-2, 7 in bits 4-7, 2 in bits 8-9, 1 in bits 12-13, 1 in bits
    // 16-17, and bit 22 set. The other bits are ignored.
    const bool valid = (port & 0x7) == 2 && (port >> 4 & 0xF) == 7 && (port >> 8 & 0x3) == 2 &&
                       (port >> 12 & 0x3) == 1 && (port >> 16 & 0x3) == 1 && (port >> 22 & 1);
    if (!valid) return kErrNotSupported;
    OsCopyText(out->description, sizeof out->description, "Description...");
    OsCopyText(out->product, sizeof out->product, "Product...");
    return kErrOk;
}

ZOR_API EngineError ZorSelectDrv(EngineHandle handle, const RecorderEntry* entry) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    // A recorder must be let go with ZorDeselectDrv before another can be selected.
    if (g_currentDriver) return kErrDriverSelected;
    if (!entry) return kErrInvalidParameter;
    const RecorderEntry wanted = *entry;  // the caller may pass the kept entry itself
    // Cleared before the first step that can fail on the device, so a failed selection leaves a
    // zeroed entry, not that of an earlier recorder.
    std::memset(&g_selectedRecorder, 0, sizeof g_selectedRecorder);
    DrvClearTrackTable();

    ScsiRequest request;
    EngineError error =
        DrvMakeRequest(&request, 100, wanted.hostAdapter, wanted.target, wanted.lun);
    if (error != kErrOk) return error;
    const uint16_t status = DrvInquiry(&request, 32);
    if (status != kTsOk) {
        DrvFreeRequest(&request);
        return MakeEngineError(kErrScsi, status);
    }
    char product[17];
    // Must come before DrvFreeRequest, since the text is read from the request's buffer.
    DrvInquiryText(product, sizeof product, request.buffer, 16, 16);
    DrvFreeRequest(&request);

    // The driver follows from what the device answers now; the productId in the caller's entry is
    // not consulted. Hidden rows are accepted here, although the list and the scan leave them out.
    const RecorderTableEntry* row = DrvFindRecorder(product, nullptr);
    if (!row || !row->driver) return kErrNoDriver;
    DriveIdentity identity;
    std::memset(&identity, 0, sizeof identity);
    identity.modelCode = static_cast<int32_t>(row->modelCode);
    identity.hostAdapter = wanted.hostAdapter;
    identity.target = wanted.target;
    identity.lun = wanted.lun;
    DrvCopyText(identity.displayName, sizeof identity.displayName, row->displayName,
                sizeof row->displayName);
    // Set before DrvOpen, so the driver is already current while it opens. It is taken back on
    // failure, or later exports would pass Check with a driver that did not open.
    g_currentDriver = row->driver;
    error = g_currentDriver->DrvOpen(&identity);
    if (error != kErrOk) {
        g_currentDriver = nullptr;
        return error;
    }
    g_selectedRecorder = wanted;
    return kErrOk;
}

// Needs no driver: with nothing selected the caller gets an entry of zeros and kErrOk.
ZOR_API EngineError ZorGetSelectedDrv(EngineHandle handle, RecorderEntry* out) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!out) return kErrInvalidParameter;
    *out = g_selectedRecorder;
    return kErrOk;
}

ZOR_API EngineError ZorDeselectDrv(EngineHandle handle) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_currentDriver) return kErrOk;
    // The error is kept only for the return value. The state below is dropped regardless, so after
    // a failed close a new ZorSelectDrv is still possible.
    const EngineError error = g_currentDriver->DrvClose();
    std::memset(&g_selectedRecorder, 0, sizeof g_selectedRecorder);
    DrvClearTrackTable();
    g_currentDriver = nullptr;
    return error;
}

ZOR_API EngineError ZorGetDrvCapabilities(EngineHandle handle, DriveCaps* out) {
    if (EngineError e = Check(handle)) return e;
    if (!out) return kErrInvalidParameter;
    std::memset(out, 0, sizeof *out);
    return g_currentDriver->DrvGetCapabilities(out);
}

ZOR_API EngineError ZorDiscInfo(EngineHandle handle, DiscInfo* out) {
    if (EngineError e = Check(handle)) return e;
    if (!out) return kErrInvalidParameter;
    EngineError error = DrvWhileRetry([&] {
        Tur();
        Tur();
        // Cleared inside the lambda, so a repeated attempt does not start from what the previous
        // one left.
        std::memset(out, 0, sizeof *out);
        return g_currentDriver->DrvDiscInfo(out);
    });
    // Done once, after the retries, and only for a recordable disc. 1000 free sectors are reported
    // as 775, and 225 or fewer as 0, where a plain subtraction would go below zero.
    if (error == kErrOk && out->recordable)
        out->freeSectors = out->freeSectors > 225 ? out->freeSectors - 225 : 0;
    return error;
}

ZOR_API EngineError ZorSessionInfo(EngineHandle handle, SessionInfo* inOut) {
    if (EngineError e = Check(handle)) return e;
    if (!inOut) return kErrInvalidParameter;
    return DrvWhileRetry([&] {
        Tur();
        Tur();
        // The structure carries the wanted session in and the answer out. The number is saved
        // across the clearing, or the driver would be asked about session 0 each time.
        const int32_t session = inOut->session;
        std::memset(inOut, 0, sizeof *inOut);
        inOut->session = session;
        return g_currentDriver->DrvSessionInfo(inOut);
    });
}

ZOR_API EngineError ZorNextWritableAddress(EngineHandle handle, uint32_t trackMode,
                                           int32_t* sector) {
    if (EngineError e = Check(handle)) return e;
    if (trackMode >= 6 || !sector) return kErrInvalidParameter;
    return DrvWhileRetry([&] {
        Tur();
        Tur();
        return g_currentDriver->DrvNextWritableAddress(trackMode, 0, sector);
    });
}

ZOR_API EngineError ZorSetReadBlocks(EngineHandle handle, int32_t readBlockMode, int32_t speed) {
    if (EngineError e = Check(handle)) return e;
    return DrvWhileRetry([&] {
        Tur();
        Tur();
        return g_currentDriver->DrvSetReadMode(readBlockMode, speed, nullptr);
    });
}

ZOR_API EngineError ZorReadBlocks(EngineHandle handle, uint32_t start, uint32_t count,
                                  uint8_t* buffer) {
    if (EngineError e = Check(handle)) return e;
    // A null buffer is accepted with a count of 0, and the call still reaches the driver. No
    // buffer size is passed on, so the caller must provide room for count blocks.
    if (!buffer && count) return kErrInvalidParameter;
    return g_currentDriver->DrvReadBlocks(start, count, buffer);
}

ZOR_API EngineError ZorGetISRC(EngineHandle handle, uint32_t track, char* out) {
    if (EngineError e = Check(handle)) return e;
    if (!out) return kErrInvalidParameter;
    // Emptied first, so the early return for a unit that is not ready leaves an empty string.
    out[0] = 0;
    Tur();
    // Only the second answer counts. SCSI devices typically report a unit attention, as after a
    // medium change, once and then clear it, so the first call can absorb it.
    if (EngineError e = Tur()) return e;
    char text[kDrvTextOutSize] = {};
    const EngineError error = g_currentDriver->DrvGetIsrc(track, text);
    DrvCopyText(out, ZOR_RECORDER_ISRC_SIZE, text, sizeof text);
    return error;
}

ZOR_API EngineError ZorGetUPCBarcode(EngineHandle handle, char* catalog, char* barcode) {
    if (EngineError e = Check(handle)) return e;
    if (!catalog) return kErrInvalidParameter;
    catalog[0] = 0;
    if (barcode) barcode[0] = 0;
    Tur();
    if (EngineError e = Tur()) return e;
    char catalogText[kDrvTextOutSize] = {};
    // The driver gets both buffers even when the caller passed no barcode, so it is not handed a
    // null one.
    char barcodeText[kDrvBarcodeOutSize] = {};
    const EngineError error = g_currentDriver->DrvGetUpcBarcode(catalogText, barcodeText);
    DrvCopyText(catalog, ZOR_CATALOG_SIZE, catalogText, sizeof catalogText);
    if (barcode) DrvCopyText(barcode, ZOR_BARCODE_SIZE, barcodeText, sizeof barcodeText);
    return error;
}

ZOR_API EngineError ZorRecover(EngineHandle handle, uint32_t track) {
    return AfterOneTur(handle, &DriverOps::DrvRecover, track);
}

ZOR_API EngineError ZorMoveMedium(EngineHandle handle, int32_t operation) {
    return AfterOneTur(handle, &DriverOps::DrvMoveMedium, operation);
}

ZOR_API EngineError ZorTransportMedium(EngineHandle handle, uint32_t source, uint32_t destination) {
    return AfterOneTur(handle, &DriverOps::DrvTransportMedium, source, destination);
}

ZOR_API EngineError ZorPositionToElement(EngineHandle handle, uint32_t elementAddress) {
    return AfterOneTur(handle, &DriverOps::DrvPositionToElement, elementAddress);
}

ZOR_API EngineError ZorScanStorageElements(EngineHandle handle, uint32_t first, uint32_t last) {
    return AfterOneTur(handle, &DriverOps::DrvScanStorageElements, first, last);
}

ZOR_API EngineError ZorSelectRecorder(EngineHandle handle, int32_t kind, uint32_t* unitIndex,
                                      uint32_t elementAddress) {
    if (EngineError e = Check(handle)) return e;
    if (!unitIndex) return kErrInvalidParameter;
    return g_currentDriver->DrvSelectRecorder(kind, unitIndex, elementAddress);
}

ZOR_API EngineError ZorTestUnitReady(EngineHandle handle) {
    if (EngineError e = Check(handle)) return e;
    return Tur();
}

ZOR_API EngineError ZorLockMedium(EngineHandle handle, uint8_t lock) {
    if (EngineError e = Check(handle)) return e;
    // No TEST UNIT READY goes first here, unlike in the disc queries.
    return DrvWhileRetry([&] { return g_currentDriver->DrvLockMedium(lock); });
}
