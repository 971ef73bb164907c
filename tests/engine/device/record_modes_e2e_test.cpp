// Every data write mode on every emulated Philips model and on the Yamaha
// models, proved from outside: Mode 1, Mode 2, CD-ROM XA Form 1, Form 2 and
// mixed forms, track at once and at once, in two sessions (one on a disc
// that a Yamaha writes at once). The exported .bin is checked sector
// by sector against ECMA-130 with a check of its own (a bit-by-bit EDC and
// the Reed-Solomon syndromes over GF(2^8), nothing shared with the engine's
// formatter), split back with bchunk and read by cd-info, and ZorVerify
// compares each track with its source. Copies from a second recorder of the
// family and from a reader are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "engine/core/engine_error.h"
#include "engine/device/sector_format.h"
#include "engine/include/zor_copy.h"
#include "engine/include/zor_source.h"
#include "tests/engine/device/copy_e2e_support.h"
#include "tests/engine/image/fixture_tree.h"

namespace record_e2e {
namespace {

// ----- ECMA-130 written out from its definitions

// CRC of x^32+x^31+x^16+x^15+x^4+x^3+x+1, least significant bit first.
uint32_t Edc(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0u);
    }
    return crc;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// GF(2^8) with x^8+x^4+x^3+x^2+1, alpha = x.
uint8_t GfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    }
    return r;
}
uint8_t AlphaPow(int e) {
    uint8_t r = 1;
    while (e-- > 0) r = GfMul(r, 2);
    return r;
}

// The P and Q code words of the 1,170 words from byte 12 (each byte plane
// on its own) have zero syndromes: sum v = 0 and sum alpha^(n-1-i) v = 0.
bool ParityHolds(const uint8_t* raw, bool zeroHeader) {
    uint8_t b[2340];
    std::memcpy(b, raw + 12, sizeof b);
    if (zeroHeader) std::memset(b, 0, 4);
    for (int plane = 0; plane < 2; ++plane) {
        auto at = [&](int word) { return b[2 * word + plane]; };
        for (int np = 0; np < 43; ++np) {
            uint8_t s0 = 0, s1 = 0;
            for (int i = 0; i < 26; ++i) {
                s0 ^= at(43 * i + np);
                s1 ^= GfMul(AlphaPow(25 - i), at(43 * i + np));
            }
            if (s0 || s1) return false;
        }
        for (int nq = 0; nq < 26; ++nq) {
            uint8_t s0 = 0, s1 = 0;
            for (int i = 0; i < 45; ++i) {
                const int word = i < 43 ? (44 * i + 43 * nq) % 1118 : i == 43 ? 1118 + nq : 1144 + nq;
                s0 ^= at(word);
                s1 ^= GfMul(AlphaPow(44 - i), at(word));
            }
            if (s0 || s1) return false;
        }
    }
    return true;
}

uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }

// What is wrong with a raw sector of `address`, or "" when nothing is.
std::string SectorFault(const uint8_t* raw, int32_t address) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::memcmp(raw, sync, 12) != 0) return "sync";
    const int32_t t = address + 150;
    if (raw[12] != Bcd(t / 4500) || raw[13] != Bcd(t / 75 % 60) || raw[14] != Bcd(t % 75)) return "header address";
    if (raw[15] == 1) {
        if (Edc(raw, 2064) != Le32(raw + 2064)) return "Mode 1 EDC";
        if (std::any_of(raw + 2068, raw + 2076, [](uint8_t v) { return v != 0; })) return "Mode 1 zero bytes";
        return ParityHolds(raw, false) ? "" : "Mode 1 parity";
    }
    if (raw[15] != 2) return "mode byte";
    return "";
}

// An XA sector beyond its header: both sub-header copies, its form's EDC,
// and for Form 1 the parity over the zeroed header.
std::string XaFault(const uint8_t* raw) {
    if (std::memcmp(raw + 16, raw + 20, 4) != 0) return "sub-header copies";
    if (raw[18] & 0x20) {
        const uint32_t edc = Le32(raw + 2348);
        return edc == 0 || edc == Edc(raw + 16, 2332) ? "" : "Form 2 EDC";
    }
    if (Edc(raw + 16, 2056) != Le32(raw + 2072)) return "Form 1 EDC";
    return ParityHolds(raw, true) ? "" : "Form 1 parity";
}

// ----- sources

enum class Form { Mode1, Mode2, Form1, Form1SubHeader, Form2, Form2Data, Mixed };

struct ModeCase {
    const char* name;
    Form form;
    int32_t sectorType;
    uint32_t size;  // bytes a source sector
    int32_t closeType;
    EngineError verify;  // what ZorVerify answers on the recorded track
};

