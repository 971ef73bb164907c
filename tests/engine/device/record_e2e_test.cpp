// Recording through the engine's exports onto an emulated Philips recorder
// on the real interface library: an image streamed track at once, a second
// session over an imported first, audio disc at once from Wave files,
// verify, a disc copied from an emulated reader, and the faults and cancels
// a recording meets on the way. What the recorder saved is exported and
// read by independent tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/device/drv_session.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/sector_format.h"
#include "engine/include/zor_copy.h"
#include "engine/include/zor_import.h"
#include "engine/include/zor_source.h"
#include "engine/include/zor_vcd.h"
#include "platform/hblx/emu/recorder_core.h"
#include "tests/engine/device/copy_e2e_support.h"
#include "tests/engine/image/fixture_tree.h"

namespace record_e2e {
namespace {

// Adds the tree under `folder` to the open image, as the main program does.
EngineError AddTree(EngineHandle h, const std::string& folder) {
    return fixture::detail::AddFolder(h, folder, 0, fixture::BuildOptions{});
}

class RecordE2e : public RecorderBusTest {
protected:
    // The files of the standard fixture tree, made once per test.
    std::string Tree() {
        const std::string root = dir_ / "tree";
        if (!std::filesystem::exists(root)) fixture::MakeStandardTree(root);
        return root;
    }
    // Opens a Joliet Mode 1 image of `folder`; the recording fixes it up
    // and mounts it where its track starts.
    void OpenImage(const std::string& folder, uint32_t import = 0) {
        ASSERT_EQ(ZorCreateVcd(handle_, 333000, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, import, (dir_ / "image.db").c_str(),
                               nullptr),
                  0u);
        ASSERT_EQ(AddTree(handle_, folder), 0u);
    }
    void ExpectTreeOnDisc(const std::string& flat, const std::string& tree) {
        const std::string out = dir_ / "extracted";
        std::filesystem::remove_all(out);
        Output("osirrox -indev " + flat + " -extract / " + out);
        Output("diff -r " + tree + " " + out);
    }
};

TEST_F(RecordE2e, ImageStreamedTrackAtOnceReadsBackAsItsTree) {
    Start();
    const std::string tree = Tree();
    OpenImage(tree);
    ProgressProbe probe;
    ProgressBlock block = probe.Block();
    RecordRequest r{};
    r.fromImage = 1;
    ASSERT_EQ(ZorRecord(handle_, &r, &block), 0u);
    EXPECT_EQ(+r.trackNumber, 1);
    EXPECT_EQ(+r.startSector, 0);
    EXPECT_GE(+r.sectorsWritten, 300);
    EXPECT_EQ(+r.sessionFormat, kSessionCdRom);
    EXPECT_GT(probe.calls[kStageWrite], 0);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, &block), 0u);
    // The track compares equal with the image it was streamed from.
    RecordRequest check{};
    check.fromImage = 1;
    check.trackNumber = 1;
    EXPECT_EQ(ZorVerify(handle_, &check, &block), 0u);
    ZorCloseVcd(handle_);

    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].length(), +r.sectorsWritten);
    ASSERT_EQ(disc.sessions.size(), 1u);
    EXPECT_TRUE(disc.sessions[0].closed);
    EXPECT_FALSE(disc.sessions[0].appendable);

    const std::string flat = ExportFlat("flat.iso");
    EXPECT_NE(Output("isoinfo -d -i " + flat).find("Joliet with UCS level"), std::string::npos);
    const std::string listing = Output("isoinfo -J -l -i " + flat);
    for (const char* name : {"big.dat", "s2049.bin", "Zebra.txt", "file7.txt", "entry_number_089.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name;
    const std::string isoListing = Output("isoinfo -l -i " + flat);
    for (const char* name : {"BIG.DAT;1", "ZEBRA.TXT;1", "LEVEL7", "MIXED_CASE_DIR"})
        EXPECT_NE(isoListing.find(name), std::string::npos) << name;
    ExpectTreeOnDisc(flat, tree);
}


// The first session is genisoimage's, recorded from its file and left open;
// the second imports it, either as the image is created or by an explicit
// load of its track, and adds files of its own.
TEST_F(RecordE2e, SecondSessionShowsTheImportedFilesOfTheFirst) {
    for (const bool explicitLoad : {false, true}) {
        SCOPED_TRACE(explicitLoad ? "ZorLoadTrack" : "import on create");
        Start();
        const std::string iso = dir_.Iso("first.iso", "FIRST");
        RecordRequest first = FileRequest(iso, kSectorMode1Data);
        ASSERT_EQ(ZorRecord(handle_, &first, nullptr), 0u);
        ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 0, nullptr), 0u);
        ASSERT_TRUE(Disc().sessions.at(0).appendable);

        const std::string added = dir_ / "added";
        fixture::WriteFile(added + "/second.txt", 5000, 31);
        fixture::WriteFile(added + "/more/deeper.bin", 70001, 32);
        if (explicitLoad) {
            OpenImage(added);
            int32_t nwa = 0;
            ASSERT_EQ(ZorNextWritableAddress(handle_, kTrackMode1, &nwa), 0u);
            ASSERT_EQ(ZorLoadTrack(handle_, uint32_t(first.startSector), uint32_t(first.sectorsWritten),
                                   uint32_t(nwa), 0, nullptr),
                      0u);
        } else {
            OpenImage(added, ZOR_VCD_IMPORT_TRACK);
        }
        uint32_t mode = 0, length = 0, capacity = 0, files = 0, previous = 0, dirs = 0;
        char path[ZOR_VCD_PATH_SIZE];
        ASSERT_EQ(ZorInfoVcd(handle_, path, &mode, &length, &capacity, &files, &previous, &dirs), 0u);
        EXPECT_EQ(previous, 2u);  // README.TXT and DOCS/BIG.BIN

        RecordRequest second{};
        second.fromImage = 1;
        ASSERT_EQ(ZorRecord(handle_, &second, nullptr), 0u);
        ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);
        ZorCloseVcd(handle_);
        EXPECT_EQ(+second.trackNumber, 2);
        EXPECT_EQ(+second.startSector, first.sectorsWritten + hblx::RecorderCore::kSessionGap);

        const hblx::Medium disc = Disc();
        ASSERT_EQ(disc.sessions.size(), 2u);
        ASSERT_EQ(disc.tracks.size(), 2u);
        EXPECT_EQ(disc.tracks[1].start, +second.startSector);
        const std::string flat = ExportFlat("two.iso");
        std::string listing = Output("xorriso -indev " + flat + " -load sbsector " +
                                     std::to_string(second.startSector) + " -find / -type f");
        for (char& c : listing) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const char* name : {"/readme.txt", "/docs/big.bin", "/second.txt", "/more/deeper.bin"})
            EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
        // Through the second session's directory, the first session's files
        // read as genisoimage wrote them.
        const std::string out = dir_ / "x2";
        std::filesystem::remove_all(out);
        Output("osirrox -indev " + flat + " -load sbsector " + std::to_string(second.startSector) +
               " -extract / " + out);
        EXPECT_EQ(fixture::ReadAll(out + "/DOCS/BIG.BIN").size() + fixture::ReadAll(out + "/docs/big.bin").size(),
                  70000u);
        EXPECT_EQ(fixture::ReadAll(out + "/second.txt"), fixture::ReadAll(added + "/second.txt"));
    }
}


