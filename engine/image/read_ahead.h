// Reads small source files ahead of the streamer on a few helper threads.
// For a file of a few kilobytes, opening, reading and closing it costs many
// times more than copying its bytes into the track, and those calls are what
// the image's write spends its time on; run on spare cores they overlap with
// the copy. Files are handed back in the order they were queued. A file that
// could not be opened or read ahead is reported as such, and the streamer
// then reads it itself, so every error and message stays as it was.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SourceFolder;

class SourceReadAhead {
public:
    // Larger files are read straight into the streamer's buffer.
    static constexpr uint32_t kLargestFile = 256 * 1024;
    // Bytes held ahead at most.
    static constexpr size_t kBudget = 8u << 20;

    // `threads` 0 reads nothing ahead.
    explicit SourceReadAhead(unsigned threads = DefaultThreads());
    ~SourceReadAhead();
    SourceReadAhead(const SourceReadAhead&) = delete;
    SourceReadAhead& operator=(const SourceReadAhead&) = delete;

    // One thread fewer than the machine's cores, at most three.
    static unsigned DefaultThreads();

    // Queues the first `size` bytes of `path`; false when it is not taken
    // (no threads, too large, or the budget is spent) and the caller reads
    // the file itself.
    bool Queue(const std::string& path, uint32_t size);

    struct Data {
        bool ok = false;  // opened and read; else the caller reads it itself
        const uint8_t* bytes = nullptr;
        size_t size = 0;  // fewer than asked when the file shrank
    };
    // The oldest queued file, waited for; valid until PopFront.
    Data Front();
    void PopFront();

private:
    struct Job {
        std::string path;
        uint32_t size = 0;
        std::vector<uint8_t> bytes;
        bool ok = false;
        bool done = false;
    };
    void Work();
    static void Read(SourceFolder& folder, Job& j);
    static constexpr size_t kWakeJobs = 16, kTakeJobs = 4, kMaxJobs = 1024;

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::unique_ptr<Job>> jobs_;
    size_t next_ = 0;  // the first job no thread has taken
    size_t held_ = 0;  // bytes of the queued jobs
    unsigned idle_ = 0;     // threads waiting for a job
    bool waiting_ = false;  // the caller waits for the front job
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Stats a list of source files on helper threads, in runs taken in list
// order, while the caller walks the same list: the fix-up asks every file
// for its current length, and a stat is one path walk in the kernel that
// spare cores can do. The caller takes a run no thread has started itself,
// so it never waits for an idle thread.
class SourceStatAhead {
public:
    // What the length of a file needs of its stat.
    struct Answer {
        int error = 0;  // 0, or the errno of the failed stat
        mode_t mode = 0;
        uid_t uid = 0;
        int64_t size = 0;
    };
    // The answer of a stat that returned `result` (errno read on failure).
    static Answer Of(int result, const struct stat& st);

    SourceStatAhead();
    ~SourceStatAhead();
    SourceStatAhead(const SourceStatAhead&) = delete;
    SourceStatAhead& operator=(const SourceStatAhead&) = delete;

    // The list, in the order the caller will ask; then Start.
    void Add(const char* path);
    // `threads` helpers (0: every stat on the caller's thread); a short
    // list stays on the caller's thread.
    void Start(unsigned threads = SourceReadAhead::DefaultThreads());

    size_t Size() const { return starts_.size(); }
    const char* Path(size_t n) const { return names_.data() + starts_[n]; }
    // The stat of file n, taken on the way here or now.
    const Answer& Get(size_t n);

private:
    static constexpr size_t kRun = 256;
    enum : uint8_t { kFree, kTaken, kDone };
    void StatRun(SourceFolder& folder, size_t run);
    void Work();

    std::string names_;  // the paths, each ended by a zero
    std::vector<size_t> starts_;
    std::vector<Answer> answers_;
    std::unique_ptr<std::atomic<uint8_t>[]> state_;  // per run
    size_t runs_ = 0;
    std::atomic<size_t> next_{0};  // the first run no helper has looked at
    std::atomic<bool> stop_{false};
    std::unique_ptr<SourceFolder> folder_;  // the caller's
    std::vector<std::thread> threads_;
};