const ModeCase kModes[] = {
    {"Mode 1", Form::Mode1, kSectorMode1Data, 2048, kCloseAudioOrCdRom, 0},
    // The drive's track information names every Mode 2 track mode 3, which
    // a Mode 2 read may not verify.
    {"Mode 2", Form::Mode2, kSectorMode2, 2336, kCloseAudioOrCdRom, 129},
    {"Form 1", Form::Form1, kSectorForm1Data, 2048, kCloseCdRomXa, 0},
    {"Form 1 with sub-headers", Form::Form1SubHeader, kSectorForm1SubHeader, 2056, kCloseCdRomXa, 0},
    {"Form 2", Form::Form2, kSectorForm2SubHeader, 2332, kCloseCdRomXa, 0},
    {"Form 2 user data", Form::Form2Data, kSectorForm2Data, 2324, kCloseCdRomXa, 0},
    {"mixed forms", Form::Mixed, kSectorMixedCooked, 2336, kCloseCdRomXa, 0},
};

// Form 2 sectors of the mixed source: every third.
bool MixedForm2(uint32_t k) { return k % 3 == 0; }

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return v;
}

// A source file of the case: an ISO for the user-data forms, else sectors
// of noise with XA sub-headers where the form has them.
std::string MakeSource(const hblx::testing::MediaDir& dir, const ModeCase& c, const std::string& name,
                       uint32_t seed) {
    if (c.form == Form::Mode1 || c.form == Form::Form1) return dir.Iso(name, "VOL" + std::to_string(seed));
    const uint32_t sectors = 310 + seed % 7;
    std::vector<uint8_t> v = Noise(size_t(sectors) * c.size, seed);
    for (uint32_t k = 0; k < sectors && c.form != Form::Mode2 && c.form != Form::Form2Data; ++k) {
        uint8_t* s = v.data() + size_t(k) * c.size;
        const bool form2 = c.form == Form::Form2 || (c.form == Form::Mixed && MixedForm2(k));
        const uint8_t sub[4] = {1, 0, uint8_t(form2 ? 0x20 : 0x08), 0};
        std::memcpy(s, sub, 4);
        std::memcpy(s + 4, sub, 4);
        if (c.form == Form::Mixed) std::memset(s + (form2 ? 2332 : 2056), 0, form2 ? 4 : 280);
    }
    fixture::WriteAll(dir / name, v);
    return dir / name;
}

// Where the bytes a source sector gave lie in a recorded raw sector, and
// how many there are.
size_t Payload(const ModeCase& c, const uint8_t* raw, const uint8_t** at) {
    switch (c.form) {
        case Form::Mode1: *at = raw + 16; return 2048;
        case Form::Mode2: *at = raw + 16; return 2336;
        case Form::Form1: *at = raw + 24; return 2048;
        case Form::Form1SubHeader: *at = raw + 16; return 2056;
        case Form::Form2: *at = raw + 16; return 2332;
        case Form::Form2Data: *at = raw + 24; return 2324;
        case Form::Mixed: *at = raw + 16; return (raw[18] & 0x20) ? 2332 : 2056;
    }
    return 0;
}

class RecordModes : public RecorderBusTest {
protected:
    // Every sector of the data track in the exported image against the
    // standard and its source: `binSector` is where the track's sectors
    // begin in the .bin, `from` the address of that first one.
    void CheckTrack(const std::vector<uint8_t>& bin, size_t binSector, int32_t from, const hblx::MediumTrack& t,
                    const ModeCase& c, const std::vector<uint8_t>& source) {
        const uint32_t dataSectors = uint32_t((source.size() + c.size - 1) / c.size);
        int faults = 0;
        for (int32_t a = from; a < t.end && faults < 3; ++a) {
            const uint8_t* raw = bin.data() + (binSector + size_t(a - from)) * 2352;
            std::string fault = SectorFault(raw, a);
            const bool xa = c.form != Form::Mode1 && c.form != Form::Mode2;
            if (fault.empty() && xa) fault = XaFault(raw);
            if (fault.empty() && a >= t.start) {
                const uint32_t k = uint32_t(a - t.start);
                const uint8_t* got = nullptr;
                const size_t n = Payload(c, raw, &got);
                if (k < dataSectors) {
                    const size_t at = size_t(k) * c.size;
                    std::vector<uint8_t> want(source.begin() + long(at),
                                              source.begin() + long(std::min(source.size(), at + n)));
                    want.resize(n, 0);
                    if (!std::equal(want.begin(), want.end(), got)) fault = "data";
                } else if (std::any_of(got, got + n, [](uint8_t v) { return v != 0; })) {
                    fault = "pad not zero";
                }
            }
            if (!fault.empty()) {
                ++faults;
                ADD_FAILURE() << "track " << int(t.number) << " sector " << a << ": " << fault;
            }
        }
    }

