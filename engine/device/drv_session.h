// The device session that every recorder family shares (only one recorder
// driver is open at a time): a command request, a read request and a spare
// request, each with its own transport request and buffer, all addressed to
// the recorder. The changer has a session of its own.
//
// Process-wide; used by the engine caller's thread and, for the command
// request's asynchronous writes, by the writer thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/scsi_transport.h"
#include "engine/include/zor_device_records.h"

constexpr size_t kDrvCommandBufferSize = 40800;
constexpr size_t kDrvReadBufferSize = 40800;
constexpr size_t kDrvSpareBufferSize = 100;
constexpr size_t kDrvChangerBufferSize = 32768;

struct DrvDeviceSession {
    ScsiRequest command;  // every driver command and the asynchronous writes
    ScsiRequest read;     // DrvReadBlocks
    ScsiRequest spare;
};

extern DrvDeviceSession g_drvSession;
extern ScsiRequest g_changerRequest;

// 4572 when the interface or a transport request cannot be had, 245 when
// memory runs out; everything made so far is freed again.
EngineError DrvOpenDevice(uint32_t hostAdapter, uint32_t target, uint32_t lun);
void DrvCloseDevice();
EngineError DrvOpenChangerDevice(uint32_t hostAdapter, uint32_t target, uint32_t lun);
void DrvCloseChangerDevice();

// A request of one's own (scans, selection, the source table of contents):
// a transport request and a zeroed buffer of `bufferSize` bytes at the
// given address. Same failures as DrvOpenDevice; on failure nothing is left.
EngineError DrvMakeRequest(ScsiRequest* request, size_t bufferSize, uint32_t hostAdapter = 0,
                           uint32_t target = 0, uint32_t lun = 0);
// Frees what DrvMakeRequest made and clears the request.
void DrvFreeRequest(ScsiRequest* request);
void DrvAddressRequest(ScsiRequest* request, uint32_t hostAdapter, uint32_t target,
                       uint32_t lun);

// The entry given to the last successful ZorSelectDrv (the selected
// recorder's address); cleared by deselection.
extern RecorderEntry g_selectedRecorder;
