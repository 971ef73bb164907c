// The medium of an emulated drive: sessions of tracks with their modes,
// states and Q control bits, the PMA, the catalog number and ISRCs, and the
// sectors, addressed by signed address (address 0 is disc time 00:02:00, the
// lead-in and the first pregap lie below it).
//
// Sectors live in a sparse store of extents. An extent takes its sectors
// from a file (raw 2,352-byte sectors, or 2,048 bytes of Mode 1 user data
// whose raw sector is built on demand) or is generated silence; sectors a
// recorder writes are kept in memory and win over the extents, in runs of
// consecutive addresses, each run either whole sectors or the data the host
// sent (built into raw sectors when read, as the drive's encoder would). A
// medium is a value: copies share their read-only files.
//
// Not thread-safe; a device uses its medium from its bus worker only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hblx/emu/medium_sector.h"
#include "platform/hblx/emu/result.h"

namespace hblx {

enum class TrackMode : uint8_t { Audio = 0, Mode1 = 1, Mode2 = 2, XaMixed = 3, XaForm1 = 4, XaForm2 = 5 };
enum class TrackState : uint8_t { Complete = 0, Empty = 1, Partial = 2, Incomplete = 3, Damaged = 4 };

// Q control nibble (ECMA-130 22.3.2.2).
enum : uint8_t {
    kControlPreEmphasis = 0x1,
    kControlCopyPermitted = 0x2,
    kControlData = 0x4,
    kControlFourChannel = 0x8,
};

struct MediumTrack {
    uint8_t number = 1;
    uint8_t session = 1;
    TrackMode mode = TrackMode::Mode1;
    TrackState state = TrackState::Complete;
    uint8_t control = kControlData;
    int32_t pregapStart = 0;  // index 0; equal to start when there is no pregap
    int32_t start = 0;        // index 1
    int32_t end = 0;          // one past the last sector
    std::string isrc;         // 12 characters, or empty

    bool audio() const { return mode == TrackMode::Audio; }
    int32_t length() const { return end - start; }
};

struct MediumSession {
    uint8_t number = 1;
    uint8_t discType = 0x00;  // A0 PSEC: 0x00 CD-DA/CD-ROM, 0x10 CD-i, 0x20 CD-ROM XA
    int32_t leadOut = 0;      // start of the session's lead-out
    bool closed = true;       // its lead-out is written
    bool appendable = false;  // closed leaving the disc open for another session
};

// A PMA entry as a recorder keeps it before the TOC is written.
struct PmaEntry {
    uint8_t track = 0;
    uint8_t control = 0;
    int32_t start = 0;
    int32_t end = 0;
};

// Where a Q sub-channel of the program area puts an address.
struct QPosition {
    uint8_t control = 0;
    uint8_t track = 0;    // 0xAA in the lead-out
    uint8_t index = 1;
    int32_t absolute = 0;
    int32_t relative = 0;  // from index 1; negative in the pregap
};

class SectorFile;

// The bytes of a run of written sectors, kept in a sparse temporary file of
// the process rather than in memory, so that a recorded disc costs the page
// cache, not the emulator's resident memory.
class RunBytes {
public:
    RunBytes() = default;
    RunBytes(const RunBytes& other);
    RunBytes& operator=(const RunBytes& other);
    RunBytes(RunBytes&& other) noexcept;
    RunBytes& operator=(RunBytes&& other) noexcept;
    ~RunBytes();
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void reserve(size_t n);
    void append(std::span<const uint8_t> bytes);
    // out.size() bytes from offset `from`.
    void read(size_t from, std::span<uint8_t> out) const;

private:
    uint64_t at_ = 0;  // in the store
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class Medium {
public:
    // Blank capacity of a 74-minute disc, the lead-out's latest start.
    static constexpr int32_t kDefaultCapacity = 333000;
    // The longest lead-in and the first pregap lie above this address.
    static constexpr int32_t kLowestAddress = -11400;

    std::vector<MediumSession> sessions;
    std::vector<MediumTrack> tracks;  // of all sessions, in order
    std::vector<PmaEntry> pma;
    std::string catalog;              // 13 digits, or empty
    int32_t capacity = kDefaultCapacity;

    const MediumTrack* FindTrack(uint8_t number) const;
    // The track whose pregap or body holds the address.
    const MediumTrack* TrackAt(int32_t address) const;
    int32_t leadOut() const { return sessions.empty() ? 0 : sessions.back().leadOut; }
    QPosition QAt(int32_t address) const;

    // Whole sectors: false when the address holds nothing.
    bool ReadRaw(int32_t address, std::span<uint8_t, kRawSector> out) const;
    bool Recorded(int32_t address) const;
    // What an unrecorded address of a track reads as for an export: silence
    // in audio, a sector of zeros of the track's mode in data.
    void ReadRawOrSilence(int32_t address, std::span<uint8_t, kRawSector> out) const;
    void WriteRaw(int32_t address, std::span<const uint8_t, kRawSector> sector);
    // How written sectors are kept: whole, or as sent and built when read.
    // Xa is 2,332 bytes of sub-header and data, a Form 1 sector (of its
    // first 2,056 bytes) unless its sub-header names Form 2.
    enum class Written : uint8_t { Raw, Mode1User, Form1, Xa };
    static size_t WrittenSize(Written form);
    // Consecutive sectors from the address, WrittenSize(form) bytes each.
    void WriteSectors(int32_t address, Written form, std::span<const uint8_t> data);

    // Sources of sectors for the loaders.
    enum class Layout : uint8_t { Raw, Mode1User, Silence };
    struct Extent {
        int32_t first = 0;
        uint32_t count = 0;
        Layout layout = Layout::Raw;
        std::shared_ptr<const SectorFile> file;  // none for silence
        uint64_t offset = 0;                     // of the first sector in the file
    };
    void AddExtent(Extent e);
    // Every address that holds a sector, as runs of consecutive addresses.
    std::vector<std::pair<int32_t, uint32_t>> RecordedRuns() const;

    // Checks what the loaders and the medium file promise: tracks numbered
    // 1 up without gaps, in ascending non-overlapping order, each inside a
    // session that exists; texts of the right form.
    Status Validate() const;

private:
    const Extent* ExtentAt(int32_t address) const;
    void BuildSilence(int32_t address, std::span<uint8_t, kRawSector> out) const;
    struct Run {
        uint32_t count = 0;
        Written form = Written::Raw;
        RunBytes bytes;
    };
    // A run stops growing here, so that appending never moves much.
    static constexpr uint32_t kRunSectors = 4096;
    const std::pair<const int32_t, Run>* RunAt(int32_t address) const;
    bool Overlaps(int32_t address, uint32_t count) const;
    std::vector<Extent> extents_;  // sorted by first, not overlapping
    std::map<int32_t, Run> runs_;  // by first address, not overlapping
    // Sectors written over a run: they win over it.
    std::map<int32_t, std::vector<uint8_t>> written_;
};

// A file of sectors, shared read-only by the extents that use it.
class SectorFile {
public:
    static Result<std::shared_ptr<const SectorFile>> Open(const std::string& path);
    ~SectorFile();
    SectorFile(const SectorFile&) = delete;
    SectorFile& operator=(const SectorFile&) = delete;
    bool Read(uint64_t offset, std::span<uint8_t> out) const;
    uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

private:
    SectorFile(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    int fd_;
    uint64_t size_;
    std::string path_;
};

// ISRC: 5 letters or digits, then 7 digits. Catalog number: 13 digits.
bool ValidIsrc(std::string_view text);
bool ValidCatalog(std::string_view text);

}  // namespace hblx
