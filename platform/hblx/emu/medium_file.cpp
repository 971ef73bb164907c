// The emulator's own medium file (layout in medium_io.h). Loading trusts
// nothing in the file: every count is bounded, every run must lie in the
// file and on the disc, and what it describes must pass Medium::Validate.
#include <algorithm>
#include <cstring>

#include "platform/hblx/emu/medium_file_out.h"
#include "platform/hblx/emu/medium_io.h"

namespace hblx {
namespace {

// Eight characters with no terminating NUL, so sizeof gives exactly the bytes that are written,
// compared and skipped.
constexpr char kMagic[8] = {'O', 'R', 'V', 'M', 'E', 'D', 'I', 'A'};
constexpr uint32_t kVersion = 1;
// These sizes must match field by field what the writer emits and the reader consumes. A track,
// for example, is 5 single bytes, 3 zero bytes, 3 addresses of 4 bytes and 12 of text: 32.
constexpr size_t kHeaderSize = 32, kCatalogSize = 16, kSessionSize = 8, kTrackSize = 32, kPmaSize = 12, kRunHeader = 8;
constexpr uint32_t kMaxPma = 99 * 4;  // a PMA of 100 frames, repeated
constexpr uint32_t kMaxRuns = 1u << 20;

// Collects the bytes in memory, low byte first by shifting, so the result does not depend on the
// byte order of the host.
class LeWriter {
public:
    void U8(uint8_t v) { b_.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    // Fills exactly n bytes: a shorter text is padded with NULs and a longer one is cut, which
    // keeps the fields after it at their fixed offsets.
    void Text(std::string_view t, size_t n) { for (size_t i = 0; i < n; ++i) U8(i < t.size() ? uint8_t(t[i]) : 0); }
    const std::vector<uint8_t>& bytes() const { return b_; }

private:
    std::vector<uint8_t> b_;
};

// A read past the end gives zeros and reports nothing, so a caller must check the length of its
// buffer before it relies on the values.
class LeReader {
public:
    explicit LeReader(std::span<const uint8_t> b) : b_(b) {}
    uint8_t U8() { return pos_ < b_.size() ? b_[pos_++] : 0; }
    // The low byte is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated.
    uint16_t U16() { uint16_t lo = U8(); return uint16_t(lo | U8() << 8); }
    uint32_t U32() { uint32_t lo = U16(); return lo | uint32_t(U16()) << 16; }
    int32_t I32() { return int32_t(U32()); }
    // Text up to the first NUL of an n-byte field.
    std::string Text(size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i) {
            char c = char(U8());
            // The rest of the field is skipped so that the next one starts in place: in a 12-byte
            // field with its NUL at index 4, 7 bytes remain.
            if (c == 0) { Skip(n - i - 1); break; }
            t += c;
        }
        return t;
    }
    void Skip(size_t n) { pos_ += n; }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
};

}  // namespace

// The medium is checked and its tables are built in memory before any file is created, so a medium
// refused here leaves the disk untouched.
Status SaveMediumFile(const Medium& medium, const std::string& path) {
    if (auto s = medium.Validate(); !s) return Fail(path + ": " + s.error());
    if (medium.pma.size() > kMaxPma) return Fail(path + ": more PMA entries than a PMA holds");
    auto runs = medium.RecordedRuns();
    LeWriter w;
    for (char c : kMagic) w.U8(uint8_t(c));
    w.U32(kVersion);
    w.U32(uint32_t(medium.capacity));
    w.U16(uint16_t(medium.sessions.size()));
    w.U16(uint16_t(medium.tracks.size()));
    w.U16(uint16_t(medium.pma.size()));
    w.U16(0);
    w.U32(uint32_t(runs.size()));
    w.U32(0);
    w.Text(medium.catalog, kCatalogSize);
    for (const MediumSession& s : medium.sessions) {
        w.U8(s.number); w.U8(s.discType); w.U8(s.closed ? 1 : 0); w.U8(s.appendable ? 1 : 0);
        w.I32(s.leadOut);
    }
    for (const MediumTrack& t : medium.tracks) {
        w.U8(t.number); w.U8(t.session); w.U8(uint8_t(t.mode)); w.U8(uint8_t(t.state)); w.U8(t.control);
        w.U8(0); w.U8(0); w.U8(0);
        w.I32(t.pregapStart); w.I32(t.start); w.I32(t.end);
        w.Text(t.isrc, 12);
    }
    for (const PmaEntry& p : medium.pma) {
        w.U8(p.track); w.U8(p.control); w.U16(0);
        w.I32(p.start); w.I32(p.end);
    }
    auto out = FileOut::Create(path);
    if (!out) return Fail(out.error());
    // The result can be ignored: FileOut remembers a failed write and Commit reports it.
    out.value().Write(w.bytes());
    std::array<uint8_t, kRawSector> raw;
    for (const auto& [first, count] : runs) {
        LeWriter h;
        h.I32(first);
        h.U32(count);
        out.value().Write(h.bytes());
        for (uint32_t i = 0; i < count; ++i) {
            // Returning here destroys the uncommitted output, which removes the temporary file and
            // leaves the old target alone.
            if (!medium.ReadRaw(first + int32_t(i), raw)) return Fail(path + ": a sector of the medium cannot be read");
            // This leaves the inner loop only. Later writes do nothing once one has failed, and
            // the error comes back from Commit.
            if (!out.value().Write(raw)) break;
        }
    }
    return out.value().Commit();
}

// Reads the header and tables but no sector data: each run becomes an extent that names the file
// and the offset of its bytes.
Result<Medium> LoadMediumFile(const std::string& path) {
    auto opened = SectorFile::Open(path);
    if (!opened) return Fail(opened.error());
    auto file = opened.value();
    auto bad = [&](const std::string& why) { return Fail(path + ": not a usable medium file: " + why); };

    std::array<uint8_t, kHeaderSize> head;
    if (file->size() < kHeaderSize || !file->Read(0, head)) return bad("shorter than its header");
    if (std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) return bad("it does not begin with ORVMEDIA");
    LeReader h(head);
    h.Skip(sizeof kMagic);
    uint32_t version = h.U32();
    if (version != kVersion) return bad("version " + std::to_string(version) + " is not known");
    Medium m;
    uint32_t capacity = h.U32();
    uint16_t sessions = h.U16(), tracks = h.U16(), pma = h.U16();
    h.Skip(2);
    uint32_t runs = h.U32();
    // Compared while still unsigned, so a value above the int32 range is refused before the cast
    // below could turn it negative.
    if (capacity == 0 || capacity > uint32_t(Medium::kDefaultCapacity) * 2) return bad("capacity out of range");
    if (sessions > 99 || tracks > 99 || pma > kMaxPma || runs > kMaxRuns) return bad("a count out of range");
    m.capacity = int32_t(capacity);

    // The bounds above keep this small: at most 16 + 99 x 8 + 99 x 32 + 396 x 12 = 8,728 bytes are
    // allocated.
    size_t tableSize = kCatalogSize + sessions * kSessionSize + tracks * kTrackSize + pma * kPmaSize;
    if (file->size() < kHeaderSize + tableSize) return bad("its tables are cut short");
    std::vector<uint8_t> table(tableSize);
    if (!file->Read(kHeaderSize, table)) return bad("its tables cannot be read");
    LeReader r(table);
    m.catalog = r.Text(kCatalogSize);
    for (uint16_t i = 0; i < sessions; ++i) {
        MediumSession s;
        s.number = r.U8(); s.discType = r.U8();
        uint8_t closed = r.U8(), appendable = r.U8();
        if (closed > 1 || appendable > 1) return bad("a session flag is neither 0 nor 1");
        s.closed = closed;
        s.appendable = appendable;
        s.leadOut = r.I32();
        m.sessions.push_back(s);
    }
    for (uint16_t i = 0; i < tracks; ++i) {
        MediumTrack t;
        t.number = r.U8(); t.session = r.U8();
        t.mode = TrackMode(r.U8()); t.state = TrackState(r.U8()); t.control = r.U8();
        r.Skip(3);
        t.pregapStart = r.I32(); t.start = r.I32(); t.end = r.I32();
        t.isrc = r.Text(12);
        m.tracks.push_back(t);
    }
    for (uint16_t i = 0; i < pma; ++i) {
        PmaEntry p;
        p.track = r.U8(); p.control = r.U8(); r.Skip(2);
        p.start = r.I32(); p.end = r.I32();
        // Equal addresses are allowed: a track that has been opened but has no data yet has such
        // an entry.
        if (p.start > p.end) return bad("a PMA entry ends before it starts");
        m.pma.push_back(p);
    }
    if (auto s = m.Validate(); !s) return bad(s.error());

    uint64_t offset = kHeaderSize + tableSize;
    int64_t previousEnd = Medium::kLowestAddress;
    for (uint32_t i = 0; i < runs; ++i) {
        std::array<uint8_t, kRunHeader> rh;
        // The offset never exceeds the file size at this point, so the unsigned subtraction cannot
        // wrap.
        if (file->size() - offset < kRunHeader || !file->Read(offset, rh)) return bad("sector run " + std::to_string(i + 1) + " is cut short");
        LeReader rr(rh);
        int32_t first = rr.I32();
        uint32_t count = rr.U32();
        offset += kRunHeader;
        // The sum is taken in 64 bits because a large count would overflow an int32. A run may
        // start exactly where the previous one ended.
        if (count == 0 || first < previousEnd || int64_t(first) + count > m.capacity)
            return bad("sector run " + std::to_string(i + 1) + " is empty, out of order or off the disc");
        // Dividing the bytes left avoids multiplying an unchecked count. With 5,000 bytes left,
        // 5,000 / 2,352 is 2, so a run of 3 sectors is refused.
        if ((file->size() - offset) / kRawSector < count) return bad("sector run " + std::to_string(i + 1) + " is cut short");
        m.AddExtent({first, count, Medium::Layout::Raw, file, offset});
        offset += uint64_t(count) * kRawSector;
        previousEnd = int64_t(first) + count;
    }
    if (offset != file->size()) return bad("bytes follow its last sector run");
    return m;
}

}  // namespace hblx