// Wave files of `frames` stereo 16-bit frames at 44.1 kHz, made by sox.
std::string SoxWave(const hblx::testing::MediaDir& dir, const std::string& name, int hertz, int frames) {
    dir.Run("sox -D -r 44100 -c 2 -n -b 16 -e signed-integer " + name + " synth " + std::to_string(frames) +
            "s sine " + std::to_string(hertz));
    return dir / name;
}

TEST_F(RecordE2e, WaveTracksDiscAtOnceExtractAsTheirSamples) {
    Start();
    struct Track {
        const char* name;
        int hertz;
        int frames;  // 588 a sector
    } tracks[] = {
        {"short.wav", 440, 120 * 588},       // padded to the 300-sector minimum
        {"odd.wav", 660, 410 * 588 + 100},   // its last sector part silence
        {"long.wav", 880, 320 * 588},
    };
    std::vector<RecordRequest> requests;
    std::vector<std::vector<uint8_t>> samples;
    for (const Track& t : tracks) {
        const std::string wav = SoxWave(dir_, t.name, t.hertz, t.frames);
        samples.push_back(WaveSamples(wav));
        ASSERT_EQ(samples.back().size(), size_t(t.frames) * 4);
        requests.push_back(FileRequest(wav, kSectorWave));
    }
    requests[0].discAtOnce = 1;
    ProgressProbe probe;
    ProgressBlock block = probe.Block();
    ASSERT_EQ(ZorRecordDisc(handle_, requests.data(), uint32_t(requests.size()), &block), 0u);
    const int32_t sectors[] = {300, 411, 320};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(tracks[i].name);
        EXPECT_EQ(+requests[i].trackNumber, int32_t(i + 1));
        EXPECT_EQ(+requests[i].sectorsWritten, sectors[i]);
    }
    EXPECT_EQ(+requests[0].sessionFormat, kSessionAudio);

    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 3u);
    ASSERT_EQ(disc.sessions.size(), 1u);
    EXPECT_TRUE(disc.sessions[0].closed);
    ExportBinCue("audio");
    Output("bchunk -w audio.bin audio.cue out");
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(tracks[i].name);
        std::vector<uint8_t> got = WaveSamples(dir_ / ("out0" + std::to_string(i + 1) + ".wav"));
        std::vector<uint8_t> want = samples[i];
        want.resize(size_t(sectors[i]) * 2352, 0);
        // bchunk runs a track on to the next one's index 1: its pregap, silence.
        ASSERT_GE(got.size(), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
        EXPECT_TRUE(std::all_of(got.begin() + long(want.size()), got.end(), [](uint8_t b) { return b == 0; }));
    }
    const std::string info = Output("cd-info --no-device-info --no-cddb --cue-file audio.cue");
    EXPECT_NE(info.find("CD-DA"), std::string::npos) << info;
    // Track after track with no gap between them, the lead-out after the last.
    for (const char* line : {"  1: 00:02:00  000000 audio", "  2: 00:06:00  000300 audio",
                             "  3: 00:11:36  000711 audio", "170: 00:15:56  001031 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
}


TEST_F(RecordE2e, VerifyFindsTheRecordedTrackEqualAndAChangedByteWhereItIs) {
    Start();
    const std::string iso = dir_.Iso("v.iso", "VERIFY");
    const std::string wav = SoxWave(dir_, "v.wav", 550, 333 * 588 + 17);
    RecordRequest data = FileRequest(iso, kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &data, nullptr), 0u);
    RecordRequest audio = FileRequest(wav, kSectorWave);
    ASSERT_EQ(ZorRecord(handle_, &audio, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);

    // Copies with one byte changed: in the ISO's sector 40, in the Wave
    // file's sector 200 (behind its 44-byte header).
    std::vector<uint8_t> bytes = fixture::ReadAll(iso);
    bytes[40 * 2048 + 77] ^= 0x10;
    fixture::WriteAll(dir_ / "v-changed.iso", bytes);
    bytes = fixture::ReadAll(wav);
    bytes[44 + 200 * 2352 + 5] ^= 0x01;
    fixture::WriteAll(dir_ / "v-changed.wav", bytes);

    DriveCaps caps;
    ASSERT_EQ(ZorGetDrvCapabilities(handle_, &caps), 0u);
    const uint32_t piece = std::max<uint32_t>(uint32_t(caps.writerBufferBytes) / 2048, 1);
    struct Case {
        const char* source;
        int32_t sectorType;
        int32_t track;
        EngineError expected;
        uint32_t sector;  // of a difference
    } cases[] = {
        {"v.iso", kSectorMode1Data, 1, 0, 0},
        {"v-changed.iso", kSectorMode1Data, 1, kErrVerifySector, 40},
        {"v.wav", kSectorWave, 2, 0, 0},
        {"v-changed.wav", kSectorWave, 2, kErrVerifySector, 200},
        {"v.iso", kSectorMode1Data, 3, 129, 0},  // no such track
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ProgressProbe probe;
        probe.retryMismatches = 1;
        ProgressBlock block = probe.Block();
        RecordRequest r = FileRequest(dir_ / c.source, c.sectorType);
        r.trackNumber = c.track;
        ErrParamsClear();
        EXPECT_EQ(ZorVerify(handle_, &r, &block), c.expected);
        if (c.expected == kErrVerifySector) {
            // The message names the end of the piece compared, the one
            // holding the difference.
            EXPECT_GT(ErrParamSector(), c.sector);
            EXPECT_LE(ErrParamSector(), c.sector + piece);
            EXPECT_EQ(+block.done, ErrParamSector());
            // Asked to read again, then given up.
            EXPECT_EQ(probe.calls[kStageVerifyMismatch], 2);
        } else if (c.expected == 0) {
            EXPECT_GT(probe.calls[kStageCompare], 0);
            EXPECT_EQ(probe.calls[kStageVerifyMismatch], 0);
        }
    }
}


// Tracks shorter and longer than the 300-sector minimum, data and audio,
// on discs this engine recorded (short sources padded to 300 on the disc)
// and on discs loaded from a cue sheet made elsewhere (tracks exactly as
// long as their files): each compares equal with its file, and a byte
// changed in the file's last sector is found there.
TEST_F(RecordE2e, VerifyOfShortAndLongTracksComparesEveryDataSector) {
    dir_.Tone("a200.raw", 440, 200);
    dir_.Tone("a700.raw", 660, 700);
    for (const uint32_t n : {200u, 700u}) {
        std::vector<uint8_t> bytes(size_t(n) * 2048);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 2048);
        fixture::WriteAll(dir_ / ("d" + std::to_string(n) + ".bin"), bytes);
    }
    // A copy of each source with one byte changed in its last sector.
    for (const char* name : {"d200.bin", "d700.bin", "a200.raw", "a700.raw"}) {
        std::vector<uint8_t> bytes = fixture::ReadAll(dir_ / name);
        bytes[bytes.size() - 100] ^= 0x04;
        fixture::WriteAll(dir_ / (std::string("x") + name), bytes);
    }
    for (const char* short_long : {"200-700", "700-200"}) {
        const std::string data = short_long[0] == '2' ? "d200.bin" : "d700.bin";
        const std::string audio = short_long[0] == '2' ? "a700.raw" : "a200.raw";
        dir_.Write("disc.cue", "FILE \"" + data + "\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                               "FILE \"" + audio + "\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                               "    INDEX 01 00:00:00\n");
        for (const bool recorded : {true, false}) {
            SCOPED_TRACE(std::string(short_long) + (recorded ? ", recorded here" : ", loaded from a cue sheet"));
            if (recorded) {
                Start();
                RecordRequest d = FileRequest(dir_ / data, kSectorMode1Data);
                ASSERT_EQ(ZorRecord(handle_, &d, nullptr), 0u);
                RecordRequest a = FileRequest(dir_ / audio, kSectorAudio);
                ASSERT_EQ(ZorRecord(handle_, &a, nullptr), 0u);
                ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);
            } else {
                Start("model = cdd2000\nmedium = " + dir_ / "disc.cue" + "\n");
            }
            const struct {
                std::string file;
                int32_t sectorType, track;
                EngineError expected;
            } cases[] = {
                {data, kSectorMode1Data, 1, kErrOk},
                {"x" + data, kSectorMode1Data, 1, kErrVerifySector},
                {audio, kSectorAudio, 2, kErrOk},
                {"x" + audio, kSectorAudio, 2, kErrVerifySector},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.file);
                ProgressProbe probe;
                ProgressBlock block = probe.Block();
                RecordRequest r = FileRequest(dir_ / c.file, c.sectorType);
                r.trackNumber = c.track;
                ErrParamsClear();
                EXPECT_EQ(ZorVerify(handle_, &r, &block), c.expected);
                const uint32_t sectors = uint32_t(fixture::ReadAll(dir_ / c.file).size() /
                                                  (c.sectorType == kSectorAudio ? 2352 : 2048));
                if (c.expected == kErrVerifySector) {
                    EXPECT_GE(ErrParamSector(), sectors);
                } else {
                    EXPECT_GE(+block.done, sectors);
                }
            }
        }
    }
}


