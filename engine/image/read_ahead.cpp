// Small source files read ahead on helper threads (see read_ahead.h).
#include "engine/image/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "engine/core/port.h"
#include "engine/image/stream.h"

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
        held_ += size;
        // A thread is woken for a handful of files, not for each: waking
        // costs more than reading one. Busy threads take them anyway.
        if (idle_ == 0 || jobs_.size() - next_ < kWakeJobs) return true;
    }
    wake_.notify_one();
    return true;
}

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
    j.bytes.resize(j.ok ? size_t(got) : 0);
    close(fd);
}
