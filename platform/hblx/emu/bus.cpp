#include "platform/hblx/emu/bus.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace hblx {

struct Bus::Job {
    enum class State { Queued, Running, Parked, Delivering };

    HblxExecBlock* block = nullptr;
    Slot* slot = nullptr;  // outlives the job: a slot's worker is joined first
    DeviceAddress address;
    // Copied when the block is accepted: the caller may reuse the block the
    // moment its status is final, before the eventfd is written.
    uint8_t flags = 0;
    uint8_t cdbLength = 0;
    uint8_t senseLength = 0;
    uint32_t dataLength = 0;
    uint8_t* data = nullptr;
    uintptr_t completion = 0;
    uint32_t timeoutSeconds = 0;
    int eventFd = -1;  // the block's eventfd, or our duplicate of it
    bool ownsEventFd = false;
    uint8_t cdb[16] = {};
    // Matched when the block was taken, for a worker that starts it at once.
    bool faultMatched = false;
    std::optional<FaultRule> fault;

    State state = State::Queued;
    bool abortRequested = false;
    EmuResult result;

    ~Job() {
        if (ownsEventFd) close(eventFd);
    }
    bool async() const { return flags & (HBLX_FLAG_POSTING | HBLX_FLAG_EVENT); }
    std::span<const uint8_t> command() const { return {cdb, cdbLength}; }
};

struct Bus::Slot {
    DeviceAddress address;
    std::unique_ptr<EmuDevice> device;
    std::deque<Job*> queue;
    Job* running = nullptr;  // on the worker or on the submitting thread
    CancelSignal cancel;
    std::condition_variable cv;
    bool stopping = false;
    std::thread worker;
};

Bus::Bus(unsigned adapterCount, unsigned targetCount)
    : adapters_(adapterCount), targets_(targetCount), delivery_([this] { Deliver(); }) {}

Bus::~Bus() { Shutdown(); }

Status Bus::Attach(DeviceAddress address, std::unique_ptr<EmuDevice> device) {
    std::lock_guard lk(m_);
    if (stopped_) return Fail("the bus is shut down");
    if (address.adapter >= adapters_) return Fail("host adapter " + std::to_string(address.adapter) + " does not exist");
    if (address.target >= targets_) return Fail("target " + std::to_string(address.target) + " is beyond the bus");
    if (slots_.count(address)) return Fail("the address is taken");
    auto slot = std::make_unique<Slot>();
    slot->address = address;
    slot->device = std::move(device);
    Slot* s = slot.get();
    s->worker = std::thread([this, s] { Work(s); });
    slots_.emplace(address, std::move(slot));
    return Status::Ok();
}

bool Bus::Detach(DeviceAddress address) {
    std::unique_ptr<Slot> slot;
    {
        std::lock_guard lk(m_);
        auto it = slots_.find(address);
        if (it == slots_.end()) return false;
        slot = std::move(it->second);
        slots_.erase(it);
        StopSlotLocked(*slot);
    }
    slot->worker.join();
    return true;
}

bool Bus::Has(DeviceAddress address) const {
    std::lock_guard lk(m_);
    return slots_.count(address) != 0;
}