// A mixed disc in an emulated reader (the ISO as track 1, two sox-made audio
// tracks behind it) copied track by track, track at once, and every track
// of the copy compared with what the reader holds.
TEST_F(RecordE2e, DiscCopiedFromAReaderHoldsEveryTrackOfIt) {
    const reader_e2e::Media& media = reader_e2e::Media::Get();
    Start("model = cdd2000\n", "[device]\nadapter = 0\ntarget = " + std::to_string(kReaderTarget) +
                                   "\ntype = reader\nmodel = plextor\nmedium = " + media.mixedCue + "\n");
    CopyEveryTrack(handle_, kReaderTarget, false);
    ExpectMixedDiscCopied(Disc(), media);
}


// ----- faults the recorder reports, injected on the bus

class RecordFaults : public RecordE2e {
protected:
    // An ISO of 600 sectors or so, recorded from its file.
    std::string BigIso() {
        const std::string root = dir_ / "bigtree";
        fixture::WriteFile(root + "/data.bin", 1200000, 77);
        dir_.Run("genisoimage -quiet -V BIG -o big.iso bigtree");
        return dir_ / "big.iso";
    }
    static int Faulted(const std::vector<hblx::LogEntry>& log) {
        return int(std::count_if(log.begin(), log.end(), [](const hblx::LogEntry& e) { return e.faulted; }));
    }
};

