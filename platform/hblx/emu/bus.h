// The bus: host adapters with targets and LUNs, a device at each address
// that has one, and the machinery between request blocks and devices.
//
// Every device has its own worker thread that runs its blocks first in first
// out. Outcomes go to one delivery thread, the library's own thread, which
// fills in the block (host status, target status, sense, then the request
// status with release ordering) and then signals the block's eventfd or calls
// its posting routine; outcomes with no posting routine, outside stepping
// mode and with no delivery waiting, are delivered the same way by the
// device's worker itself. In stepping mode the outcomes of asynchronous blocks
// wait until the test steps them, so that tests of a writer's ring see each
// completion exactly when they decide to.
//
// Thread-safe: every public call may come from any thread, posting routines
// included, except the destructor and Shutdown, which must not be called
// from a posting routine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hblx/emu/command_log.h"
#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/fault.h"
#include "platform/hblx/hblx32.h"

namespace hblx {

class Bus {
public:
    static constexpr uint32_t kMaxTransfer = 1u << 20;
    static constexpr size_t kMaxQueued = 64;  // blocks waiting per device

    Bus(unsigned adapterCount, unsigned targetCount);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    unsigned adapterCount() const { return adapters_; }
    unsigned targetCount() const { return targets_; }

    Status Attach(DeviceAddress address, std::unique_ptr<EmuDevice> device);
    // Blocks still queued or running on the device end aborted.
    bool Detach(DeviceAddress address);
    bool Has(DeviceAddress address) const;

    // The answers of SendHBLX32Command for an execute and an abort block.
    uint8_t Submit(HblxExecBlock* block);
    uint8_t Abort(HblxAbortBlock* block);

    // Ends every block still outstanding as aborted and stops the threads.
    void Shutdown();

    std::vector<LogEntry> Log() const;
    void ClearLog();
    int AddFault(const FaultRule& rule);
    bool RemoveFault(int id);
    void ClearFaults();

    // Leaving stepping mode delivers whatever waits.
    void SetStepping(bool on);
    bool Step();        // delivers the oldest waiting outcome; false if none
    size_t StepAll();
    size_t Parked() const;
    // Waits until at least n outcomes wait for a step; false when `limit`
    // passed first (a safety net for a test that went wrong, not a timer).
    bool WaitParked(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    struct Job;
    struct Slot;

    void Work(Slot* slot);
    // Logs a block the device has ended and delivers it or hands it on;
    // called and returns with the lock held, which it may let go meanwhile.
    void EndJob(std::unique_lock<std::mutex>& lk, Slot& slot, Job* job, EmuResult result,
                const std::optional<FaultRule>& fault);
    bool AdoptEventFd(Job& job);
    void Deliver();
    // Fills in the block of a finished job, its status last; the job is
    // the caller's to signal and drop.
    std::unique_ptr<Job> CompleteLocked(Job* job);
    void Signal(const Job& job);
    EmuResult Run(Slot& slot, Job& job, const std::optional<FaultRule>& fault);
    void FinishLocked(Job* job);
    void QueueDeliveryLocked(Job* job);
    void StopSlotLocked(Slot& slot);

    const unsigned adapters_;
    const unsigned targets_;

    mutable std::mutex m_;
    std::map<DeviceAddress, std::unique_ptr<Slot>> slots_;
    std::map<const HblxExecBlock*, std::unique_ptr<Job>> jobs_;  // outstanding blocks
    std::deque<Job*> deliveries_;
    std::deque<Job*> parked_;
    std::condition_variable deliverCv_;
    std::condition_variable parkedCv_;
    bool stepping_ = false;
    bool stopped_ = false;
    bool deliveryStop_ = false;
    CommandLog log_;
    FaultTable faults_;
    std::thread delivery_;
};

}  // namespace hblx