uint8_t Bus::Submit(HblxExecBlock* b) {
    const uint8_t flags = b->flags;
    const bool in = flags & HBLX_FLAG_DATA_IN, out = flags & HBLX_FLAG_DATA_OUT;
    const bool posting = flags & HBLX_FLAG_POSTING, event = flags & HBLX_FLAG_EVENT;

    auto job = std::make_unique<Job>();
    job->block = b;
    job->flags = flags;
    job->cdbLength = b->cdbLength;
    job->senseLength = b->senseLength;
    job->dataLength = (in || out) ? b->dataLength : 0;
    job->data = b->dataBuffer;
    job->completion = b->completion;
    job->timeoutSeconds = b->timeoutSeconds;
    // An event that names no open descriptor is refused before anything runs.
    if (event && b->completion <= uintptr_t(INT32_MAX) && fcntl(int(b->completion), F_GETFD) >= 0)
        job->eventFd = int(b->completion);

    uint8_t refusal = 0;
    if (b->cdbLength == 0 || b->cdbLength > sizeof b->cdb || (in && out) || (posting && event) ||
        (posting && b->completion == 0) || (event && job->eventFd < 0) ||
        ((in || out) && b->dataLength && !b->dataBuffer))
        refusal = HBLX_INVALID_BLOCK;
    else if ((in || out) && b->dataLength > kMaxTransfer)
        refusal = HBLX_TOO_LARGE;

    std::unique_lock lk(m_);
    Slot* slot = nullptr;
    if (!refusal) {
        auto it = slots_.find(DeviceAddress{b->hostAdapter, b->target, b->lun});
        if (stopped_) refusal = HBLX_INIT_FAILED;
        else if (b->hostAdapter >= adapters_) refusal = HBLX_INVALID_HA;
        else if (it == slots_.end()) refusal = HBLX_NO_DEVICE;
        // A block still outstanding must not be taken twice: its job would
        // be overwritten while a worker uses it.
        else if (jobs_.count(b) || it->second->queue.size() >= kMaxQueued) refusal = HBLX_BUSY;
        else slot = it->second.get();
    }
    if (refusal) {
        lk.unlock();
        std::atomic_ref<uint8_t>(b->status).store(refusal, std::memory_order_release);
        return refusal;
    }

    job->slot = slot;
    job->address = slot->address;
    std::memcpy(job->cdb, b->cdb, b->cdbLength);
    const bool async = job->async();
    // An idle device of ours that ends its commands at once runs the block
    // here: no hand-over to its worker and back. A block with a fault rule
    // waits or fails on the worker, a posting routine runs on the delivery
    // thread, and in stepping mode everything goes the usual way.
    bool direct = !stepping_ && !posting && !slot->running && slot->queue.empty() && deliveries_.empty() &&
                  slot->device->EndsAtOnce();
    if (direct) {
        job->fault = faults_.Match(job->address, job->command());
        job->faultMatched = true;
        direct = !job->fault;
    }
    if (!direct && !AdoptEventFd(*job)) {
        lk.unlock();
        std::atomic_ref<uint8_t>(b->status).store(HBLX_INVALID_BLOCK, std::memory_order_release);
        return HBLX_INVALID_BLOCK;
    }
    std::atomic_ref<uint8_t>(b->status).store(HBLX_PENDING, std::memory_order_relaxed);
    Job* j = job.get();
    jobs_.emplace(b, std::move(job));
    if (direct) {
        j->state = Job::State::Running;
        slot->running = j;
        slot->cancel.Reset();
        lk.unlock();
        EmuResult r = Run(*slot, *j, std::nullopt);
        lk.lock();
        EndJob(lk, *slot, j, r, std::nullopt);
    } else {
        slot->queue.push_back(j);
        slot->cv.notify_one();
    }
    lk.unlock();
    // An accepted asynchronous block answers pending even if it is already
    // done: its completion comes through its own channel. The caller of a
    // synchronous block owns it, so reading it here is safe.
    if (async) return HBLX_PENDING;
    return std::atomic_ref<uint8_t>(b->status).load(std::memory_order_acquire);
}

uint8_t Bus::Abort(HblxAbortBlock* a) {
    uint8_t answer;
    {
        std::lock_guard lk(m_);
        auto it = a->target ? jobs_.find(a->target) : jobs_.end();
        if (!a->target) answer = HBLX_INVALID_BLOCK;
        else if (stopped_) answer = HBLX_INIT_FAILED;
        else if (a->hostAdapter >= adapters_) answer = HBLX_INVALID_HA;
        else if (it == jobs_.end() || it->second->address.adapter != a->hostAdapter) answer = HBLX_ABORT_FAILED;
        else {
            Job* job = it->second.get();
            answer = HBLX_COMPLETE;
            switch (job->state) {
            case Job::State::Queued: {
                auto& q = job->slot->queue;
                q.erase(std::find(q.begin(), q.end(), job));
                job->result = EmuResult::Aborted();
                QueueDeliveryLocked(job);
                break;
            }
            case Job::State::Running:
                // The worker gives it status 2 when the device lets go of it.
                job->abortRequested = true;
                job->slot->cancel.Raise();
                break;
            case Job::State::Parked:
                parked_.erase(std::find(parked_.begin(), parked_.end(), job));
                job->result = EmuResult::Aborted();
                QueueDeliveryLocked(job);
                break;
            case Job::State::Delivering:
                answer = HBLX_ABORT_FAILED;  // finished already
                break;
            }
        }
    }
    std::atomic_ref<uint8_t>(a->status).store(answer, std::memory_order_release);
    return answer;
}