TEST_F(RecordFaults, UnderRunEndsTheRecordingWithTheSectorReached) {
    Start();
    const std::string iso = BigIso();
    // The fifth WRITE(10) of the track's data finds the drive's buffer empty.
    hblx::control::AddFault(hblx::FaultRule::Check({0x03, 0xAD, 0x00}).On(kRecorderAddress).Opcode(0x2A).Nth(5));
    ErrParamsClear();
    RecordRequest r = FileRequest(iso, kSectorMode1Data);
    const EngineError e = ZorRecord(handle_, &r, nullptr);
    EXPECT_EQ(EngineCode(e), kErrUnderrun);
    EXPECT_EQ(EngineAsc(e), 0xADu);
    std::vector<hblx::LogEntry> writes = Sent(0x2A);
    ASSERT_GE(writes.size(), 5u);
    // The sectors handed to the drive, the failed write's included: a
    // write counts once it has started.
    uint32_t handed = 0;
    for (size_t i = 0; i < 5; ++i) handed += writes[i].dataLength / 2048;
    EXPECT_GT(handed, writes[4].dataLength / 2048);
    EXPECT_EQ(+r.sectorsWritten, int32_t(handed));
    EXPECT_EQ(ErrParamSector(), handed);
    // Nothing further is written after the failure.
    EXPECT_EQ(writes.size(), 5u);
}

