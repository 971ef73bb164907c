// The table of outstanding asynchronous requests of the SCSI transport. A
// request is outstanding from its registration until the waiting thread or
// the posting routine takes its entry. Every operation runs under the one
// lock of the table, so the calling threads and the library's completion
// thread may use it at once.
#pragma once

#include <cstdint>

struct ScsiRequest;

struct ScsiPendingEntry {
    int32_t hostAdapter;  // all three -1: free
    int32_t target;
    int32_t lun;
    int event;            // the event of the request's transport request; -1 cleared
    uint8_t inUse;
    ScsiRequest* request;
};

#include <vector>

struct HblxExecBlock;

// Frees every entry, except those still outstanding: a waiter or a posting
// call will take them.
void ScsiClearPending();
// The execute blocks of the outstanding entries that the library has not
// finished yet.
std::vector<HblxExecBlock*> ScsiRunningBlocks();
// True when an outstanding entry holds this request and its event.
bool ScsiFindPending(const ScsiRequest* request);
// Registers the request in the first free entry; false when all are taken.
bool ScsiAddPending(ScsiRequest* request);
// Takes the entry of the device whose registered event is still that of its
// request; the request, or null when there is none.
ScsiRequest* ScsiTakePending(int hostAdapter, int target, int lun);
// Takes this request's own entry; false when it holds none.
bool ScsiTakePendingRequest(const ScsiRequest* request);
// 0 no entry holds the event, 1 an outstanding one does, 2 one holds it but
// is not in use.
int ScsiPendingStateOfEvent(int event);
// Frees the entries registered with this event (its transport request goes).
void ScsiForgetEvent(int event);
