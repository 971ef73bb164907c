// Cue sheets: reading a .cue with its BINARY files into a medium, and
// writing any medium as one raw .bin with its cue.
//
// Addresses: the first file's first sector is address 0 (the 150-sector
// pregap of track 1 before it is never in a file); a PREGAP line adds that
// many generated sectors in front of the track's first sector in its file.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/hblx/emu/medium_file_out.h"
#include "platform/hblx/emu/medium_io.h"

namespace hblx {
namespace {

// Turns a cue sheet into a medium and a medium back into a raw .bin with its cue. Loading has two
// passes: the parser first gathers what each TRACK block says as sector offsets within its file,
// then Build turns these into disc addresses and byte offsets, since a track's end is known only
// from the next track or from the file's size. Extents are therefore added after the tracks have
// been laid out, and the finished medium must pass Validate. Export walks the tracks in order,
// writing sectors while it collects the cue text in memory, and commits the .bin before the cue.
struct CueTrack {
    int line = 0;
    uint8_t number = 0;
    TrackMode mode = TrackMode::Mode1;
    uint32_t sectorSize = kRawSector;
    size_t file = 0;
    std::optional<int32_t> index0, index1;  // sectors into the file
    int32_t generatedPregap = 0;
    uint8_t flags = 0;
    std::string isrc;
};

// The unsigned char parameter matters: std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 0x7F in file names.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Words of a line; a double-quoted word may hold blanks.
Result<std::vector<std::string>> Words(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        // A carriage return counts as blank here, so sheets with CRLF line ends need no handling
        // of their own.
        if (std::isspace(static_cast<unsigned char>(line[i]))) { ++i; continue; }
        std::string w;
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            // A quoted word ends at the very next quote, with no escapes, and may be empty. A
            // quote in the middle of an unquoted word is an ordinary character.
            if (close == std::string_view::npos) return Fail("a quote is not closed");
            w = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
        }
        words.push_back(std::move(w));
    }
    return words;
}

// mm:ss:ff, each field of digits only; a field too long for its range is
// refused as it stands rather than read modulo 2^32.
Result<int32_t> ParseMsf(const std::string& text) {
    auto bad = [&] { return Fail("\"" + text + "\" is not a time mm:ss:ff"); };
    uint32_t field[3] = {};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? text.find(':', at) : text.size();
        // The last field runs to the end of the text, so a fourth field puts a colon among its
        // characters and fails the digit test. An empty field shows as end == at. Three digits at
        // most keep the sum far from overflow, and the range test below then refuses values such
        // as 100.
        if (end == std::string::npos || end == at || end - at > 3) return bad();
        for (size_t k = at; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return bad();
            field[i] = field[i] * 10 + uint32_t(text[k] - '0');
        }
        at = end + 1;
    }
    if (field[0] > 99 || field[1] > 59 || field[2] > 74) return bad();
    return int32_t(field[0] * 4500 + field[1] * 75 + field[2]);
}

// The file a FILE line names. Sheets made on systems that ignore case often
// name "CDDA.BIN" for cdda.bin: when the exact name is missing, the one file
// of that folder whose name matches without case is taken, and said.
Result<std::string> FindCueFile(const std::string& path, const std::string& where) {
    std::error_code ec;
    // The error_code forms report trouble through ec instead of throwing. An unreadable folder
    // just ends the scan with whatever matched so far.
    if (std::filesystem::exists(path, ec)) return path;
    const std::filesystem::path wanted(path);
    const std::string name = Upper(wanted.filename().string());
    const std::filesystem::path folder = wanted.has_parent_path() ? wanted.parent_path() : ".";
    std::vector<std::string> matches;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (Upper(it->path().filename().string()) == name) matches.push_back(it->path().string());
    // With two candidates, such as cdda.bin and Cdda.bin, the order of the folder listing would
    // decide, so the sheet is refused instead.
    if (matches.size() > 1) return Fail(path + " is missing and several files match it without case");
    if (matches.empty()) return path;  // the open says what is wrong
    std::fprintf(stderr, "%s: %s is missing; taking %s\n", where.c_str(), path.c_str(), matches[0].c_str());
    return matches[0];
}