// A unit attention (reset, medium changed, removal request) before a
// command of the disc exports is answered by repeating the command.
TEST_F(RecordFaults, UnitAttentionsAreRetriedByTheExports) {
    Start();
    const hblx::SenseCode attentions[] = {{0x06, 0x29, 0x00}, {0x06, 0x28, 0x00}, {0x06, 0x5A, 0x01}};
    for (const hblx::SenseCode& sense : attentions) {
        SCOPED_TRACE(int(sense.asc));
        DiscInfo plain{};
        ASSERT_EQ(ZorDiscInfo(handle_, &plain), 0u);
        hblx::control::ClearCommandLog();
        hblx::control::AddFault(hblx::FaultRule::Check(sense).On(kRecorderAddress).Next(2));
        DiscInfo info{};
        ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
        EXPECT_EQ(Faulted(Sent()), 2);
        EXPECT_EQ(+info.freeSectors, +plain.freeSectors);
        EXPECT_EQ(+info.recordable, +plain.recordable);

        hblx::control::AddFault(hblx::FaultRule::Check(sense).On(kRecorderAddress).Nth(1));
        int32_t nwa = -1;
        ASSERT_EQ(ZorNextWritableAddress(handle_, kTrackMode1, &nwa), 0u);
        EXPECT_EQ(nwa, 0);
        hblx::control::ClearFaults();
    }
    // A recording is not one of them: it answers the attention at once,
    // having written nothing, and the next attempt records the track.
    const std::string iso = dir_.Iso("ua.iso", "UATTN");
    hblx::control::AddFault(hblx::FaultRule::Check({0x06, 0x28, 0x00}).On(kRecorderAddress).Nth(1));
    hblx::control::ClearCommandLog();
    RecordRequest r = FileRequest(iso, kSectorMode1Data);
    const EngineError e = ZorRecord(handle_, &r, nullptr);
    EXPECT_EQ(EngineCode(e), kErrMediumChanged);
    EXPECT_TRUE(Sent(0x2A).empty());
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);
    EXPECT_EQ(fixture::ReadAll(ExportFlat("ua-flat.iso")).size() / 2048, size_t(r.sectorsWritten));
}

