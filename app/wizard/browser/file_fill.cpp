#include "app/wizard/browser/file_fill.h"

#include <mutex>

namespace orv {

struct FileFill::Channel {
    std::mutex lock;
    std::uint64_t generation = 0;
    std::vector<FileRow> pending;
    bool finished = false;

    // Takes the rows when they belong to the current fill.
    bool Deliver(std::uint64_t gen, std::vector<FileRow>& rows, bool last) {
        std::lock_guard<std::mutex> hold(lock);
        if (gen != generation) return false;
        for (FileRow& r : rows) pending.push_back(std::move(r));
        rows.clear();
        finished = last;
        return true;
    }
};

namespace {

// Everything one fill needs; it lives on the worker and dies with it.
struct FillRequest {
    std::string path;
    TreeItem item = kNoTreeItem;
    bool drives = false;
    std::string leaveOut;
    DriveSources sources;
    std::uint64_t generation = 0;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> done;
    CFolderContents contents;
    std::vector<FileRow> batch;
};

}  // namespace

FileFill::FileFill(Wake wake, BeforeRow beforeRow)
    : m_wake(std::move(wake)), m_beforeRow(std::move(beforeRow)), m_channel(std::make_shared<Channel>()) {}

FileFill::~FileFill() {
    Stop();
    Reap(true);
}

std::uint64_t FileFill::Generation() const {
    std::lock_guard<std::mutex> hold(m_channel->lock);
    return m_channel->generation;
}

void FileFill::Stop() {
    if (m_stop) m_stop->store(true);
    m_stop.reset();
    {
        std::lock_guard<std::mutex> hold(m_channel->lock);
        ++m_channel->generation;
        m_channel->pending.clear();
        m_channel->finished = false;
    }
    m_running = false;
}

std::uint64_t FileFill::Start(std::string path, TreeItem item, bool drives, std::string leaveOutDrive,
                              DriveSources sources) {
    Stop();
    Reap(false);
    auto request = std::make_unique<FillRequest>();
    request->path = std::move(path);
    request->item = item;
    request->drives = drives;
    request->leaveOut = std::move(leaveOutDrive);
    request->sources = std::move(sources);
    request->generation = Generation();
    request->stop = m_stop = std::make_shared<std::atomic<bool>>(false);
    request->done = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    Worker w;
    w.done = request->done;
    const std::uint64_t generation = request->generation;
    w.thread = std::thread([r = std::move(request), channel = m_channel, wake = m_wake, before = m_beforeRow]() mutable {
        FillRequest& q = *r;
        if (q.drives)
            q.contents.ListDrives(q.leaveOut, q.sources);
        else
            q.contents.ListFolder(q.path, q.stop.get());
        bool current = true;
        for (int i = 0; current && i < q.contents.GetCount(); ++i) {
            if (q.stop->load()) {
                current = false;
                break;
            }
            if (before) before(static_cast<std::size_t>(i));
            q.batch.push_back(MakeFileRow(q.contents.GetEntry(i), q.item));
            if (q.batch.size() == kBatchRows) {
                current = channel->Deliver(q.generation, q.batch, false);
                if (current && wake) wake();
            }
        }
        if (current && channel->Deliver(q.generation, q.batch, true) && wake) wake();
        const auto done = q.done;
        r.reset();  // the request is the worker's to free
        if (before) before(kWorkerEnd);
        done->store(true);
    });
    m_workers.push_back(std::move(w));
    return generation;
}

FileFill::Delivery FileFill::Take() {
    Delivery d;
    {
        std::lock_guard<std::mutex> hold(m_channel->lock);
        d.generation = m_channel->generation;
        d.rows.swap(m_channel->pending);
        d.finished = m_channel->finished;
        m_channel->finished = false;
    }
    if (d.finished) m_running = false;
    Reap(false);
    return d;
}

void FileFill::Reap(bool all) {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace orv