// Serves one sheet: tracks, files and offsets pile up in the members, so a second Run on the same
// object would add to the first. Run feeds each line to Command, which checks and stores it, and
// Build lays out the disc once the whole text is read.
class CueParser {
public:
    explicit CueParser(std::string cuePath) : cuePath_(std::move(cuePath)) {
        size_t slash = cuePath_.rfind('/');
        // Keeps the trailing slash so that a file name can be appended directly; it is empty when
        // the cue path has no folder.
        folder_ = slash == std::string::npos ? "" : cuePath_.substr(0, slash + 1);
    }

    Result<Medium> Run(std::string_view text) {
        int line = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            // The last line may lack a newline: find then gives npos, min cuts it to the text's
            // size, and pos moves past the end and stops the loop.
            size_t end = std::min(text.find('\n', pos), text.size());
            ++line;
            std::string_view l = text.substr(pos, end - pos);
            pos = end + 1;
            if (line == 1 && l.substr(0, 3) == "\xEF\xBB\xBF") l.remove_prefix(3);  // UTF-8 mark
            // A NUL would end every message quoting the line.
            if (l.find('\0') != std::string_view::npos) return Here(line, "the line holds a NUL byte");
            auto words = Words(l);
            if (!words) return Here(line, words.error());
            if (words.value().empty()) continue;
            if (auto s = Command(line, words.value()); !s) return Here(line, s.error());
        }
        if (tracks_.empty()) return Fail(cuePath_ + ": the cue sheet holds no track");
        return Build();
    }

