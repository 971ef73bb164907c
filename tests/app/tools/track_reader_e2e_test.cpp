// The track reader against the emulated recorder: the files it writes
// checked by soxi and isoinfo and compared with the disc's own bytes, and
// its answers to read errors, short writes and edited lengths.
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "app/tools/track_reader.h"
#include "tests/app/tools/tool_test_support.h"

namespace orv::test {
namespace {

using record_e2e::kRecorderAddress;

constexpr size_t kRaw = 2352;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class TrackReaderE2e : public ToolTest {
public:
    // Flags for the given track numbers.
    static std::array<int, 99> Flags(std::initializer_list<int> tracks) {
        std::array<int, 99> f{};
        for (int t : tracks) f[size_t(t - 1)] = 1;
        return f;
    }
    // Reads with the Track Read dialog answering with `name` (and the
    // edits as they were, unless a test edits them).
    EngineError Read(std::initializer_list<int> tracks, const std::string& name,
                     std::function<void(CTrackReadDlg&)> edit = {}, const std::string& source = {}) {
        InstallTrackReadRunner([&](CTrackReadDlg& dlg) {
            dlg.OnFileNameChange(name);
            if (edit) edit(dlg);
            return dlg.OnRead(dlg.startEdit, dlg.lengthEdit, 0) ? 0 : 107;
        });
        const auto flags = Flags(tracks);
        const EngineError e = ReadTracksToFiles(app, flags.data(), source, true, {});
        InstallTrackReadRunner({});
        return e;
    }
    // The Wave file's header must describe exactly the samples it holds.
    static void ExpectConsistentWave(const std::string& path) {
        const std::vector<uint8_t> b = FileBytes(path);
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(Le32(b, 40), b.size() - 44);
        EXPECT_EQ(Le32(b, 4), b.size() - 8);
    }
    std::string Soxi(const std::string& flag, const std::string& path) { return Output("soxi " + flag + " " + path); }
};

TEST_F(TrackReaderE2e, TracksBecomeWaveFilesAndAnImageEqualToTheDisc) {
    BeginMixed();
    const std::string prefix = Dir() / "P";
    ASSERT_EQ(Read({1, 2, 3}, prefix), 0u) << (Shown().empty() ? "" : Shown()[0]);
    EXPECT_TRUE(Shown().empty());

    // Audio: what sox reads back is CD audio, sample for sample the disc's.
    const std::vector<uint8_t>& audio = Media().mixedAudioBytes;
    const size_t track2 = 225 * kRaw;
    for (const auto& [name, from, size] :
         {std::tuple{std::string("P02.WAV"), size_t(0), track2}, std::tuple{std::string("P03.WAV"), track2, 150 * kRaw}}) {
        SCOPED_TRACE(name);
        const std::string path = Dir() / name;
        EXPECT_EQ(Soxi("-c", path), "2\n");
        EXPECT_EQ(Soxi("-r", path), "44100\n");
        EXPECT_EQ(Soxi("-b", path), "16\n");
        EXPECT_EQ(Soxi("-s", path), std::to_string(size / 4) + "\n");
        Output("sox " + path + " -t raw -e signed-integer -b 16 -L " + name + ".raw");
        const std::vector<uint8_t> samples = FileBytes(Dir() / (name + ".raw"));
        ASSERT_EQ(samples.size(), size);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), audio.begin() + long(from)));
    }

    // Data: the image is the ISO itself; isoinfo reads its volume.
    const std::string iso = Dir() / "P01.ISO";
    const std::vector<uint8_t> image = FileBytes(iso);
    const std::vector<uint8_t>& original = Media().isoBytes;
    ASSERT_GE(image.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), image.begin()));
    EXPECT_NE(Output("isoinfo -d -i " + iso).find("Volume id: E2EDATA"), std::string::npos);
    EXPECT_NE(Output("isoinfo -f -i " + iso).find("/DOCS/BIG.BIN"), std::string::npos);
}

TEST_F(TrackReaderE2e, OneTrackIsWrittenUnderTheNameAsTyped) {
    BeginMixed();
    const std::string name = Dir() / "single.wave";
    ASSERT_EQ(Read({3}, name), 0u);
    EXPECT_EQ(FileBytes(name).size(), 44 + 150 * kRaw);
    ExpectConsistentWave(name);
}