    // bchunk splits the image back (Mode 2 tracks whole, -r): each track's
    // first sectors are its source.
    void CheckBchunk(const ModeCase& c, const std::vector<std::vector<uint8_t>>& sources) {
        const bool mode1 = c.form == Form::Mode1;
        Output(std::string("rm -f split*; bchunk ") + (mode1 ? "" : "-r ") + "disc.bin disc.cue split");
        for (size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE("bchunk track " + std::to_string(i + 1));
            const std::vector<uint8_t> got = fixture::ReadAll(dir_ / ("split0" + std::to_string(i + 1) + ".iso"));
            const size_t unit = mode1 ? 2048 : 2352;
            const size_t skip = mode1 ? 0 : c.form == Form::Form1 || c.form == Form::Form2Data ? 24 : 16;
            const size_t sectors = (sources[i].size() + c.size - 1) / c.size;
            ASSERT_GE(got.size(), sectors * unit);
            for (size_t k = 0; k < sectors; ++k) {
                const uint8_t* sector = got.data() + k * unit;
                const size_t n = std::min<size_t>(c.size, sources[i].size() - k * c.size);
                // A mixed source's sector gives its sub-header and data.
                const size_t keep = c.form != Form::Mixed ? n : std::min<size_t>(n, (sector[18] & 0x20) ? 2332 : 2056);
                if (!std::equal(sources[i].begin() + long(k * c.size), sources[i].begin() + long(k * c.size + keep),
                                sector + skip)) {
                    ADD_FAILURE() << "sector " << k << " of the split track differs";
                    break;
                }
            }
        }
    }

    // A copy of `path` with one user byte of sector 7 changed.
    std::string Flipped(const std::string& path, const ModeCase& c) {
        std::vector<uint8_t> bytes = fixture::ReadAll(path);
        bytes[7 * c.size + 100] ^= 0x20;
        const std::string out = path + ".flipped";
        fixture::WriteAll(out, bytes);
        return out;
    }
};

struct Model {
    const char* name;
    bool atOnce;
    const char* family = "philips";
    // Its run at once writes the whole disc and closes it: one session.
    bool atOnceClosesDisc = false;
};
const Model kModels[] = {
    {"pcd200", false}, {"cdd521", false}, {"rf4100", false}, {"cdd522", true},  {"cdd2000", true}, {"pcd600", false},
    {"dws114x", false}, {"cdd2600", true}, {"crdr24s", true},
    {"cdr100", false, "yamaha"}, {"cdr102", true, "yamaha", true},
};