// The drive stays busy for a while after a fixation: it answers "not
// ready" (146) until then, and the caller reissues the command.
TEST_F(RecordFaults, BusyAfterFixationIsAnsweredUntilTheDriveIsReady) {
    Start("model = cdd2000\nfixation_busy = 6\n");
    RecordRequest r = FileRequest(dir_.Iso("busy.iso", "BUSY"), kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 0, nullptr), 0u);
    RecordRequest second = FileRequest(dir_.Iso("busy2.iso", "BUSY2"), kSectorMode1Data);
    EXPECT_EQ(EngineCode(ZorRecord(handle_, &second, nullptr)), kErrUnitNotReady);
    int busy = 0;
    DiscInfo info{};
    EngineError e;
    while (EngineCode(e = ZorDiscInfo(handle_, &info)) == kErrUnitNotReady && busy < 10) ++busy;
    ASSERT_EQ(e, 0u);
    EXPECT_GE(busy, 1);
    EXPECT_LE(busy, 6);
    EXPECT_EQ(+info.sessions, 1);
    ASSERT_EQ(ZorRecord(handle_, &second, nullptr), 0u);
    EXPECT_EQ(+second.startSector, r.sectorsWritten + hblx::RecorderCore::kSessionGap);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);
    EXPECT_EQ(Disc().sessions.size(), 2u);
}