bool Bus::AdoptEventFd(Job& job) {
    // The block's eventfd is signalled through a duplicate once the block
    // outlives its submission: an owner that closes its descriptor while the
    // block is outstanding must not have the signal land in whatever file
    // reuses the number.
    // (dup rather than F_DUPFD_CLOEXEC: race detectors follow the
    // signal from a dup to the descriptor the owner waits on.)
    if (job.eventFd < 0 || job.ownsEventFd) return true;
    const int fd = dup(job.eventFd);
    if (fd < 0) return false;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    job.eventFd = fd;
    job.ownsEventFd = true;
    return true;
}

void Bus::Work(Slot* s) {
    std::unique_lock lk(m_);
    for (;;) {
        // A block run by its submitter keeps the device until it ends.
        s->cv.wait(lk, [&] { return !s->running && (s->stopping || !s->queue.empty()); });
        if (s->queue.empty()) return;
        Job* job = s->queue.front();
        s->queue.pop_front();
        job->state = Job::State::Running;
        s->running = job;
        s->cancel.Reset();
        std::optional<FaultRule> fault =
            job->faultMatched ? job->fault : faults_.Match(job->address, job->command());
        lk.unlock();

        EmuResult r = Run(*s, *job, fault);

        lk.lock();
        EndJob(lk, *s, job, r, fault);
    }
}

void Bus::EndJob(std::unique_lock<std::mutex>& lk, Slot& s, Job* job, EmuResult r,
                 const std::optional<FaultRule>& fault) {
    s.running = nullptr;
    // A worker with blocks queued behind one its submitter ran, or told to
    // stop, waits for it; an idle one is left asleep. From here on the slot
    // may go as soon as the lock is let go.
    if (!s.queue.empty() || s.stopping) s.cv.notify_one();
    if (job->abortRequested) r = EmuResult::Aborted();
    job->result = r;
    LogEntry e;
    e.address = job->address;
    e.opcode = job->cdb[0];
    e.cdb.assign(job->cdb, job->cdb + job->cdbLength);
    e.dataLength = job->dataLength;
    e.transferred = r.transferred;
    e.requestStatus = r.requestStatus;
    e.hostStatus = r.hostStatus;
    e.targetStatus = r.targetStatus;
    e.sense = r.senseCode();
    e.faulted = fault && fault->action != FaultRule::Action::Delay;
    log_.Add(std::move(e));
    // Without stepping, an outcome that runs no caller code (an eventfd or
    // none) is delivered here rather than through one more thread hop;
    // posting routines still run on the delivery thread, where they may call
    // back into the bus (even detach this device). An outcome delivered
    // later signals a duplicate of the eventfd, as its submitter may have
    // let the descriptor go by then; without one it is delivered now.
    if ((!stepping_ && !(job->flags & HBLX_FLAG_POSTING) && deliveries_.empty()) || !AdoptEventFd(*job)) {
        job->state = Job::State::Delivering;
        std::unique_ptr<Job> owned = CompleteLocked(job);
        lk.unlock();
        Signal(*job);
        owned.reset();
        lk.lock();
        return;
    }
    FinishLocked(job);
}

EmuResult Bus::Run(Slot& s, Job& job, const std::optional<FaultRule>& fault) {
    if (fault) {
        switch (fault->action) {
        case FaultRule::Action::CheckCondition: return EmuResult::Check(fault->sense);
        case FaultRule::Action::HostStatus: return EmuResult::Host(fault->hostStatus);
        case FaultRule::Action::Hold: s.cancel.WaitFor(-1); return EmuResult::Aborted();
        case FaultRule::Action::Delay:
            if (s.cancel.WaitFor(int(std::min<uint32_t>(fault->delayMs, INT32_MAX)))) return EmuResult::Aborted();
            break;
        }
    }
    if (s.cancel.Raised()) return EmuResult::Aborted();
    EmuCommand cmd;
    cmd.cdb = job.command();
    if (job.flags & HBLX_FLAG_DATA_IN) cmd.dataIn = {job.data, job.dataLength};
    if (job.flags & HBLX_FLAG_DATA_OUT) cmd.dataOut = {job.data, job.dataLength};
    cmd.timeoutSeconds = job.timeoutSeconds;
    EmuResult r = s.device->Execute(cmd, s.cancel);
    EndShortBlockTransfer(cmd, r);
    return r;
}

void Bus::FinishLocked(Job* job) {
    if (stepping_ && job->async() && job->result.requestStatus != HBLX_ABORTED) {
        job->state = Job::State::Parked;
        parked_.push_back(job);
        parkedCv_.notify_all();
    } else {
        QueueDeliveryLocked(job);
    }
}