private:
    // Puts the sheet's path and line in front of a message, so Command and its helpers return bare
    // texts. Build runs after the last line and writes its own prefixes.
    Error Here(int line, const std::string& message) const {
        return Fail(cuePath_ + ":" + std::to_string(line) + ": " + message);
    }

    Status Command(int line, const std::vector<std::string>& w) {
        const std::string cmd = Upper(w[0]);
        auto need = [&](size_t n) { return w.size() == n; };
        // These are accepted anywhere and dropped. That includes the REM SESSION lines
        // ExportBinCue writes, so a loaded sheet gets a single session.
        if (cmd == "REM" || cmd == "TITLE" || cmd == "PERFORMER" || cmd == "SONGWRITER" || cmd == "CDTEXTFILE") return Status::Ok();
        if (cmd == "CATALOG") {
            if (!need(2) || !ValidCatalog(w[1])) return Fail("CATALOG takes 13 digits");
            if (!tracks_.empty()) return Fail("CATALOG belongs before the first track");
            catalog_ = w[1];
            return Status::Ok();
        }
        if (cmd == "FILE") {
            if (!need(3)) return Fail("FILE takes a name and a type");
            if (Upper(w[2]) != "BINARY") return Fail("FILE type " + w[2] + " is not kept; only BINARY files are");
            // A name is taken relative to the cue sheet's folder, not the process's working
            // directory, unless it starts with a slash.
            auto path = FindCueFile(!w[1].empty() && w[1][0] == '/' ? w[1] : folder_ + w[1],
                                    cuePath_ + ":" + std::to_string(line));
            if (!path) return Fail(path.error());
            auto f = SectorFile::Open(path.value());
            if (!f) return Fail(f.error());
            // A repeated FILE line adds a new entry even for the same path. Tracks compare entry
            // numbers, so such a file starts again from its first sector.
            files_.push_back(f.value());
            return Status::Ok();
        }
        if (cmd == "TRACK") {
            if (!need(3)) return Fail("TRACK takes a number and a mode");
            if (files_.empty()) return Fail("TRACK before any FILE");
            CueTrack t;
            t.line = line;
            if (w[1].size() > 2 || w[1].find_first_not_of("0123456789") != std::string::npos) return Fail("bad track number " + w[1]);
            int n = std::stoi(w[1]);
            // Numbers must run up from 1 without gaps; "1" and "01" are both taken. The
            // two-character limit above ends the sheet at track 99.
            int expected = tracks_.empty() ? 1 : tracks_.back().number + 1;
            if (n != expected) return Fail("track " + w[1] + " where track " + std::to_string(expected) + " belongs");
            // The track before must be complete before a new one is pushed, since CloseTrack looks
            // at tracks_.back(). Together with the same call at the top of Build, this lets Build
            // dereference index1 of every track.
            if (!tracks_.empty()) if (auto s = CloseTrack(); !s) return s;
            t.number = uint8_t(n);
            std::string mode = Upper(w[2]);
            if (mode == "AUDIO") t.mode = TrackMode::Audio;
            else if (mode == "MODE1/2352") t.mode = TrackMode::Mode1;
            else if (mode == "MODE1/2048") { t.mode = TrackMode::Mode1; t.sectorSize = kUserSector; }
            else if (mode == "MODE2/2352") t.mode = TrackMode::Mode2;
            else return Fail("track mode " + w[2] + " is not kept (AUDIO, MODE1/2048, MODE1/2352, MODE2/2352 are)");
            // The track belongs to the file opened most recently when its TRACK line is read.
            t.file = files_.size() - 1;
            tracks_.push_back(t);
            return Status::Ok();
        }
        // The commands below change the last track, so one must exist.
        if (tracks_.empty()) return Fail(cmd + " outside a track");
        CueTrack& t = tracks_.back();
        if (cmd == "INDEX") {
            if (!need(3)) return Fail("INDEX takes a number and a time");
            auto at = ParseMsf(w[2]);
            if (!at) return Fail(at.error());
            if (w[1].size() != 2 || w[1].find_first_not_of("0123456789") != std::string::npos) return Fail("bad index number " + w[1]);
            int n = std::stoi(w[1]);
            if (n == 0) {
                // Testing index1 as well refuses an INDEX 00 that follows INDEX 01.
                if (t.index0 || t.index1) return Fail("INDEX 00 must come first and once");
                t.index0 = at.value();
            } else if (n == 1) {
                if (t.index1) return Fail("INDEX 01 twice");
                // Equal times are allowed and give a pregap of no sectors.
                if (t.index0 && at.value() < *t.index0) return Fail("INDEX 01 before INDEX 00");
                t.index1 = at.value();
            } else if (!t.index1) {
                return Fail("INDEX " + w[1] + " before INDEX 01");
            }  // indexes past 1 mark places inside the track; the medium keeps 0 and 1
            return Status::Ok();
        }
        if (cmd == "PREGAP") {
            if (!need(2)) return Fail("PREGAP takes a time");
            // Generated sectors come before the ones from the file, so the line must come before
            // the indexes too.
            if (t.index0 || t.index1) return Fail("PREGAP belongs before the track's indexes");
            auto at = ParseMsf(w[1]);
            if (!at) return Fail(at.error());
            t.generatedPregap = at.value();
            return Status::Ok();
        }
        if (cmd == "ISRC") {
            if (!need(2) || !ValidIsrc(Upper(w[1]))) return Fail("ISRC takes 5 letters or digits and 7 digits");
            t.isrc = Upper(w[1]);
            return Status::Ok();
        }
        if (cmd == "FLAGS") {
            for (size_t i = 1; i < w.size(); ++i) {
                std::string f = Upper(w[i]);
                // Flags add up, over several FLAGS lines as well. SCMS is accepted but has no bit
                // in the control nibble, so it is dropped.
                if (f == "DCP") t.flags |= kControlCopyPermitted;
                else if (f == "4CH") t.flags |= kControlFourChannel;
                else if (f == "PRE") t.flags |= kControlPreEmphasis;
                else if (f != "SCMS") return Fail("unknown flag " + w[i]);
            }
            return Status::Ok();
        }
        return Fail("unknown command " + w[0]);
    }

    Status CloseTrack() {
        CueTrack& t = tracks_.back();
        // The message names the TRACK line itself, because the failure is noticed only at the next
        // track or at the end of the sheet.
        if (!t.index1) return Fail("track " + std::to_string(t.number) + " (line " + std::to_string(t.line) + ") has no INDEX 01");
        return Status::Ok();
    }

    // Walks the tracks with a running disc address. For a track sharing its file with the one
    // before, it first fixes that track's end, then places its own start; a file's last track gets
    // its end from the file size. Example with 2,352-byte sectors: track 1 has INDEX 01 at 0,
    // track 2 has INDEX 00 at 750 and INDEX 01 at 900. Track 1 ends at 750, track 2 has its pregap
    // from 750 and starts at 900.
    Result<Medium> Build() {
        if (auto s = CloseTrack(); !s) return Fail(cuePath_ + ": " + s.error());
        Medium m;
        m.catalog = catalog_;
        int32_t address = 0;
        bool xa = false;
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const CueTrack& c = tracks_[i];
            auto fault = [&](const std::string& what) {
                return Fail(cuePath_ + ":" + std::to_string(c.line) + ": track " + std::to_string(c.number) + ": " + what);
            };
            const SectorFile& file = *files_[c.file];
            bool firstInFile = i == 0 || tracks_[i - 1].file != c.file;
            // A file's first track begins with the file's first sector: what
            // lies before its INDEX 00 joins its pregap.
            int32_t from = firstInFile ? 0 : c.index0 ? *c.index0 : *c.index1;
            // Bytes into the file: each track's sectors have its own size.
            uint64_t fromByte = uint64_t(from) * c.sectorSize;
            if (!firstInFile) {
                const CueTrack& p = tracks_[i - 1];
                // An equal time passes here, but leaves the track before without sectors and is
                // refused just below.
                if (from < *p.index1) return fault("its indexes come before those of the track before it");
                MediumTrack& prev = m.tracks.back();
                prev.end = prev.start + (from - *p.index1);
                if (prev.end <= prev.start) return fault("the track before it holds no sector");
                // The distance from the previous INDEX 01 is measured in the previous track's
                // sectors. After 750 sectors of MODE1/2048 this track begins 1,536,000 bytes
                // further on, whatever its own sector size.
                fromByte = fileByte_ + uint64_t(from - *p.index1) * p.sectorSize;
                address = prev.end;
            }
            if (fromByte > file.size()) return fault("starts past the end of its file");
            uint64_t startByte = fromByte + uint64_t(*c.index1 - from) * c.sectorSize;
            if (startByte > file.size()) return fault("its INDEX 01 lies past the end of " + file.path());
            // Kept for the next track of the same file, which measures its own first byte from
            // here.
            fileByte_ = startByte;
            MediumTrack t;
            t.number = c.number;
            t.mode = c.mode;
            t.control = uint8_t((c.mode == TrackMode::Audio ? 0 : kControlData) | c.flags);
            t.isrc = c.isrc;
            t.pregapStart = address;
            // A PREGAP takes up disc addresses but no bytes of the file, so it moves start without
            // moving startByte.
            m.AddExtent({address, uint32_t(c.generatedPregap), Medium::Layout::Silence, nullptr, 0});
            // The pregap is the generated part plus the part in the file: a PREGAP of 150 with
            // INDEX 01 right at the track's first file sector puts start 150 above address.
            t.start = address + c.generatedPregap + (*c.index1 - from);
            bool lastInFile = i + 1 == tracks_.size() || tracks_[i + 1].file != c.file;
            if (lastInFile) {
                // A remainder means a cut-off file or a wrong sector size in the TRACK line.
                if (startByte > file.size() || (file.size() - startByte) % c.sectorSize)
                    return fault(file.path() + " does not end after whole sectors of " + std::to_string(c.sectorSize) + " bytes");
                uint64_t sectors = (file.size() - startByte) / c.sectorSize;
                if (sectors == 0) return fault("holds no sector");
                // Checked while still 64 bits wide, so that the narrowing to int32_t below cannot
                // wrap.
                if (sectors > uint64_t(Medium::kDefaultCapacity) * 2) return fault("too long for a CD");
                t.end = t.start + int32_t(sectors);
            }
            xa = xa || c.mode == TrackMode::Mode2;
            m.tracks.push_back(t);
            // The extent runs from the track's first sector in the file to
            // its end, which for all but a file's last track is known only
            // at the next track; it is cut there.
            pendingExtents_.push_back({t.pregapStart + c.generatedPregap, fromByte, c.sectorSize, c.file});
            // The next file's first track follows directly on this one. Within a file, address is
            // set from prev.end instead.
            if (lastInFile) address = t.end;
        }
        // By now each track has its end, from its file's size or from the track after it. Entry i
        // belongs to track i, as both lists grow by one per loop above.
        for (size_t i = 0; i < pendingExtents_.size(); ++i) {
            const auto& p = pendingExtents_[i];
            int32_t end = m.tracks[i].end;
            if (int64_t(end) > Medium::kDefaultCapacity * 2) return Fail(cuePath_ + ": too long for a CD");
            // One extent covers the pregap part in the file and the body together; the generated
            // silence before it has its own.
            m.AddExtent({p.first, uint32_t(end - p.first),
                         p.size == kUserSector ? Medium::Layout::Mode1User : Medium::Layout::Raw,
                         files_[p.file], p.byte});
        }
        // The last track is also the last in its file, so address is now the end of the disc and
        // becomes the lead-out. A longer disc than the default raises the capacity to fit.
        m.capacity = std::max(Medium::kDefaultCapacity, address);
        // A single MODE2/2352 track is enough to mark the whole session as CD-ROM XA.
        m.sessions.push_back(MediumSession{1, uint8_t(xa ? 0x20 : 0x00), address, true});
        if (auto s = m.Validate(); !s) return Fail(cuePath_ + ": " + s.error());
        return m;
    }

    struct Pending {
        // The disc address of the track's first sector taken from the file, after any generated
        // pregap.
        int32_t first;
        uint64_t byte;
        uint32_t size;
        size_t file;
    };
    std::string cuePath_, folder_, catalog_;
    std::vector<std::shared_ptr<const SectorFile>> files_;
    std::vector<CueTrack> tracks_;
    std::vector<Pending> pendingExtents_;
    // Byte offset of the INDEX 01 of the track built last.
    uint64_t fileByte_ = 0;
};