// The fixation is a posted command: its outcome is held back by the bus's
// stepping mode until the export has polled for it three times.
TEST_F(RecordFaults, PostedFixationThatCompletesLateIsPolledForOnceASecond) {
    Start();
    RecordRequest r = FileRequest(dir_.Iso("late.iso", "LATE"), kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    ProgressProbe probe;
    probe.hook = [&](ProgressBlock* b) -> int32_t {
        if (b->stage == kStageCloseSession && probe.calls[kStageCloseSession] == 3) {
            EXPECT_TRUE(hblx::control::WaitParked(1));
            EXPECT_TRUE(hblx::control::Step());
            // The outcome reaches the request on the library's delivery
            // thread; the next poll must find it.
            while (ScsiLoadResult(&g_drvSession.command) == -1) sched_yield();
        }
        return b->stage == kStageCloseSession ? 107 : 0;  // not heeded: a fixation runs to its end
    };
    ProgressBlock block = probe.Block();
    hblx::control::SetStepping(true);
    const uint64_t before = clock_.ElapsedMs();
    EXPECT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, &block), 0u);
    hblx::control::SetStepping(false);
    EXPECT_EQ(probe.calls[kStageCloseSession], 3);
    EXPECT_GE(clock_.ElapsedMs() - before, 3000u);
    EXPECT_TRUE(Disc().sessions.at(0).closed);
}


// ----- cancels: the progress callback answers 107 in one stage

TEST_F(RecordFaults, CancelInEachStageStopsWithItsCode) {
    const std::string iso = BigIso();
    const std::string tree = Tree();
    enum Run { kImage, kFile, kTestFile, kVerify, kImport };
    struct Case {
        const char* what;
        Run run;
        int32_t stage;
        int call;
        bool writes;  // sectors reached the drive
    } cases[] = {
        {"image, start", kImage, kStageStart, 1, false},
        {"image, fix-up", kImage, kStageFixUp, 1, false},
        {"image, mount", kImage, kStageMount, 1, false},
        {"image, write", kImage, kStageWrite, 2, true},
        {"file, write", kFile, kStageWrite, 2, true},
        {"test write", kTestFile, kStageTestWrite, 2, true},
        {"verify, compare", kVerify, kStageCompare, 2, false},
        {"import, load", kImport, kStageLoadTrack, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        RecordRequest first = FileRequest(iso, kSectorMode1Data);
        if (c.run == kVerify || c.run == kImport) {
            ASSERT_EQ(ZorRecord(handle_, &first, nullptr), 0u);
            ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 0, nullptr), 0u);
        }
        if (c.run == kImage || c.run == kImport) OpenImage(tree);
        hblx::control::ClearCommandLog();
        ProgressProbe probe;
        probe.cancelStage = c.stage;
        probe.cancelAtCall = c.call;
        ProgressBlock block = probe.Block();
        RecordRequest r = FileRequest(iso, kSectorMode1Data);
        EngineError e = 0;
        switch (c.run) {
            case kImage:
                r = RecordRequest{};
                r.fromImage = 1;
                e = ZorRecord(handle_, &r, &block);
                break;
            case kFile: e = ZorRecord(handle_, &r, &block); break;
            case kTestFile:
                r.testWrite = 1;
                e = ZorRecord(handle_, &r, &block);
                break;
            case kVerify:
                r.trackNumber = 1;
                e = ZorVerify(handle_, &r, &block);
                break;
            case kImport: {
                int32_t nwa = 0;
                ASSERT_EQ(ZorNextWritableAddress(handle_, kTrackMode1, &nwa), 0u);
                e = ZorLoadTrack(handle_, uint32_t(first.startSector), uint32_t(first.sectorsWritten),
                                 uint32_t(nwa), 0, &block);
                break;
            }
        }
        EXPECT_EQ(e, kErrCancelled);
        EXPECT_GE(probe.answered107, 1);
        EXPECT_EQ(!Sent(0x2A).empty(), c.writes);
        if (c.run == kImage || c.run == kImport) ZorCloseVcd(handle_);
        if (c.writes && c.run != kTestFile) {
            // The track was finished at its 300-sector minimum or beyond.
            const hblx::Medium disc = Disc();
            ASSERT_EQ(disc.tracks.size(), 1u);
            EXPECT_GE(disc.tracks[0].length(), 300);
            EXPECT_EQ(disc.tracks[0].length(), +r.sectorsWritten);
        }
    }
}

}  // namespace
}  // namespace record_e2e
