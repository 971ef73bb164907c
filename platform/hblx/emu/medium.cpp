/*
 * Holds the contents of an emulated disc and returns full raw sectors, whatever form they were
 * stored in. A read tries single rewritten sectors first, then written runs, then extents, so
 * newer data hides older. Sequential writes extend runs, whose bytes RunBytes keeps in one
 * temporary file shared by the process; writes that touch an existing run become single sectors
 * instead. WriteSectors keeps these layers consistent, while Validate checks the tables of tracks
 * and sessions, not the sector data.
 */
#include "platform/hblx/emu/medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hblx {

Result<std::shared_ptr<const SectorFile>> SectorFile::Open(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(path + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(path + ": not a regular file");
    }
    // The SectorFile takes over the descriptor and closes it in its destructor.
    return std::shared_ptr<const SectorFile>(new SectorFile(fd, uint64_t(st.st_size), path));
}

SectorFile::~SectorFile() { close(fd_); }

// Fills the whole of `out` or answers false; after a failure part of it may already be
// overwritten. pread takes its own offset, so reads do not disturb each other through a shared
// file position.
bool SectorFile::Read(uint64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t got = pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool ValidIsrc(std::string_view t) {
    if (t.size() != 12) return false;
    for (size_t i = 0; i < 12; ++i) {
        char c = t[i];
        bool digit = c >= '0' && c <= '9';
        // The first five characters may be capital letters or digits, the other seven must be
        // digits: ABC122400001 passes, and a lower-case letter or a hyphen does not.
        if (i < 5 ? !(digit || (c >= 'A' && c <= 'Z')) : !digit) return false;
    }
    return true;
}

bool ValidCatalog(std::string_view t) {
    return t.size() == 13 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const MediumTrack* Medium::FindTrack(uint8_t number) const {
    for (const MediumTrack& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

// A track runs from its pregap up to, but not including, its end, so an address where one track
// ends and the next begins belongs to the next.
const MediumTrack* Medium::TrackAt(int32_t address) const {
    for (const MediumTrack& t : tracks)
        if (address >= t.pregapStart && address < t.end) return &t;
    return nullptr;
}

QPosition Medium::QAt(int32_t address) const {
    QPosition q;
    q.absolute = address;
    const MediumTrack* t = TrackAt(address);
    // Addresses before the first pregap count as part of the first track, so they get index 0 and
    // a negative relative address.
    if (!t && !tracks.empty() && address < tracks.front().pregapStart) t = &tracks.front();  // the first pregap
    if (!t) {
        // Past a track: the lead-out of the session it ends.
        q.track = 0xAA;
        // Tracks are in ascending order, so the last match is the nearest track before the
        // address. With tracks ending at 1000 and 5000, address 1200 in a gap between them gives
        // relative 200. With no tracks, control and relative keep their defaults.
        for (const MediumTrack& tr : tracks)
            if (tr.end <= address) {
                q.control = tr.control;
                q.relative = address - tr.end;
            }
        return q;
    }
    q.control = t->control;
    q.track = t->number;
    q.index = address < t->start ? 0 : 1;
    // Negative in the pregap: with a start of 150, address 149 gives -1 and index 0.
    q.relative = address - t->start;
    return q;
}

const Medium::Extent* Medium::ExtentAt(int32_t address) const {
    // Finds the first extent that starts after the address and steps back one, to the nearest
    // start at or below it. This needs extents_ sorted by first address, as AddExtent keeps it.
    auto it = std::upper_bound(extents_.begin(), extents_.end(), address,
                               [](int32_t a, const Extent& e) { return a < e.first; });
    if (it == extents_.begin()) return nullptr;
    --it;
    // The end is worked out in 64 bits, since first plus count may not fit an int32_t.
    return int64_t(address) < int64_t(it->first) + it->count ? &*it : nullptr;
}

const std::pair<const int32_t, Medium::Run>* Medium::RunAt(int32_t address) const {
    auto it = runs_.upper_bound(address);
    if (it == runs_.begin()) return nullptr;
    --it;
    return int64_t(address) < int64_t(it->first) + it->second.count ? &*it : nullptr;
}

// Looks at runs only, not at extents or single sectors. Two neighbours are enough: the first run
// at or after the address, and the one before it. A run of 50 at 100 overlaps a write at 149 but
// not one at 150, so a write that continues a run is not an overlap.
bool Medium::Overlaps(int32_t address, uint32_t count) const {
    auto it = runs_.lower_bound(address);
    if (it != runs_.end() && int64_t(it->first) < int64_t(address) + count) return true;
    if (it == runs_.begin()) return false;
    --it;
    return int64_t(it->first) + it->second.count > address;
}

bool Medium::Recorded(int32_t address) const { return written_.count(address) || RunAt(address) || ExtentAt(address); }

namespace {

// Written sectors live in one sparse temporary file of the process, not in
// memory: a disc's 700 MB are the page cache's to keep or write out. Each
// run has its own range of the file; a range given up is punched out, so
// the file holds only what the media still have.
class SectorStore {
public:
    static SectorStore& Get() {
        static SectorStore* store = new SectorStore;  // never destroyed: media outlive statics
        return *store;
    }

    uint64_t Allocate(size_t n) {
        // Rounds up to whole grains, so 70000 bytes take 131072 and punching out one range cannot
        // touch its neighbour. A size of 0 still takes one grain. Offsets only grow, and a
        // released range is not handed out again.
        const uint64_t rounded = (uint64_t(n) + kGrain - 1) / kGrain * kGrain;
        return next_.fetch_add(rounded ? rounded : kGrain);
    }

    void Release(uint64_t at, size_t n) {
        if (n == 0) return;
        // The size must be the one given to Allocate, so that both round to the same range. A
        // failed punch is ignored: it costs disk space, but no later range reuses those bytes.
        const uint64_t rounded = (uint64_t(n) + kGrain - 1) / kGrain * kGrain;
        (void)fallocate(fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(at), off_t(rounded));
    }

    void Write(uint64_t at, std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = pwrite(fd(), bytes.data(), bytes.size(), off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::bad_alloc();  // the store's disk is full
            bytes = bytes.subspan(size_t(n));
            at += uint64_t(n);
        }
    }

    // Fills all of `out`. A range may be allocated beyond the file's current end, and what lies
    // there comes back as zeros.
    void Read(uint64_t at, std::span<uint8_t> out) const {
        while (!out.empty()) {
            const ssize_t n = pread(fd(), out.data(), out.size(), off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::memset(out.data(), 0, out.size());  // never written: a hole reads as zeros
                return;
            }
            out = out.subspan(size_t(n));
            at += uint64_t(n);
        }
    }

    void Copy(uint64_t from, uint64_t to, size_t n) {
        loff_t in = loff_t(from), out = loff_t(to);
        while (n > 0) {
            const ssize_t done = copy_file_range(fd(), &in, fd(), &out, n, 0);
            if (done < 0 && errno == EINTR) continue;
            // The call has moved `in` and `out` past what it copied, so the loop below continues
            // from that point.
            if (done <= 0) break;
            n -= size_t(done);
        }
        // Where the system copies no range within a file: through memory.
        std::vector<uint8_t> piece(std::min<size_t>(n, size_t(1) << 20));
        // If everything was copied above, n is 0, the piece is empty and this loop does not run.
        while (n > 0) {
            const size_t k = std::min(n, piece.size());
            Read(uint64_t(in), {piece.data(), k});
            Write(uint64_t(out), {piece.data(), k});
            in += loff_t(k);
            out += loff_t(k);
            n -= k;
        }
    }

private:
    static constexpr uint64_t kGrain = 64 * 1024;

    int fd() const {
        // The file is opened on first use. If this throws, the flag stays unset and the next call
        // tries again.
        std::call_once(opened_, [this] {
            const char* t = std::getenv("TMPDIR");
            const std::string folder = t && *t ? t : "/tmp";
            fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            // Some file systems do not support O_TMPFILE; there a named file is made and unlinked
            // at once, with the same effect.
            if (fd_ < 0) {
                std::string name = folder + "/hblx-sectors-XXXXXX";
                fd_ = mkostemp(name.data(), O_CLOEXEC);
                if (fd_ >= 0) unlink(name.c_str());
            }
            if (fd_ < 0) throw std::bad_alloc();
        });
        return fd_;
    }

    mutable std::once_flag opened_;
    mutable int fd_ = -1;
    std::atomic<uint64_t> next_{0};
};

}  // namespace

RunBytes::RunBytes(const RunBytes& other) { *this = other; }

RunBytes& RunBytes::operator=(const RunBytes& other) {
    if (this == &other) return *this;
    // Dropped first so that reserve does not copy old bytes that are about to be replaced. The
    // copy gets its own range, with room for the bytes in use rather than for the other's full
    // capacity.
    size_ = 0;
    reserve(other.size_);
    SectorStore::Get().Copy(other.at_, at_, other.size_);
    size_ = other.size_;
    return *this;
}

// The source is left with a capacity of 0, so its destructor releases nothing and the range keeps
// a single owner.
RunBytes::RunBytes(RunBytes&& other) noexcept
    : at_(std::exchange(other.at_, 0)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

RunBytes& RunBytes::operator=(RunBytes&& other) noexcept {
    if (this == &other) return *this;
    SectorStore::Get().Release(at_, capacity_);
    at_ = std::exchange(other.at_, 0);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
}

RunBytes::~RunBytes() {
    if (capacity_) SectorStore::Get().Release(at_, capacity_);
}

void RunBytes::reserve(size_t n) {
    if (n <= capacity_) return;
    SectorStore& store = SectorStore::Get();
    const uint64_t at = store.Allocate(n);
    // The bytes must be copied before the old range is released, because releasing punches them
    // out.
    if (size_) store.Copy(at_, at, size_);
    if (capacity_) store.Release(at_, capacity_);
    at_ = at;
    capacity_ = n;
}

void RunBytes::append(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // At least doubles the room when it runs out, so that repeated small appends do not copy the
    // run each time.
    if (size_ + bytes.size() > capacity_) reserve(std::max(size_ + bytes.size(), capacity_ * 2));
    SectorStore::Get().Write(at_ + size_, bytes);
    // Raised after the write, so if the store throws, the size still covers only complete appends.
    size_ += bytes.size();
}

void RunBytes::read(size_t from, std::span<uint8_t> out) const { SectorStore::Get().Read(at_ + from, out); }

// The bytes per sector as the writer sends them. 2056 is an 8-byte subheader with 2048 bytes of
// data, and 2332 the same subheader with 2324; the rest of the raw sector is built on reading.
size_t Medium::WrittenSize(Written form) {
    switch (form) {
    case Written::Raw: return kRawSector;
    case Written::Mode1User: return kUserSector;
    case Written::Form1: return 2056;
    case Written::Xa: return 2332;
    }
    return kRawSector;
}

// Answers false when nothing is recorded at the address, and also when the image file cannot
// supply the sector.
bool Medium::ReadRaw(int32_t address, std::span<uint8_t, kRawSector> out) const {
    // Single sectors must be looked up before runs, because a rewrite leaves the old bytes in the
    // run.
    if (auto w = written_.find(address); w != written_.end()) {
        std::memcpy(out.data(), w->second.data(), kRawSector);
        return true;
    }
    if (const auto* run = RunAt(address)) {
        const Run& r = run->second;
        const size_t size = WrittenSize(r.form);
        std::array<uint8_t, kRawSector> sent;
        // Sectors in a run have one size, so the fourth sector of a Mode1User run starts at 3 *
        // kUserSector.
        r.bytes.read(size_t(address - run->first) * size, {sent.data(), size});
        const uint8_t* d = sent.data();
        switch (r.form) {
        case Written::Raw:
            std::memcpy(out.data(), d, kRawSector);
            break;
        case Written::Mode1User:
            BuildMode1Sector(out, address, std::span<const uint8_t, kUserSector>(d, kUserSector));
            break;
        case Written::Xa:
            // Bit 0x20 of the subheader's submode byte marks form 2, which uses all 2332 bytes.
            // Otherwise the sector is form 1, and just the first 2056 of them count.
            if (d[2] & 0x20) {
                BuildForm2Sector(out, address, std::span<const uint8_t, 2332>(d, 2332));
                break;
            }
            [[fallthrough]];
        case Written::Form1:
            BuildForm1Sector(out, address, std::span<const uint8_t, 2056>(d, 2056));
            break;
        }
        return true;
    }
    const Extent* e = ExtentAt(address);
    if (!e) return false;
    uint64_t index = uint64_t(address - e->first);
    switch (e->layout) {
    case Layout::Raw:
        return e->file->Read(e->offset + index * kRawSector, out);
    case Layout::Mode1User: {
        std::array<uint8_t, kUserSector> user;
        if (!e->file->Read(e->offset + index * kUserSector, user)) return false;
        BuildMode1Sector(out, address, user);
        return true;
    }
    case Layout::Silence:
        BuildSilence(address, out);
        return true;
    }
    return false;
}

void Medium::BuildSilence(int32_t address, std::span<uint8_t, kRawSector> out) const {
    // The track decides what an empty sector looks like: plain zeros for audio or outside any
    // track, a Mode 1 sector with zeroed user data, or a Mode 2 sector of zeros.
    const MediumTrack* t = TrackAt(address);
    if (!t || t->audio()) std::memset(out.data(), 0, kRawSector);
    else if (t->mode == TrackMode::Mode1) BuildMode1Sector(out, address, std::array<uint8_t, kUserSector>{});
    else BuildMode2ZeroSector(out, address);
}

void Medium::ReadRawOrSilence(int32_t address, std::span<uint8_t, kRawSector> out) const {
    if (!ReadRaw(address, out)) BuildSilence(address, out);
}

void Medium::WriteRaw(int32_t address, std::span<const uint8_t, kRawSector> sector) {
    WriteSectors(address, Written::Raw, sector);
}

void Medium::WriteSectors(int32_t address, Written form, std::span<const uint8_t> data) {
    const size_t size = WrittenSize(form);
    // Bytes after the last whole sector are ignored.
    uint32_t count = uint32_t(data.size() / size);
    if (count == 0) return;
    // Runs only grow at their end. If any part of the write meets a run, the whole write goes to
    // written_, in raw form.
    if (Overlaps(address, count)) {
        // Rewriting what a run holds: rare, so sector by sector.
        std::array<uint8_t, kRawSector> raw;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* d = data.data() + size_t(i) * size;
            const int32_t a = address + int32_t(i);
            switch (form) {
            case Written::Raw: std::memcpy(raw.data(), d, kRawSector); break;
            case Written::Mode1User: BuildMode1Sector(raw, a, std::span<const uint8_t, kUserSector>(d, kUserSector)); break;
            case Written::Form1: BuildForm1Sector(raw, a, std::span<const uint8_t, 2056>(d, 2056)); break;
            case Written::Xa:
                if (d[2] & 0x20) BuildForm2Sector(raw, a, std::span<const uint8_t, 2332>(d, 2332));
                else BuildForm1Sector(raw, a, std::span<const uint8_t, 2056>(d, 2056));
                break;
            }
            written_[a].assign(raw.begin(), raw.end());
        }
        return;
    }
    // Older single sectors in this range must go, or ReadRaw would find them before the new run.
    if (!written_.empty()) written_.erase(written_.lower_bound(address), written_.lower_bound(int32_t(address + int64_t(count))));
    while (count > 0) {
        Run* run = nullptr;
        if (auto it = runs_.lower_bound(address); it != runs_.begin()) {
            --it;
            Run& r = it->second;
            // A run is extended only if it ends exactly at this address, holds the same form and
            // is not full; otherwise a new one starts here.
            if (int64_t(it->first) + r.count == address && r.form == form && r.count < kRunSectors) run = &r;
        }
        if (!run) {
            // Room for the whole run at once: the store is sparse, so what
            // is never written costs nothing, and the run never moves.
            run = &runs_[address];
            run->form = form;
            run->bytes.reserve(size_t(kRunSectors) * size);
        }
        // A write that passes the run's limit is split: with room for 10 sectors and 25 to write,
        // 10 go here and the next round starts a new run for the other 15.
        const uint32_t take = std::min(count, kRunSectors - run->count);
        run->bytes.append(data.first(take * size));
        run->count += take;
        data = data.subspan(take * size);
        address += int32_t(take);
        count -= take;
    }
}

// Inserts in order of first address, which ExtentAt relies on. Empty extents are dropped.
void Medium::AddExtent(Extent e) {
    if (e.count == 0) return;
    auto it = std::upper_bound(extents_.begin(), extents_.end(), e.first,
                               [](int32_t a, const Extent& x) { return a < x.first; });
    extents_.insert(it, std::move(e));
}

std::vector<std::pair<int32_t, uint32_t>> Medium::RecordedRuns() const {
    std::vector<std::pair<int32_t, uint32_t>> spans;
    for (const Extent& e : extents_) spans.push_back({e.first, e.count});
    for (const auto& [a, r] : runs_) spans.push_back({a, r.count});
    for (const auto& [a, _] : written_) spans.push_back({a, 1});
    // Sorting by first address lets one pass merge the three sources, since a span can then only
    // meet the latest run.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int32_t, uint32_t>> runs;
    for (const auto& [first, count] : spans) {
        if (!runs.empty()) {
            auto& last = runs.back();
            int64_t lastEnd = int64_t(last.first) + last.second;
            // Spans that merely touch are joined too. (0,100), (50,10) and (100,20) become
            // (0,120); the maximum keeps the short span inside from cutting the run back.
            if (first <= lastEnd) {
                last.second = uint32_t(std::max<int64_t>(lastEnd, int64_t(first) + count) - last.first);
                continue;
            }
        }
        runs.push_back({first, count});
    }
    return runs;
}

// Stops at the first rule broken and names the track or session where there is one.
Status Medium::Validate() const {
    if (!catalog.empty() && !ValidCatalog(catalog)) return Fail("catalog number \"" + catalog + "\" is not 13 digits");
    if (tracks.size() > 99) return Fail("more than 99 tracks");
    if (capacity <= 0) return Fail("capacity must be positive");
    for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].number != i + 1) return Fail("sessions must be numbered 1 up");
    int32_t previousEnd = INT32_MIN;
    uint8_t previousSession = 1;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const MediumTrack& t = tracks[i];
        std::string name = "track " + std::to_string(t.number);
        if (t.number != i + 1) return Fail("tracks must be numbered 1 up without gaps (found " + name + " in place " + std::to_string(i + 1) + ")");
        if (uint8_t(t.mode) > 5) return Fail(name + ": unknown mode");
        if (uint8_t(t.state) > 4) return Fail(name + ": unknown state");
        if (t.control > 0x0F) return Fail(name + ": control bits above 0x0F");
        // Refuses both mismatches: an audio track with the data bit, and a data track without it.
        if (t.audio() == bool(t.control & kControlData)) return Fail(name + ": its data bit does not match its mode");
        // previousSession starts at 1, so a track that passes has a session from 1 to
        // sessions.size(). The lead-out lookup below needs this to stay within the vector.
        if (t.session < previousSession || t.session > sessions.size()) return Fail(name + ": in no session that exists, or out of order");
        previousSession = t.session;
        if (t.pregapStart < kLowestAddress) return Fail(name + ": starts before the lead-in");
        if (!(t.pregapStart <= t.start && t.start <= t.end)) return Fail(name + ": its pregap, start and end are out of order");
        // A track may begin exactly where the one before it ends; gaps between tracks are allowed.
        if (t.pregapStart < previousEnd) return Fail(name + ": overlaps the track before it");
        if (t.end > sessions[t.session - 1].leadOut) return Fail(name + ": ends after its session's lead-out");
        if (!t.isrc.empty() && !ValidIsrc(t.isrc)) return Fail(name + ": ISRC \"" + t.isrc + "\" is not 5 letters or digits and 7 digits");
        previousEnd = t.end;
    }
    int32_t previousLeadOut = INT32_MIN;
    for (const MediumSession& s : sessions) {
        // Equal lead-outs pass. As each track ends by its session's lead-out, the capacity check
        // below bounds the tracks as well.
        if (s.leadOut < previousLeadOut) return Fail("session " + std::to_string(s.number) + ": its lead-out comes before the one before it");
        if (s.leadOut > capacity) return Fail("session " + std::to_string(s.number) + ": its lead-out lies beyond the capacity");
        if (s.discType != 0x00 && s.discType != 0x10 && s.discType != 0x20)
            return Fail("session " + std::to_string(s.number) + ": disc type must be 0x00, 0x10 or 0x20");
        previousLeadOut = s.leadOut;
    }
    return Status::Ok();
}

}  // namespace hblx
