// The transport's pending table (see scsi_pending.h).
#include "engine/device/scsi_pending.h"

#include <atomic>
#include <mutex>

#include "engine/device/scsi_transport.h"

namespace {

// Not recursive, so no public function here may call another while holding it. FreeEntry and
// IsFree take no lock themselves and leave that to their caller.
std::mutex g_lock;
ScsiPendingEntry g_entries[kScsiPendingEntries];

void FreeEntry(ScsiPendingEntry& e) {
    e.hostAdapter = e.target = e.lun = -1;
    e.event = -1;
    e.inUse = 0;
    e.request = nullptr;
}

bool IsFree(const ScsiPendingEntry& e) {
    return e.hostAdapter == -1 && e.target == -1 && e.lun == -1;
}

int EventOf(const ScsiRequest* request) {
    return request && request->transport ? request->transport->event : -1;
}

// Zeroed storage would read as entries taken by adapter 0, target 0, LUN 0, since free means -1;
// hence this pass at start-up.
struct Init {
    Init() {
        for (auto& e : g_entries) FreeEntry(e);
    }
} g_init;

}  // namespace

void ScsiClearPending() {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& e : g_entries)
        if (!e.inUse) FreeEntry(e);
}

std::vector<HblxExecBlock*> ScsiRunningBlocks() {
    std::vector<HblxExecBlock*> running;
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& e : g_entries) {
        if (!e.inUse || !e.request || !e.request->transport) continue;
        HblxExecBlock& block = e.request->transport->block;
        // The library may change the status while this runs, hence the atomic load.
        if (std::atomic_ref<uint8_t>(block.status).load(std::memory_order_acquire) == HBLX_PENDING)
            running.push_back(&block);
    }
    return running;
}

bool ScsiFindPending(const ScsiRequest* request) {
    int event = EventOf(request);
    std::lock_guard<std::mutex> hold(g_lock);
    for (const auto& e : g_entries)
        if (e.inUse && e.request == request && e.event == event) return true;
    return false;
}

bool ScsiAddPending(ScsiRequest* request) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& e : g_entries) {
        if (!IsFree(e)) continue;
        e.hostAdapter = request->hostAdapter;
        e.target = request->target;
        e.lun = request->lun;
        e.event = EventOf(request);
        e.inUse = 1;
        e.request = request;
        return true;
    }
    return false;
}

ScsiRequest* ScsiTakePending(int hostAdapter, int target, int lun) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& e : g_entries) {
        if (IsFree(e) || e.hostAdapter != hostAdapter || e.target != target || e.lun != lun)
            continue;
        // The event differs when the request has been given another transport request since it was
        // registered; such an entry is passed over, not handed out.
        if (!e.request || e.event != EventOf(e.request)) continue;
        ScsiRequest* request = e.request;
        FreeEntry(e);
        return request;
    }
    return nullptr;
}

// Search and removal happen under one lock, so of the posting routine and the sender only one gets
// the entry; ScsiExecute takes false to mean that the other side completes the request.
bool ScsiTakePendingRequest(const ScsiRequest* request) {
    int event = EventOf(request);
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& e : g_entries) {
        if (!IsFree(e) && e.request == request && e.event == event) {
            FreeEntry(e);
            return true;
        }
    }
    return false;
}

int ScsiPendingStateOfEvent(int event) {
    if (event < 0) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    int state = 0;
    for (const auto& e : g_entries) {
        if (IsFree(e) || e.event != event) continue;
        if (e.inUse) return 1;
        // Provisional: a later entry that is in use still turns the answer into 1.
        state = 2;
    }
    return state;
}

void ScsiForgetEvent(int event) {
    // Entries registered without a transport request hold event -1, and without this test a call
    // with -1 would free them.
    if (event < 0) return;
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& e : g_entries)
        if (!IsFree(e) && e.event == event) FreeEntry(e);
}