void Bus::QueueDeliveryLocked(Job* job) {
    job->state = Job::State::Delivering;
    deliveries_.push_back(job);
    deliverCv_.notify_one();
}

std::unique_ptr<Bus::Job> Bus::CompleteLocked(Job* job) {
    auto it = jobs_.find(job->block);
    std::unique_ptr<Job> owned = std::move(it->second);
    jobs_.erase(it);

    HblxExecBlock* b = job->block;
    const EmuResult& r = job->result;
    b->hostStatus = r.hostStatus;
    b->targetStatus = r.targetStatus;
    if (r.targetStatus == HBLX_TARGET_CHECK) {
        size_t n = std::min<size_t>(job->senseLength, sizeof b->sense);
        std::memcpy(b->sense, r.sense.data(), n);
        std::memset(b->sense + n, 0, sizeof b->sense - n);
    }
    std::atomic_ref<uint8_t>(b->status).store(r.requestStatus, std::memory_order_release);
    return owned;
}

void Bus::Signal(const Job& job) {
    // From here on only a posted block may still be touched: its routine
    // is given it, so its owner keeps it until then.
    if (job.flags & HBLX_FLAG_EVENT) {
        uint64_t one = 1;
        (void)!write(job.eventFd, &one, sizeof one);
    } else if (job.flags & HBLX_FLAG_POSTING) {
        reinterpret_cast<HblxPostRoutine>(job.completion)(job.block);
    }
}

void Bus::Deliver() {
    std::unique_lock lk(m_);
    for (;;) {
        deliverCv_.wait(lk, [&] { return deliveryStop_ || !deliveries_.empty(); });
        if (deliveries_.empty()) return;
        Job* job = deliveries_.front();
        deliveries_.pop_front();
        std::unique_ptr<Job> owned = CompleteLocked(job);
        lk.unlock();
        Signal(*job);
        owned.reset();
        lk.lock();
    }
}

void Bus::StopSlotLocked(Slot& s) {
    s.stopping = true;
    for (Job* job : s.queue) {
        job->result = EmuResult::Aborted();
        QueueDeliveryLocked(job);
    }
    s.queue.clear();
    if (s.running) {
        s.running->abortRequested = true;
        s.cancel.Raise();
    }
    s.cv.notify_one();
}

void Bus::Shutdown() {
    std::vector<Slot*> slots;
    {
        std::lock_guard lk(m_);
        if (stopped_) return;
        stopped_ = true;
        for (auto& [address, slot] : slots_) {
            StopSlotLocked(*slot);
            slots.push_back(slot.get());
        }
        stepping_ = false;
        for (Job* job : parked_) QueueDeliveryLocked(job);
        parked_.clear();
    }
    // Workers hand over their last outcomes before the delivery thread is
    // told to stop, so that every block gets its final status.
    for (Slot* s : slots) s->worker.join();
    {
        std::lock_guard lk(m_);
        deliveryStop_ = true;
        deliverCv_.notify_one();
    }
    delivery_.join();
    std::lock_guard lk(m_);
    slots_.clear();
}

std::vector<LogEntry> Bus::Log() const {
    std::lock_guard lk(m_);
    return log_.Snapshot();
}

void Bus::ClearLog() {
    std::lock_guard lk(m_);
    log_.Clear();
}

int Bus::AddFault(const FaultRule& rule) {
    std::lock_guard lk(m_);
    return faults_.Add(rule);
}

bool Bus::RemoveFault(int id) {
    std::lock_guard lk(m_);
    return faults_.Remove(id);
}

void Bus::ClearFaults() {
    std::lock_guard lk(m_);
    faults_.Clear();
}

void Bus::SetStepping(bool on) {
    std::lock_guard lk(m_);
    stepping_ = on;
    if (!on) {
        for (Job* job : parked_) QueueDeliveryLocked(job);
        parked_.clear();
    }
}

bool Bus::Step() {
    std::lock_guard lk(m_);
    if (parked_.empty()) return false;
    Job* job = parked_.front();
    parked_.pop_front();
    QueueDeliveryLocked(job);
    return true;
}

size_t Bus::StepAll() {
    std::lock_guard lk(m_);
    size_t n = parked_.size();
    for (Job* job : parked_) QueueDeliveryLocked(job);
    parked_.clear();
    return n;
}

size_t Bus::Parked() const {
    std::lock_guard lk(m_);
    return parked_.size();
}

bool Bus::WaitParked(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lk(m_);
    return parkedCv_.wait_for(lk, limit, [&] { return parked_.size() >= n; });
}

}  // namespace hblx