// An edited length of 0 or 1 has no run-out to leave out; neither makes
// the length wrap nor the progress divide by zero.
TEST_F(TrackReaderE2e, EditedShortLengthsReadWhatWasAskedFor) {
    BeginMixed();
    for (uint32_t length : {0u, 1u, 2u, 3u, 40u}) {
        SCOPED_TRACE(length);
        const std::string name = Dir() / ("len" + std::to_string(length) + ".wav");
        ASSERT_EQ(Read({2}, name, [&](CTrackReadDlg& d) { d.lengthEdit = length; }), 0u);
        EXPECT_EQ(FileBytes(name).size(), 44 + length * kRaw);
        ExpectConsistentWave(name);
    }
}

// A file system that takes everything but the last two sectors: the read
// reports the error, ends as failed and the header claims only the
// samples that reached the file.
TEST_F(TrackReaderE2e, AShortWriteOfTheRunOutFailsAndTheHeaderMatchesTheFile) {
    BeginMixed();
    const std::string name = Dir() / "short.wav";
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = 44 + 148 * kRaw + 1000;
    setrlimit(RLIMIT_FSIZE, &lim);
    const EngineError e = Read({3}, name);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(e, 107u);
    EXPECT_TRUE(WasShown("Error writing file."));
    ExpectConsistentWave(name);
}

struct ReadErrorCase {
    const char* name;
    int answer;
    int sourceReading;
    EngineError result;
    size_t track2Sectors;  // in the first file
    bool thirdRead;
};

// A read error in the middle of track 2 (gone once the user has answered),
// answered each way the Read Error dialog can end.
TEST_F(TrackReaderE2e, ReadErrorAnswers) {
    const ReadErrorCase cases[] = {
        {"retry", kReadErrorRetry, 0, 0, 225, true},
        {"restart", kReadErrorRestartTrack, 0, 0, 225, true},
        {"skip", kReadErrorSkipTrack, 0, 0, 0, true},
        {"skip while the audio write reads", kReadErrorSkipTrackReading, 1, 6900, 0, false},
        {"abort", kReadErrorAbortAll, 0, 107, 0, false},
    };
    for (const ReadErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        BeginMixed();
        app.m_bSourceReadActive = c.sourceReading;
        readErrors.clear();
        readErrorAnswers = {c.answer};
        SessionInfo s{};
        s.session = 1;
        ASSERT_EQ(ZorSessionInfo(handle_, &s), 0u);
        ASSERT_GE(s.tracks, 3);
        const uint32_t bad = uint32_t(s.track[1].startSector) + 100;
        hblx::control::AddFault(
            hblx::FaultRule::Check({0x03, 0x11, 0x00}).On(kRecorderAddress).Lba(bad, bad).Always());
        const std::string prefix = Dir() / (std::string("E") + char('a' + (&c - cases)));
        EXPECT_EQ(Read({2, 3}, prefix), c.result);
        hblx::control::ClearFaults();
        ASSERT_EQ(readErrors.size(), 1u);
        EXPECT_TRUE(skipOffered[0]);
        const std::string first = prefix + "02.WAV";
        ExpectConsistentWave(first);
        const std::vector<uint8_t> b = FileBytes(first);
        if (c.track2Sectors) {
            EXPECT_EQ(b.size(), 44 + c.track2Sectors * kRaw);
            EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), Media().mixedAudioBytes.begin()));
        } else {
            EXPECT_LT(b.size(), 44 + 225 * kRaw);
            EXPECT_GT(b.size(), 44u);
        }
        EXPECT_EQ(std::filesystem::exists(prefix + "03.WAV"), c.thirdRead);
        if (c.answer == kReadErrorAbortAll) {
            EXPECT_TRUE(Shown().empty());
        }
    }
}

TEST_F(TrackReaderE2e, ExistingFilesAreReplacedOnlyWhenTheUserSaysYes) {
    BeginMixed();
    const std::string name = Dir() / "old.wav";
    std::ofstream(name) << "old";
    ui.answers = {kMsgNo};
    EXPECT_EQ(Read({3}, name), 107u);
    EXPECT_EQ(FileBytes(name).size(), 3u);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("For example: " + name), std::string::npos);
    ui.answers = {kMsgYes};
    EXPECT_EQ(Read({3}, name), 0u);
    EXPECT_EQ(FileBytes(name).size(), 44 + 150 * kRaw);
}

