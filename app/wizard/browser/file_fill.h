// The fill of the wizard's file list for one folder, on a worker thread.
//
// The worker owns its request (the folder, the listing, the rows it
// builds) and frees it itself; the user-interface thread never touches it.
// Rows travel in batches through a channel that carries the generation of
// the fill they belong to. Stop (user-interface thread) bumps the
// generation and raises the running fill's stop flag without waiting for
// the worker: from then on every batch of the old fill is refused under
// the channel's lock and nothing of it is ever taken, so a stopped fill
// inserts no row. The worker checks its stop flag before every row.
// A finished worker thread is joined the next time the fill is used; the
// destructor stops the fill and joins them all.
//
// Start, Stop, Take and Running: user-interface thread only. The wake
// function runs on the worker and must only ask the user-interface thread
// to call Take (it is never called after the FileFill is gone).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/wizard/browser/file_rows.h"

namespace orv {

class FileFill {
public:
    using Wake = std::function<void()>;
    // Rows per batch: enough that a folder of many thousand files wakes the
    // user-interface thread a few dozen times, few enough that the first
    // rows show at once.
    static constexpr std::size_t kBatchRows = 256;
    // For tests: runs on the worker before it builds row `index`, after it
    // found its stop flag clear, and with kWorkerEnd as it ends.
    static constexpr std::size_t kWorkerEnd = static_cast<std::size_t>(-1);
    using BeforeRow = std::function<void(std::size_t index)>;

    explicit FileFill(Wake wake, BeforeRow beforeRow = {});
    ~FileFill();
    FileFill(const FileFill&) = delete;
    FileFill& operator=(const FileFill&) = delete;

    // Stops any running fill and starts one for `path` (for the drives,
    // leaving out `leaveOutDrive`, when `drives` is set). Answers its
    // generation.
    std::uint64_t Start(std::string path, TreeItem item, bool drives = false, std::string leaveOutDrive = {},
                        DriveSources sources = {});
    // Never waits for the worker.
    void Stop();

    struct Delivery {
        std::uint64_t generation = 0;
        std::vector<FileRow> rows;  // in listing order
        bool finished = false;      // the last rows of the fill are in
    };
    // The rows delivered by the current fill since the last Take.
    Delivery Take();
    // A fill was started and has not delivered its last rows yet.
    bool Running() const { return m_running; }
    std::uint64_t Generation() const;

private:
    struct Channel;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void Reap(bool all);

    Wake m_wake;
    BeforeRow m_beforeRow;
    std::shared_ptr<Channel> m_channel;
    std::shared_ptr<std::atomic<bool>> m_stop;  // the running fill's
    std::vector<Worker> m_workers;
    bool m_running = false;
};

}  // namespace orv
