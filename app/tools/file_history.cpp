/*
 * Searches a disc session by session for the copies of one file, lists them as rows and copies a
 * chosen one to a target path. ShowCdFileHistory gets the path and opens the dialog; OnRefresh
 * cuts the path down to its components on the disc and gives each track to SearchTrack, which
 * reads the ISO 9660 descriptors and follows the directory tree. A FoundCopy keeps extent, size
 * and read mode, so CopyFoundCopy can fetch the data without a second search. Both read through
 * DiscSectors, where SetMode must precede Read because it decides how sectors are unpacked.
 */
#include "app/tools/file_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "app/tools/tool_files.h"
#include "app/tools/track_reader.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_strings.h"
#include "engine/core/port.h"
#include "engine/include/zor_recorder.h"

namespace orv {
namespace {

// Returned once the user has already seen a message; OnCopy reports nothing more for it.
constexpr EngineError kCancelled = 107;
constexpr uint32_t kUser = 2048;
constexpr uint32_t kRaw = 2352;
constexpr uint32_t kRawUserAt = 24;  // sync, header and the XA sub-header
// The largest read. The search and copy buffers and EngineSectors' raw buffer are all sized by it.
constexpr uint32_t kPieceSectors = 10;
constexpr int kMaxSessions = 99;

FileHistoryRunner g_runner;
FileHistoryPicker g_picker;

// ISO 9660 stores these numbers twice, little-endian first, so reading the first four bytes is
// enough.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Rounds up: 2049 bytes take 2 sectors, 0 bytes take none. The 64-bit sum keeps sizes near 4 GiB
// from wrapping.
uint32_t SectorsOf(uint64_t bytes) { return uint32_t((bytes + kUser - 1) / kUser); }

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string Chars(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// What the search needs of one volume descriptor set.
struct Volume {
    std::string name, date, time;
    uint32_t rootExtent = 0, rootSize = 0;
    bool wide = false;  // the tree's names are 16-bit characters
};

// One directory record, its lengths checked against the data it lies in.
struct DirRecord {
    uint32_t extent = 0, size = 0;
    bool directory = false;
    // Points into the caller's buffer, so it holds only until the next read into that buffer.
    const uint8_t* record = nullptr;
    std::string name;  // cut at ';'
};

// `room` is what is left of the sector or buffer. The fixed part is 33 bytes and a name has at
// least one, hence 34; a 12-character name needs a record of at least 45.
std::optional<DirRecord> ParseRecord(const uint8_t* p, size_t room, bool wide) {
    if (room < 34 || p[0] < 34 || p[0] > room) return std::nullopt;
    const size_t length = p[0], nameLength = p[32];
    if (33 + nameLength > length) return std::nullopt;
    DirRecord r;
    r.record = p;
    r.extent = Le32(p + 2);
    r.size = Le32(p + 10);
    r.directory = (p[25] & 2) != 0;
    if (wide) {
        // "." and ".." are one byte long in a 16-bit tree too.
        if (nameLength == 1) return r;
        // The checks above cap the name at 255 - 33 = 222 bytes, or 111 characters, so 512 bytes
        // leave over four for each.
        char text[512];
        Ucs2BeToAnsi(text, sizeof text, p + 33, nameLength & ~size_t(1));
        r.name = text;
    } else {
        r.name = Chars(p + 33, nameLength);
    }
    // "README.TXT;1" becomes "README.TXT"; without a ';' the whole name stays.
    r.name = r.name.substr(0, r.name.find(';'));
    return r;
}

// The record of `name` among the records of `data` (`bytes` read); in a
// directory, a record never crosses a sector's end and the rest of a
// sector after its last record is zeros.
std::optional<DirRecord> FindRecord(const uint8_t* data, size_t bytes, bool wide, const std::string& name,
                                    bool directory, uint32_t trackStart) {
    const std::string want = Lower(name);
    size_t at = 0;
    while (at < bytes) {
        const size_t sectorEnd = std::min(bytes, (at / kUser + 1) * kUser);
        if (data[at] == 0) {
            at = sectorEnd;
            continue;
        }
        const std::optional<DirRecord> r = ParseRecord(data + at, sectorEnd - at, wide);
        if (!r) {
            at = sectorEnd;  // no record fits here: the rest of the sector is skipped
            continue;
        }
        // The step comes before the filters, as their `continue` would otherwise test the same
        // record forever.
        at += r->record[0];
        if (r->name.empty() || r->directory != directory || Lower(r->name) != want) continue;
        // A later session's directory can still list a file written earlier. Skipping it keeps the
        // same data from being listed again as another copy.
        if (!directory && r->extent <= trackStart) continue;  // its data lies in an earlier session
        return r;
    }
    return std::nullopt;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The volume descriptors at the track's sector 16 on (`count` read).
std::optional<Volume> ReadVolume(const uint8_t* d, uint32_t count, const HistoryTrack& track) {
    if (count == 0 || d[0] != 1 || std::memcmp(d + 1, "CD001", 5) != 0) return std::nullopt;
    // The volume's size counts from the track's start, or from the disc's
    // start in later sessions.
    const uint32_t space = Le32(d + 80);
    const uint64_t end = uint64_t(track.start) + track.length;
    // With start 11700 and length 5000, a size of 16500 is above the start and is checked against
    // the end, 16700; a size of 4800 is checked against 5000.
    if (space > track.start ? space > end : space > track.length) return std::nullopt;

    Volume v;
    v.name = Trimmed(Chars(d + 40, 32));
    const uint8_t* c = d + 813;
    std::string month = Chars(c + 4, 2);
    const bool ours = std::memcmp(d + 1383, "ZOR16", 5) == 0 || std::memcmp(d + 1383, "ZOR32", 5) == 0;
    // True when the primary descriptor is the only one before the terminator; the month is
    // adjusted only in that case.
    const bool terminatorNext = count > 1 && d[kUser] == 255;
    if (!ours && terminatorNext && month[0] >= '0' && month[0] <= '9' && month[1] >= '0' && month[1] <= '9') {
        // Some other writers store the month counted from 0.
        const int m = (month[0] - '0') * 10 + (month[1] - '0');
        char text[8];
        // "00" becomes "01" and "11" becomes "12"; 12 stays, since a count from 0 ends at 11.
        std::snprintf(text, sizeof text, "%02d", m < 12 ? m + 1 : m);
        month = text;
    }
    v.date = Chars(c, 4) + "/" + month + "/" + Chars(c + 6, 2);
    v.time = Chars(c + 8, 2) + ":" + Chars(c + 10, 2) + ":" + Chars(c + 12, 2);

    // The tree: the first supplementary descriptor's, else the primary's.
    const uint8_t* root = d + 156;
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* s = d + size_t(i) * kUser;
        if (std::memcmp(s + 1, "CD001", 5) != 0) continue;
        if (s[0] == 255) break;
        if (s[0] == 2) {
            root = s + 156;
            v.wide = true;
            break;
        }
    }
    // The root record in a descriptor is 34 bytes with a one-byte name in either kind of tree, so
    // it is parsed as not wide.
    const std::optional<DirRecord> r = ParseRecord(root, 34, false);
    if (!r) return std::nullopt;
    v.rootExtent = r->extent;
    v.rootSize = r->size;
    return v;
}

std::string Formatted(const char* format, int a, int b, int c) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Gives callers plain 2048-byte user data in either read mode, so the search and the copy need not
// know the sector layout.
class EngineSectors final : public DiscSectors {
public:
    explicit EngineSectors(EngineHandle handle) : m_handle(handle) {}
    EngineError SetMode(int32_t readMode) override {
        m_raw = readMode != 1;
        return ZorSetReadBlocks(m_handle, readMode, 0);
    }
    EngineError Read(uint32_t lba, uint32_t count, uint8_t* out) override {
        // A larger count is cut, as m_buffer holds no more; the callers here ask for at most
        // kPieceSectors.
        count = std::min(count, kPieceSectors);
        if (!m_raw) return ZorReadBlocks(m_handle, lba, count, out);
        if (EngineError e = ZorReadBlocks(m_handle, lba, count, m_buffer.data())) return e;
        // Sector 1 of a raw piece has its user data at 2352 + 24 = 2376, and it goes to `out` +
        // 2048.
        for (uint32_t i = 0; i < count; ++i) std::memcpy(out + size_t(i) * kUser, &m_buffer[i * kRaw + kRawUserAt], kUser);
        return 0;
    }

private:
    EngineHandle m_handle;
    bool m_raw = false;
    std::array<uint8_t, kPieceSectors * kRaw> m_buffer{};
};

}  // namespace

void InstallFileHistoryRunner(FileHistoryRunner runner, FileHistoryPicker picker) {
    g_runner = std::move(runner);
    g_picker = std::move(picker);
}

// No value means the track's mode is not searched; SearchTrack then passes over the track without
// an error.
std::optional<int32_t> HistoryReadMode(int32_t trackMode) {
    if (trackMode == ::kTrackMode1) return 1;
    if (trackMode >= ::kTrackMode2Mixed && trackMode <= ::kTrackForm2) return 3;
    return std::nullopt;
}

// The longest mount point that holds `picked` is cut off: "/media/cd/docs/a.txt" with "/media/cd"
// mounted gives "docs" and "a.txt".
std::vector<std::string> DiscPathComponents(const std::string& picked, const std::vector<std::string>& mounts) {
    size_t best = 0;  // "/" holds every path
    for (std::string mount : mounts) {
        while (!mount.empty() && mount.back() == '/') mount.pop_back();
        if (mount.empty() || picked.compare(0, mount.size(), mount) != 0) continue;
        // The match must end at a slash or the path's end, or "/media/cd" would also claim
        // "/media/cd2/a.txt".
        if (picked.size() == mount.size() || picked[mount.size()] == '/') best = std::max(best, mount.size());
    }
    std::vector<std::string> out;
    size_t at = best;
    while (at < picked.size()) {
        const size_t slash = picked.find('/', at);
        const std::string part = picked.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty() && part != ".") out.push_back(part);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return out;
}

std::vector<std::string> MountPoints() {
    std::vector<std::string> out;
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        // Blanks and the like are written as three octal digits.
        std::string decoded;
        for (size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The index then skips the three
                // digits.
                decoded += char((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0'));
                i += 3;
            } else {
                decoded += point[i];
            }
        }
        out.push_back(decoded);
    }
    return out;
}

// Returning 0 with `found` empty means no copy in this track. Only a failure to set the mode or to
// read the descriptors is an error, and that ends OnRefresh's walk.
EngineError SearchTrack(DiscSectors& disc, const HistoryTrack& track, const std::vector<std::string>& components,
                        std::optional<FoundCopy>& found) {
    found.reset();
    const std::optional<int32_t> mode = HistoryReadMode(track.mode);
    // The descriptors start at sector 16, so a shorter track has none; the test also keeps
    // `track.length - 16` from wrapping below zero.
    if (!mode || components.empty() || track.length <= 16) return 0;
    if (EngineError e = disc.SetMode(*mode)) return e;
    std::vector<uint8_t> buffer(kPieceSectors * kUser, 0);
    const uint32_t count = std::min(kPieceSectors, track.length - 16);
    if (EngineError e = disc.Read(track.start + 16, count, buffer.data())) return e;
    const std::optional<Volume> volume = ReadVolume(buffer.data(), count, track);
    if (!volume) return 0;

    uint32_t extent = volume->rootExtent;
    uint32_t size = volume->rootSize;
    bool first = true;
    // `c` moves on only when a directory is found; otherwise the next pass looks for the same
    // component in the directory's next piece.
    for (size_t c = 0; c < components.size();) {
        const bool last = c + 1 == components.size();
        const uint32_t sectors = std::min(kPieceSectors, SectorsOf(size));
        if (sectors == 0) return 0;
        std::fill(buffer.begin(), buffer.end(), 0);
        // A directory that cannot be read is not searched further.
        if (disc.Read(extent, sectors, buffer.data()) != 0) return 0;
        const size_t bytes = std::min<size_t>(size_t(sectors) * kUser, size);
        if (first) {
            // The root begins with its "." record.
            const std::optional<DirRecord> dot = ParseRecord(buffer.data(), bytes, false);
            // "." is a one-byte name of value 0. Without it the extent does not hold a root
            // directory, and the track counts as having no copy.
            if (!dot || !dot->directory || dot->record[32] != 1 || dot->record[33] != 0) return 0;
            first = false;
        }
        const std::optional<DirRecord> r =
            FindRecord(buffer.data(), bytes, volume->wide, components[c], !last, track.start);
        if (!r) {
            // The rest of the directory, piece by piece.
            if (SectorsOf(size) <= sectors) return 0;
            extent += sectors;
            // A directory of 30720 bytes is read as 10 sectors, then the remaining 10240 bytes as
            // 5. The test above ensures that `size` exceeds what is subtracted.
            size -= sectors * kUser;
            continue;
        }
        if (!last) {
            extent = r->extent;
            size = r->size;
            ++c;
            continue;
        }
        // The recording time is one byte each for years since 1900, month from 1, day, hour,
        // minute and second. `tm` counts months from 0, hence the - 1 below.
        const uint8_t* d = r->record + 18;
        FoundCopy copy;
        copy.size = r->size;
        copy.extent = r->extent;
        copy.readMode = *mode;
        std::tm tm{};
        tm.tm_year = d[0];
        tm.tm_mon = d[1] - 1;
        tm.tm_mday = d[2];
        tm.tm_hour = d[3];
        tm.tm_min = d[4];
        tm.tm_sec = d[5];
        tm.tm_isdst = 0;
        copy.time = std::mktime(&tm);
        char row[512];
        // Tabs part the columns: session, volume name, volume date and time, file date and time,
        // size.
        std::snprintf(row, sizeof row, "\t%lu\t%s\t%s\t%s\t%s\t%s\t%lu", (unsigned long)track.session,
                      volume->name.c_str(), volume->date.c_str(), volume->time.c_str(),
                      Formatted("%04d/%02d/%02d", d[0] + 1900, d[1], d[2]).c_str(),
                      Formatted("%02d:%02d:%02d", d[3], d[4], d[5]).c_str(), (unsigned long)r->size);
        copy.row = row;
        found = std::move(copy);
        return 0;
    }
    return 0;
}

// Problems with the target show their own message and return kCancelled; disc errors are returned
// for the caller to report.
EngineError CopyFoundCopy(DiscSectors& disc, const FoundCopy& copy, const std::string& target) {
    const std::optional<uint64_t> free = FreeBytesAt(target);
    if (!free || *free <= copy.size) {
        ShowMessage(kTextNoDiskSpace, {}, MsgButtons::Ok, MsgIcon::Stop);
        return kCancelled;
    }
    // Set before the target is opened, so a failure here leaves an existing file untouched.
    if (EngineError e = disc.SetMode(copy.readMode)) return e;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ShowMessage(kTextCreateError, {}, MsgButtons::Ok, MsgIcon::Stop);
        return kCancelled;
    }
    std::vector<uint8_t> buffer(kPieceSectors * kUser, 0);
    EngineError result = 0;
    uint32_t extent = copy.extent;
    for (uint64_t left = copy.size; left > 0;) {
        const uint32_t n = std::min(kPieceSectors, SectorsOf(left));
        if ((result = disc.Read(extent, n, buffer.data()))) break;
        // The last piece is cut to the file's size: of 25000 bytes, 20480 go first, then 3 sectors
        // are read and 4520 bytes written.
        const size_t take = size_t(std::min<uint64_t>(left, uint64_t(n) * kUser));
        if (::write(fd, buffer.data(), take) != ssize_t(take)) {
            ShowMessage(kTextWriteError, {}, MsgButtons::Ok, MsgIcon::Stop);
            result = kCancelled;
            break;
        }
        extent += n;
        left -= take;
    }
    ::close(fd);
    // The copy takes the time recorded on the disc, set after the last write because writing would
    // change it again.
    const timespec times[2] = {{copy.time, 0}, {copy.time, 0}};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    return result;
}

// The old rows go first and Copy is disabled, so the window shows no outdated list during the
// search. Progress reaches it through `pump`, which may be empty.
void CFileHistoryDlg::OnRefresh() {
    copyEnabled = false;
    rows.clear();
    selected = -1;
    if (pump) pump();
    WaitCursorScope wait;
    const EngineHandle handle = m_app.m_hEngine;
    const std::vector<std::string> components = DiscPathComponents(path, MountPoints());
    EngineSectors disc(handle);
    // The results land in the application's own disc and session fields, so their earlier contents
    // are replaced.
    m_app.m_discInfo = DiscInfo{};
    EngineError e = ZorDiscInfo(handle, &m_app.m_discInfo);
    // The engine's count is held to 0 to 99; if the call failed, `e` keeps the loop from starting.
    const int sessions = std::clamp(int32_t{m_app.m_discInfo.sessions}, 0, kMaxSessions);
    for (int s = 1; e == 0 && s <= sessions; ++s) {
        m_app.m_sessionInfo = SessionInfo{};
        m_app.m_sessionInfo.session = s;
        if ((e = ZorSessionInfo(handle, &m_app.m_sessionInfo))) break;
        const int tracks = std::clamp(int32_t{m_app.m_sessionInfo.tracks}, 0, kMaxSessionTracks);
        for (int t = 0; e == 0 && t < tracks && rows.size() < size_t(kMaxHistoryRows); ++t) {
            const TrackEntry& entry = m_app.m_sessionInfo.track[t];
            // Negative values become 0 first, as a direct conversion to unsigned would turn them
            // into huge sector numbers.
            const HistoryTrack track{s, uint32_t(std::max(0, int32_t{entry.startSector})),
                                     uint32_t(std::max(0, int32_t{entry.lengthSectors})), entry.mode};
            std::optional<FoundCopy> found;
            e = SearchTrack(disc, track, components, found);
            if (!found) continue;
            rows.push_back(std::move(*found));
            // The newest row is selected, so after the search the selection rests on the last copy
            // found.
            selected = int(rows.size()) - 1;
            if (pump) pump();
        }
    }
    // Rows found before an error stay listed and can be copied.
    copyEnabled = !rows.empty();
    if (e == 0 && rows.empty()) ShowMessage(kTextNoHistory, {}, MsgButtons::Ok, MsgIcon::Information);
    if (e != 0) ReportEngineError(e);
}

void CFileHistoryDlg::OnCopy(int index) {
    if (index < 0 || size_t(index) >= rows.size()) return;
    FilePrompt prompt;
    prompt.open = false;
    prompt.filter = kFilterAllFiles;
    prompt.initialPath = path;
    const std::optional<std::string> target = GetDialogServices().PromptFileName(prompt);
    if (!target) return;
    EngineError e;
    {
        // The inner block ends the wait cursor before an error is reported.
        WaitCursorScope wait;
        if (pump) pump();
        EngineSectors disc(m_app.m_hEngine);
        e = CopyFoundCopy(disc, rows[size_t(index)], *target);
    }
    // Only the low byte is compared, so a code with higher bits set still counts as cancelled.
    if (e != 0 && (e & 0xFF) != kCancelled) ReportEngineError(e);
}

void ShowCdFileHistory(COrvProApp& app) {
    std::optional<std::string> picked;
    if (g_picker) {
        picked = g_picker();
    } else {
        FilePrompt prompt;
        prompt.open = true;
        prompt.filter = kFilterAllFiles;
        picked = GetDialogServices().PromptFileName(prompt);
    }
    if (!picked) return;
    CFileHistoryDlg dlg(app, *picked);
    DoModalDialog(kIddFileHistory, [&] {
        // Without an installed runner no window is run and the body returns kIdOk at once.
        if (g_runner) g_runner(dlg);
        return kIdOk;
    });
}

}  // namespace orv