TEST_F(RecordModes, EveryModeOnEveryModelReadsBackAsTheStandardAndItsSource) {
    for (const Model& model : kModels) {
        family_ = model.family;
        for (const bool atOnce : {false, true}) {
            if (atOnce && !model.atOnce) continue;
            const int sessions = atOnce && model.atOnceClosesDisc ? 1 : 2;
            for (const ModeCase& c : kModes) {
                SCOPED_TRACE(std::string(model.name) + (atOnce ? " at once, " : " track at once, ") + c.name);
                Start(std::string("model = ") + model.name + "\n");
                std::vector<std::string> paths;
                std::vector<std::vector<uint8_t>> sources;
                // Two sessions: the first left open, the second closing the disc.
                for (int session = 1; session <= sessions; ++session) {
                    paths.push_back(MakeSource(dir_, c, "s" + std::to_string(session) + ".src", uint32_t(session)));
                    sources.push_back(fixture::ReadAll(paths.back()));
                    RecordRequest r = FileRequest(paths.back(), c.sectorType);
                    if (atOnce && session == 1) r.discAtOnce = 1;
                    if (atOnce && session == 2) r.sessionAtOnce = 1;
                    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u) << "session " << session;
                    EXPECT_EQ(+r.trackNumber, session);
                    if (sessions == 1) continue;
                    ASSERT_EQ(ZorCloseSession(handle_, c.closeType, session == 2 ? 1 : 0, nullptr), 0u);
                }
                // The disc is named as its sessions were closed (a complete
                // disc in a CDD-2600 is named by its disc information, type 1).
                DiscInfo about{};
                ASSERT_EQ(ZorDiscInfo(handle_, &about), 0u);
                const bool xa = c.closeType == kCloseCdRomXa && std::string(model.name) != "cdd2600";
                EXPECT_EQ(+about.discType, xa ? kDiscCdRomXa : kDiscCdDaOrRom);
                EXPECT_EQ(+about.sessions, sessions);
                EXPECT_EQ(+about.recordable, 0);
                const hblx::Medium disc = Disc();
                ASSERT_EQ(disc.sessions.size(), size_t(sessions));
                ASSERT_EQ(disc.tracks.size(), size_t(sessions));
                EXPECT_FALSE(disc.sessions.back().appendable);
                ExportBinCue("disc");
                const std::vector<uint8_t> bin = fixture::ReadAll(dir_ / "disc.bin");
                // The image holds each track from its pregap on (address 0
                // at the earliest); the drive writes the pregaps of tracks
                // at once, track-at-once pregaps stay unwritten.
                size_t binSector = 0;
                for (size_t i = 0; i < disc.tracks.size(); ++i) {
                    const hblx::MediumTrack& t = disc.tracks[i];
                    const int32_t from = std::max(t.pregapStart, std::min(0, t.start));
                    const int32_t checked = atOnce ? from : t.start;
                    ASSERT_LE((binSector + size_t(t.end - from)) * 2352, bin.size());
                    CheckTrack(bin, binSector + size_t(checked - from), checked, t, c, sources[i]);
                    binSector += size_t(t.end - from);
                }
                CheckBchunk(c, sources);
                const std::string info = Output("cd-info --no-device-info --no-cddb --cue-file disc.cue");
                if (c.form == Form::Mode1 || c.form == Form::Form1) {
                    EXPECT_NE(info.find("ISO 9660: "), std::string::npos) << info;
                    EXPECT_NE(info.find("VOL1"), std::string::npos) << info;
                }
                EXPECT_NE(info.find(c.form == Form::Mode1 ? "  1: 00:02:00  000000 data" : "  1: 00:02:00  000000 XA"),
                          std::string::npos)
                    << info;

                for (int track = 1; track <= sessions; ++track) {
                    SCOPED_TRACE("verify track " + std::to_string(track));
                    RecordRequest v = FileRequest(paths[size_t(track - 1)], c.sectorType);
                    v.trackNumber = track;
                    EXPECT_EQ(ZorVerify(handle_, &v, nullptr), c.verify);
                    if (c.verify != 0) continue;
                    RecordRequest changed = FileRequest(Flipped(paths[size_t(track - 1)], c), c.sectorType);
                    changed.trackNumber = track;
                    EXPECT_EQ(ZorVerify(handle_, &changed, nullptr), kErrVerifySector);
                }
            }
        }
    }
}

// A disc copied from a second recorder of the family: the source is read
// through its own driver state (model rules, audio byte order, read mode)
// and its own address, the selected recorder writes by its own rules.
TEST_F(RecordModes, DiscCopiedFromASecondRecorderHoldsEveryTrackOfIt) {
    const reader_e2e::Media& media = reader_e2e::Media::Get();
    struct Case {
        const char* source;
        const char* destination;
        const char* family = "philips";
    } cases[] = {
        {"cdd2600", "cdd2000"},
        {"crdr24s", "cdd2000"},  // audio in disc order, sectors unscrambled
        {"cdd2000", "crdr24s"},
        {"dws114x", "cdd522"},   // audio read with READ CD-DA
        {"cdr102", "cdr100", "yamaha"},  // the source's model writes at once, the destination's not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.destination);
        family_ = c.family;
        Start(std::string("model = ") + c.destination + "\n",
              "[device]\nadapter = 0\ntarget = " + std::to_string(kReaderTarget) + "\ntype = recorder\nfamily = " +
                  c.family + "\nmodel = " + c.source + "\nmedium = " + media.mixedCue + "\n");
        DriveCaps before;
        ASSERT_EQ(ZorGetDrvCapabilities(handle_, &before), 0u);
        CopyEveryTrack(handle_, kReaderTarget, true);
        ExpectMixedDiscCopied(Disc(), media);
        // The selected recorder is still itself.
        DriveCaps after;
        ASSERT_EQ(ZorGetDrvCapabilities(handle_, &after), 0u);
        EXPECT_EQ(+after.identity.modelCode, +before.identity.modelCode);
        EXPECT_STREQ(after.identity.product, before.identity.product);
        // Nothing the copy did was addressed to the source but the reading.
        for (const hblx::LogEntry& e : hblx::control::CommandLog())
            if (e.address.target == kReaderTarget)
                EXPECT_TRUE(e.opcode != 0x2A && e.opcode != 0xE6 && e.opcode != 0xE9) << int(e.opcode);
    }
}

}  // namespace
}  // namespace record_e2e
