// PCM Wave files to CD audio: checked bit for bit against sox's own decode of
// the same source, and the paths that must leave no output behind.
#include "app/workflow/wave_cd_audio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/workflow/wave_info.h"
#include "app/workflow/wave_test_util.h"

namespace {

using namespace orv;
using namespace wavetest;

// Converts Wave files made by sox or assembled byte by byte, then compares the output with bytes
// worked out separately. CdData checks the header before it hands over the samples, so a test that
// calls it covers both. The progress test keeps its state in g_log, which has to be reset before
// each conversion. The disk-full test runs the conversion in a forked child, so that the file size
// limit never applies to the test process itself.
constexpr size_t kMinTrack = 705600;

// The data chunk of a converted file, after checking its 44-byte header.
Bytes CdData(const std::string& path) {
    const Bytes b = ReadAll(path);
    EXPECT_GE(b.size(), 44u);
    // EXPECT_GE records a failure without stopping, so this return keeps the reads below and the
    // b.begin() + 44 range inside the buffer.
    if (b.size() < 44) return {};
    // The RIFF size leaves out its own 8-byte header. Together with the data size at offset 40, it
    // requires the samples to run to the end of the file with no chunk after them.
    EXPECT_EQ(GetLe32(b, 4), b.size() - 8);
    EXPECT_EQ(GetLe32(b, 16), 16u);
    EXPECT_EQ(GetLe16(b, 20), 1);
    EXPECT_EQ(GetLe16(b, 22), 2);
    EXPECT_EQ(GetLe32(b, 24), 44100u);
    EXPECT_EQ(GetLe32(b, 28), 176400u);
    EXPECT_EQ(GetLe16(b, 32), 4);
    EXPECT_EQ(GetLe16(b, 34), 16);
    EXPECT_EQ(GetLe32(b, 40), b.size() - 44);
    return Bytes(b.begin() + 44, b.end());
}

std::string Soxi(const std::string& flag, const std::string& path) {
    // Standard error is folded in, so a failing soxi shows its message in the failed comparison.
    std::string s = Shell("soxi " + flag + " '" + path + "' 2>&1");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

TEST(ConvertWaveToCdAudio, PcmMatchesSoxBitForBit) {
    TempFolder dir;
    for (int bits : {8, 16})
        for (int channels : {1, 2})
            for (int rate : {11025, 22050, 44100}) {
                const std::string name = std::to_string(bits) + "b" + std::to_string(channels) +
                                         "c" + std::to_string(rate);
                SCOPED_TRACE(name);
                const std::string src = dir / (name + ".wav");
                const std::string out = dir / (name + ".cd.wav");
                // A sweep in one channel and noise in the other, 1.5 s.
                MustRun("sox -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) +
                        " -c " + std::to_string(channels) + " '" + src +
                        "' synth 1.5 sine 300-3000 whitenoise");
                ASSERT_EQ(ConvertWaveToCdAudio(src, out, nullptr), kWaveConverted);
                // The repeat factor is exact for the three rates: 4, 2 and 1. The source becomes
                // 1.5 * 176400 = 264600 bytes, which is below kMinTrack, so each combination tests
                // the padding too.
                const Bytes expected = ExpandToCd(SoxRaw(src), channels, 44100 / rate, kMinTrack);
                const Bytes data = CdData(out);
                ASSERT_EQ(data.size(), expected.size());
                // Comparing inside EXPECT_TRUE keeps gtest from printing both buffers when they
                // differ.
                EXPECT_TRUE(data == expected);
                EXPECT_EQ(Soxi("-r", out), "44100");
                EXPECT_EQ(Soxi("-c", out), "2");
                EXPECT_EQ(Soxi("-b", out), "16");
                EXPECT_EQ(Soxi("-s", out), std::to_string(kMinTrack / 4));
            }
}

TEST(ConvertWaveToCdAudio, LongCdAudioIsCopiedWithoutPadding) {
    TempFolder dir;
    const std::string src = dir / "long.wav", out = dir / "long.cd.wav";
    // 4.5 s is 793800 bytes, above kMinTrack, and the source already has the CD format, so nothing
    // may be added or changed.
    MustRun("sox -n -r 44100 -b 16 -c 2 '" + src + "' synth 4.5 pinknoise");
    ASSERT_EQ(ConvertWaveToCdAudio(src, out, nullptr), kWaveConverted);
    EXPECT_TRUE(CdData(out) == SoxRaw(src));
}

TEST(ConvertWaveToCdAudio, EightBitSamplesAreCentred) {
    TempFolder dir;
    Bytes body;
    Chunk(body, "fmt ", PcmFmt(1, 1, 44100, 8));
    Chunk(body, "data", {128, 255, 0, 129});
    WriteAll(dir / "s.wav", Riff(body));
    ASSERT_EQ(ConvertWaveToCdAudio(dir / "s.wav", dir / "o.wav", nullptr), kWaveConverted);
    const Bytes data = CdData(dir / "o.wav");
    ASSERT_EQ(data.size(), kMinTrack);
    // Unsigned 8-bit samples are centred on 128 and scaled by 256: 255 gives 127 * 256 = 32512, 0
    // gives -128 * 256 = -32768, and 129 gives 256.
    const int16_t expected[] = {0, 32512, -32768, 256};
    for (size_t i = 0; i < 4; ++i) {
        // The mono sample must appear in both the left half of the frame, at 4 * i, and the right
        // half, at 4 * i + 2. The source rate is 44100, so no frame is repeated.
        EXPECT_EQ(int16_t(GetLe16(data, 4 * i)), expected[i]) << i;
        EXPECT_EQ(int16_t(GetLe16(data, 4 * i + 2)), expected[i]) << i;
    }
    // The four source frames end at byte 16, and everything after them is padding.
    EXPECT_TRUE(std::all_of(data.begin() + 16, data.end(), [](uint8_t v) { return v == 0; }));
}

TEST(ConvertWaveToCdAudio, TruncatedAndStreamingSourcesGiveWhatIsThere) {
    TempFolder dir;
    Bytes body;
    Chunk(body, "fmt ", PcmFmt(1, 2, 44100, 16));
    Bytes samples(4000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
    Chunk(body, "data", samples);
    Bytes file = Riff(body);
    // Offset 4 holds the RIFF size and 40 the data size (12 + 24 + 4). With 0xFFFFFFFF in both,
    // the converter has to go by the bytes the file really holds.
    for (int i = 0; i < 4; ++i) file[40 + size_t(i)] = file[4 + size_t(i)] = 0xFF;
    file.resize(file.size() - 1);  // and a partial last frame
    WriteAll(dir / "s.wav", file);
    ASSERT_EQ(ConvertWaveToCdAudio(dir / "s.wav", dir / "o.wav", nullptr), kWaveConverted);
    // 3999 bytes hold 999 whole frames and 3 stray bytes. The incomplete frame is dropped, so 3996
    // bytes are expected before the padding.
    Bytes expected(samples.begin(), samples.end() - 4);
    expected.resize(kMinTrack, 0);
    EXPECT_TRUE(CdData(dir / "o.wav") == expected);
}

struct ProgressLog {
    int calls = 0;
    // Calls are counted from 1, so -1 never matches and the conversion runs to its end.
    int cancelAt = -1;
    ProgressBlock last{};
};
ProgressLog g_log;

// Stores a copy of the block at each call, so g_log.last shows the state at the final one.
// Returning a nonzero value on call number cancelAt asks the conversion to stop.
int32_t RecordProgress(ProgressBlock* block) {
    ++g_log.calls;
    g_log.last = *block;
    return g_log.calls == g_log.cancelAt ? 107 : 0;
}

TEST(ConvertWaveToCdAudio, ReportsProgressAndHonoursCancel) {
    TempFolder dir;
    const std::string src = dir / "p.wav";
    MustRun("sox -n -r 22050 -b 8 -c 1 '" + src + "' synth 6 sine 440");
    ProgressBlock block{};
    block.callback = RecordProgress;

    g_log = {};
    ASSERT_EQ(ConvertWaveToCdAudio(src, dir / "done.wav", &block), kWaveConverted);
    const size_t dataBytes = 6 * 44100 * 4;
    // One call per started 8192-byte piece of output: 1058400 / 8192 is a little over 129, so 130
    // calls. Six seconds exceed kMinTrack, so no padding enters the count.
    EXPECT_EQ(g_log.calls, int((dataBytes + 8191) / 8192));
    EXPECT_EQ(g_log.last.stage, kStageConvertWave);
    // Progress is counted in units of 2352 output bytes: 1058400 / 2352 = 450.
    EXPECT_EQ(g_log.last.total, 450u);
    EXPECT_EQ(g_log.last.done, dataBytes / 2352);

    g_log = {};
    g_log.cancelAt = 3;
    EXPECT_EQ(ConvertWaveToCdAudio(src, dir / "cancelled.wav", &block), kWaveCancelled);
    EXPECT_EQ(g_log.calls, 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.wav"));
}

TEST(ConvertWaveToCdAudio, RefusedSourcesLeaveNoOutput) {
    TempFolder dir;
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"48,000 Hz", [] { Bytes b; Chunk(b, "fmt ", PcmFmt(1, 2, 48000, 16)); Chunk(b, "data", Bytes(64)); return Riff(b); }()},
        {"24-bit", [] { Bytes b; Chunk(b, "fmt ", PcmFmt(1, 2, 44100, 24)); Chunk(b, "data", Bytes(60)); return Riff(b); }()},
        {"rate 0", [] { Bytes b; Chunk(b, "fmt ", PcmFmt(1, 2, 0, 16)); Chunk(b, "data", Bytes(64)); return Riff(b); }()},
        {"not a Wave file", Bytes(100, 'x')},
    };
    for (const auto& c : cases) {
        WriteAll(dir / "bad.wav", c.file);
        EXPECT_EQ(ConvertWaveToCdAudio(dir / "bad.wav", dir / "o.wav", nullptr), kWaveNotUsable) << c.name;
        // The cases share one output path, and an existing output is refused with another code, so
        // a leftover here would also spoil the next case.
        EXPECT_FALSE(std::filesystem::exists(dir / "o.wav")) << c.name;
    }
    EXPECT_EQ(ConvertWaveToCdAudio(dir / "missing.wav", dir / "o.wav", nullptr), kWaveNotUsable);
    EXPECT_TRUE(IsWaveFormatFailure(kWaveNotUsable));
    EXPECT_FALSE(IsWaveFormatFailure(kWaveWriteFailed));
    EXPECT_FALSE(IsWaveFormatFailure(kWaveCannotCreate));
}

TEST(ConvertWaveToCdAudio, ExistingOutputIsNotTouched) {
    TempFolder dir;
    MustRun("sox -n -r 44100 -b 16 -c 1 '" + (dir / "s.wav") + "' synth 0.1 sine 440");
    WriteAll(dir / "o.wav", {1, 2, 3});
    EXPECT_EQ(ConvertWaveToCdAudio(dir / "s.wav", dir / "o.wav", nullptr), kWaveCannotCreate);
    // Comparing the contents catches an output that was opened and truncated before the refusal.
    EXPECT_EQ(ReadAll(dir / "o.wav"), (Bytes{1, 2, 3}));
}

TEST(ConvertWaveToCdAudio, StaleTempFileInALongFolderIsReplaced) {
    TempFolder dir;
    // Far beyond the 128 bytes a fixed buffer would hold.
    std::string folder = dir.path();
    for (int i = 0; i < 6; ++i) folder += "/a-rather-long-folder-name-for-temporary-files-" + std::to_string(i);
    std::filesystem::create_directories(folder);
    ASSERT_GT(folder.size(), 300u);
    const std::string src = dir / "s.wav";
    MustRun("sox -n -r 22050 -b 16 -c 2 '" + src + "' synth 0.5 sine 440");
    WriteAll(folder + "/~ORV~PRO.WAV", {9, 9, 9});  // left by a run that died

    // The stale file has to be gone before the conversion, because ConvertWaveToCdAudio refuses an
    // output that already exists.
    const std::string out = PrepareWaveTempFile(folder);
    EXPECT_EQ(out, folder + "/~ORV~PRO.WAV");
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_EQ(ConvertWaveToCdAudio(src, out, nullptr), kWaveConverted);
    EXPECT_EQ(CdData(out).size(), kMinTrack);
    // A trailing slash must not be doubled in the result. This call comes after the output has
    // been read, since preparing the path removes the file there.
    EXPECT_EQ(PrepareWaveTempFile(folder + "/"), out);
}

// Runs a conversion in a child whose files may not grow past `limit` bytes,
// the way a full disk stops writes; the child's exit code is the result.
int ConvertWithFileLimit(const std::string& src, const std::string& out, rlim_t limit) {
    const pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ kills the process. When it is ignored, the write past the limit fails
        // with an error that the converter can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        // _exit leaves without running the exit handlers or flushing the stdio buffers inherited
        // from the test process. Only the low 8 bits of the code survive.
        _exit(ConvertWaveToCdAudio(src, out, nullptr) & 0xFF);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The cast restores negative codes: -2 leaves as 254 and comes back as -2. 999 lies outside
    // the int8_t range, so a child killed by a signal cannot pass for a result.
    return WIFEXITED(status) ? int(int8_t(WEXITSTATUS(status))) : 999;
}

TEST(ConvertWaveToCdAudio, DiskFullIsAWriteFailureAndLeavesNothing) {
    TempFolder dir;
    const std::string pcm = dir / "pcm.wav", adpcm = dir / "adpcm.wav";
    MustRun("sox -n -r 22050 -b 16 -c 2 '" + pcm + "' synth 3 sine 440");
    MustRun("sox '" + pcm + "' -e ms-adpcm '" + adpcm + "'");
    for (const std::string& src : {pcm, adpcm}) {
        SCOPED_TRACE(src);
        // Three seconds become about 529200 bytes, so the limit of 100000 is hit in the middle of
        // writing. The second source takes the ADPCM path through the same failure.
        EXPECT_EQ(ConvertWithFileLimit(src, dir / "o.wav", 100000), kWaveWriteFailed);
        EXPECT_FALSE(std::filesystem::exists(dir / "o.wav"));
    }
}

}  // namespace