// A CD reader named by its drive map name: its disc's tracks, as its
// exports deliver them; the selected CD-Writer named the same way reads
// the CD-Writer's disc; any other name is refused with a message.
TEST_F(TrackReaderE2e, ANamedReaderIsReadAndOtherNamesAreRefused) {
    Begin("model = cdd2000\n", "[device]\nadapter = 0\ntarget = " + std::to_string(record_e2e::kReaderTarget) +
                                  "\ntype = reader\nmodel = plextor\nmedium = " + Media().mixedCue + "\n");
    InstallEngineErrorReporting(Reporting());
    const std::string reader = "0:" + std::to_string(record_e2e::kReaderTarget) + ":0";
    const std::string prefix = Dir() / "R";
    ASSERT_EQ(Read({1, 3}, prefix, {}, reader), 0u) << (Shown().empty() ? "" : Shown()[0]);
    EXPECT_TRUE(Shown().empty());
    const std::vector<uint8_t> image = FileBytes(prefix + "01.ISO");
    const std::vector<uint8_t>& iso = Media().isoBytes;
    ASSERT_GE(image.size(), iso.size());
    EXPECT_TRUE(std::equal(iso.begin(), iso.end(), image.begin()));
    EXPECT_NE(Output("isoinfo -d -i " + prefix + "01.ISO").find("Volume id: E2EDATA"), std::string::npos);
    const std::string wave = prefix + "03.WAV";
    ExpectConsistentWave(wave);
    EXPECT_EQ(Soxi("-s", wave), std::to_string(150 * kRaw / 4) + "\n");
    const std::vector<uint8_t> b = FileBytes(wave);
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), Media().mixedAudioBytes.begin() + 225 * kRaw));

    // The CD-Writer's blank disc has no track to read.
    ASSERT_EQ(Read({1}, Dir() / "W", {}, "0:" + std::to_string(kRecorderAddress.target) + ":0"), 0u);
    EXPECT_FALSE(std::filesystem::exists(Dir() / "W"));
    for (const std::string& name : {std::string("0:6:0"), std::string("/dev/sr9"), std::string("nothing")}) {
        SCOPED_TRACE(name);
        ui.shown.clear();
        EXPECT_EQ(Read({1}, Dir() / "N", {}, name), 107u);
        EXPECT_EQ(Shown(), std::vector<std::string>{kTextSourceNotSupported});
    }
}

// The deck's Read Track: the deck's drive and track to the Wave file the
// user names; a kernel drive is not read.
TEST_F(TrackReaderE2e, TheDecksTrackIsReadFromItsDrive) {
    Begin("model = cdd2000\n", "[device]\nadapter = 0\ntarget = " + std::to_string(record_e2e::kReaderTarget) +
                                  "\ntype = reader\nmodel = plextor\nmedium = " + Media().mixedCue + "\n");
    InstallEngineErrorReporting(Reporting());
    const std::string wave = Dir() / "deck.wav";
    std::vector<bool> enabled;
    dialogs.prompts = {wave};
    ReadDeckTrack(app, "0:" + std::to_string(record_e2e::kReaderTarget) + ":0  PLEXTOR CD-ROM", 2,
                  [&](bool on) { enabled.push_back(on); });
    EXPECT_TRUE(Shown().empty()) << Shown()[0];
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    const std::vector<uint8_t> b = FileBytes(wave);
    ASSERT_EQ(b.size(), 44 + 225 * kRaw);
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), Media().mixedAudioBytes.begin()));

    dialogs.prompts = {Dir() / "kernel.wav"};
    ReadDeckTrack(app, "/dev/sr0", 2, {});
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextNoDigitalAudio});
    EXPECT_FALSE(std::filesystem::exists(Dir() / "kernel.wav"));
}

TEST(TrackReadDialog, SpeedListAndNames) {
    using Choices = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(ReadSpeedChoices(0), (Choices{{"Auto", 0}}));
    EXPECT_EQ(ReadSpeedChoices(1 | 2 | 32), (Choices{{"Auto", 0}, {"1x", 1}, {"2x", 2}, {"6x", 32}}));
    EXPECT_EQ(ReadSpeedChoices(8 | 256), (Choices{{"Auto", 0}, {"4x", 8}, {"8x", 128}}));
    CTrackReadDlg d;
    d.tracks = {{0, 10, 3, ::kTrackAudio}, {20, 10, 5, ::kTrackMode1}};
    d.fileName = "/x/P";
    EXPECT_EQ(d.TrackFileName(0), "/x/P03.WAV");
    EXPECT_EQ(d.TrackFileName(1), "/x/P05.ISO");
}

}  // namespace
}  // namespace orv::test