// The reverse of ParseMsf for counts from 0 up: 9229 gives 02:03:04.
std::string CueTime(int32_t frames) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", frames / 4500, frames / 75 % 60, frames % 75);
    return b;
}

}  // namespace

Result<Medium> LoadCue(const std::string& cuePath) {
    auto file = SectorFile::Open(cuePath);
    if (!file) return Fail(file.error());
    constexpr uint64_t kMaxCue = 1 << 20;  // a cue of 99 tracks is a few kilobytes
    // Tested before the text is allocated, so naming a huge image in place of its cue does not
    // load it into memory.
    if (file.value()->size() > kMaxCue) return Fail(cuePath + ": too large for a cue sheet");
    std::string text(file.value()->size(), '\0');
    if (!file.value()->Read(0, {reinterpret_cast<uint8_t*>(text.data()), text.size()})) return Fail(cuePath + ": cannot be read");
    return CueParser(cuePath).Run(text);
}

Status ExportBinCue(const Medium& medium, const std::string& binPath, const std::string& cuePath) {
    if (medium.tracks.empty()) return Fail(cuePath + ": the medium holds no track");
    auto bin = FileOut::Create(binPath);
    if (!bin) return Fail(bin.error());
    std::string cue;
    if (!medium.catalog.empty()) cue += "CATALOG " + medium.catalog + "\n";
    // Only the file name goes into the sheet, which LoadCue looks up beside the cue. Without a
    // slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
    cue += "FILE \"" + binPath.substr(binPath.rfind('/') + 1) + "\" BINARY\n";
    // Cue times come from this count and not from disc addresses: addresses between two tracks, as
    // between sessions, are not written and must not shift the indexes.
    int32_t position = 0;  // sectors written so far
    uint8_t session = 1;
    std::array<uint8_t, kRawSector> raw;
    for (const MediumTrack& t : medium.tracks) {
        if (t.session != session) cue += "REM SESSION " + std::to_string(session = t.session) + "\n";
        char head[48];
        // Sectors go out whole, so even a track loaded from 2,048-byte sectors is written as
        // MODE1/2352. The XA modes all become MODE2/2352 and load back as plain Mode2.
        std::snprintf(head, sizeof head, "  TRACK %02u %s\n", t.number,
                      t.audio() ? "AUDIO" : t.mode == TrackMode::Mode1 ? "MODE1/2352" : "MODE2/2352");
        cue += head;
        std::string flags;
        if (t.control & kControlCopyPermitted) flags += " DCP";
        if (t.control & kControlFourChannel) flags += " 4CH";
        if (t.control & kControlPreEmphasis) flags += " PRE";
        if (!flags.empty()) cue += "    FLAGS" + flags + "\n";
        if (!t.isrc.empty()) cue += "    ISRC " + t.isrc + "\n";
        // The first track's pregap before address 0 lies outside the file.
        int32_t from = std::max(t.pregapStart, std::min(0, t.start));
        if (from < t.start) cue += "    INDEX 00 " + CueTime(position) + "\n";
        cue += "    INDEX 01 " + CueTime(position + (t.start - from)) + "\n";
        for (int32_t a = from; a < t.end; ++a) {
            // Unrecorded addresses must still fill their place, or the later index times would
            // point at the wrong sectors.
            medium.ReadRawOrSilence(a, raw);
            if (!bin.value().Write(raw)) break;
        }
        position += t.end - from;
    }
    auto out = FileOut::Create(cuePath);
    if (!out) return Fail(out.error());
    out.value().Write(cue);
    // The cue is committed only once the .bin has been, so a failed .bin does not get a new sheet
    // naming it.
    if (auto s = bin.value().Commit(); !s) return s;
    return out.value().Commit();
}

}  // namespace hblx
