// Small source files read ahead on helper threads (see read_ahead.h).
#include "engine/image/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/core/port.h"
#include "engine/image/stream.h"

// Leaves one core to the caller and stops at three: 2 cores give 1 thread, 8 give 3. One core, or
// an unknown count reported as 0, gives none, and Queue then refuses every file.
unsigned SourceReadAhead::DefaultThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores - 1, 3u) : 0;
}

SourceReadAhead::SourceReadAhead(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

SourceReadAhead::~SourceReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // The threads finish the files they have already taken before they see stop_. They must be
    // joined while jobs_ still exists, since they hold plain pointers into it.
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool SourceReadAhead::Queue(const std::string& path, uint32_t size) {
    if (threads_.empty() || size > kLargestFile) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_ + size > kBudget || jobs_.size() >= kMaxJobs) return false;
        auto job = std::make_unique<Job>();
        job->path = path;
        job->size = size;
        jobs_.push_back(std::move(job));
        // The announced size is charged, and PopFront gives back the same figure, however many
        // bytes the read returned.
        held_ += size;
        // A thread is woken for a handful of files, not for each: waking
        // costs more than reading one. Busy threads take them anyway.
        if (idle_ == 0 || jobs_.size() - next_ < kWakeJobs) return true;
    }
    wake_.notify_one();
    return true;
}

// Waits for the oldest job, so results come in queue order whichever thread finishes first. The
// bytes still belong to the job and are gone after PopFront.
SourceReadAhead::Data SourceReadAhead::Front() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (jobs_.empty()) return {};
    Job& j = *jobs_.front();
    if (!j.done && next_ == 0 && idle_ > 0) wake_.notify_all();  // nobody took it yet
    waiting_ = true;
    finished_.wait(lock, [&] { return j.done; });
    waiting_ = false;
    return {j.ok, j.bytes.data(), j.bytes.size()};
}

void SourceReadAhead::PopFront() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.empty() || !jobs_.front()->done) return;
    held_ -= jobs_.front()->size;
    jobs_.pop_front();
    // next_ is the index of the first job not taken, so it moves down with the queue: with 5 jobs
    // and next_ 3, a pop leaves 4 and next_ 2, the same job. A finished front job was taken, so
    // next_ is at least 1 here.
    --next_;
}

void SourceReadAhead::Work() {
    SourceFolder folder;  // each thread its own: the files of a folder come in a row
    std::vector<Job*> mine;
    for (;;) {
        mine.clear();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            wake_.wait(lock, [&] { return stop_ || next_ < jobs_.size(); });
            --idle_;
            if (stop_) return;
            // A few at a time, but not so many that the caller waits for
            // files one thread holds while the others are idle.
            while (next_ < jobs_.size() && mine.size() < kTakeJobs) mine.push_back(jobs_[next_++].get());
        }
        for (Job* j : mine) {
            Read(folder, *j);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                j->done = true;
                // Read under the same lock that sets done, so a caller about to sleep in Front is
                // not missed. Once the lock is released the caller may pop the job, so j must not
                // be touched again.
                wake = waiting_;
            }
            if (wake) finished_.notify_one();
        }
    }
}

void SourceReadAhead::Read(SourceFolder& folder, Job& j) {
    int fd = folder.Open(j.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    j.bytes.resize(j.size);
    int64_t got = OsReadFile(fd, j.bytes.data(), j.size);
    j.ok = got >= 0;
    // A file that has become shorter yields only the bytes read; one that has grown is cut at the
    // queued size.
    j.bytes.resize(j.ok ? size_t(got) : 0);
    close(fd);
}

SourceStatAhead::Answer SourceStatAhead::Of(int result, const struct stat& st) {
    Answer a;
    if (result == 0) a = {0, st.st_mode, st.st_uid, int64_t(st.st_size)};
    else a.error = errno;
    return a;
}

SourceStatAhead::SourceStatAhead() = default;

void SourceStatAhead::Add(const char* path) {
    // Offsets rather than pointers, because names_ may move as it grows: "ab" and then "c" start
    // at 0 and 3.
    starts_.push_back(names_.size());
    names_.append(path);
    names_.push_back('\0');
}

void SourceStatAhead::Start(unsigned threads) {
    // Everything the threads index is sized before the first one starts, so no path may be added
    // after this.
    answers_.resize(starts_.size());
    runs_ = (starts_.size() + kRun - 1) / kRun;
    state_ = std::make_unique<std::atomic<uint8_t>[]>(runs_);
    for (size_t r = 0; r < runs_; ++r) state_[r].store(kFree, std::memory_order_relaxed);
    folder_ = std::make_unique<SourceFolder>();
    // A thread costs more than the stats of a few runs.
    if (runs_ < 4) threads = 0;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

SourceStatAhead::~SourceStatAhead() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
}

void SourceStatAhead::StatRun(SourceFolder& folder, size_t run) {
    size_t end = std::min(starts_.size(), (run + 1) * kRun);
    for (size_t n = run * kRun; n < end; ++n) {
        struct stat st;
        answers_[n] = Of(folder.Stat(Path(n), &st), st);
    }
    // The release store publishes the answers of the whole run to the acquire loads in Get.
    state_[run].store(kDone, std::memory_order_release);
    state_[run].notify_all();
}

void SourceStatAhead::Work() {
    SourceFolder folder;
    while (!stop_.load(std::memory_order_relaxed)) {
        size_t run = next_.fetch_add(1);
        if (run >= runs_) return;
        uint8_t expected = kFree;
        // The exchange fails when Get has claimed the run already, so each run is filled in by one
        // thread only.
        if (state_[run].compare_exchange_strong(expected, kTaken)) StatRun(folder, run);
    }
}

const SourceStatAhead::Answer& SourceStatAhead::Get(size_t n) {
    size_t run = n / kRun;
    uint8_t s = state_[run].load(std::memory_order_acquire);
    // A run nobody has claimed is done right here instead of waited for, which also makes Get work
    // with no threads at all. If a thread wins the exchange, the loop below waits until that run
    // is done.
    if (s == kFree && state_[run].compare_exchange_strong(s, kTaken)) {
        StatRun(*folder_, run);
    } else {
        while ((s = state_[run].load(std::memory_order_acquire)) != kDone) state_[run].wait(s);
    }
    return answers_[n];
}
