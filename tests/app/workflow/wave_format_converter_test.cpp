// Microsoft ADPCM to CD audio: bit for bit against sox's decode of files that
// sox and ffmpeg wrote, close to ffmpeg's own decode, INFO items carried over
// in table order, and a table of broken files.
#include "app/workflow/wave_format_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/workflow/ui_services.h"
#include "app/workflow/wave_cd_audio.h"
#include "app/workflow/wave_info.h"
#include "app/workflow/wave_test_util.h"

namespace {

using namespace orv;
using namespace wavetest;

// Answers message boxes from a script and keeps what was asked.
class ScriptedUi : public UiServices {
public:
    // Installs itself for its own lifetime. The destructor uninstalls it so that no later message
    // box reaches a dead object. Since destruction installs nullptr rather than an earlier
    // service, only one instance should live at a time.
    explicit ScriptedUi(MsgResult answer) : answer_(answer) { InstallUiServices(this); }
    ~ScriptedUi() override { InstallUiServices(nullptr); }
    MsgResult MessageBox(const MessageRequest& request) override {
        asked.push_back(request);
        return answer_;
    }
    std::vector<MessageRequest> asked;

private:
    MsgResult answer_;
};

Bytes DataOf(const std::string& path) {
    Bytes data;
    // A missing chunk is recorded as a failure but does not stop the test, because the ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_TRUE(FindChunkData(ReadAll(path), "data", data)) << path;
    return data;
}

// Counts in samples, not bytes or frames. The cast restores the sign: bytes 00 FF read as 0xFF00
// and become -256.
int16_t Sample(const Bytes& b, size_t i) { return int16_t(GetLe16(b, 2 * i)); }

// A 16-bit source made by sox, and its ADPCM form written by ffmpeg with the
// given extra arguments (metadata).
std::string FfmpegAdpcm(const TempFolder& dir, const std::string& name, int rate, int channels,
                        const char* seconds, const std::string& extra) {
    // Both files stay in the folder. Callers can rely on name.pcm.wav being there to make another
    // encoding of the same sound.
    const std::string pcm = dir / (name + ".pcm.wav"), src = dir / (name + ".wav");
    MustRun("sox -n -r " + std::to_string(rate) + " -b 16 -c " + std::to_string(channels) + " '" +
            pcm + "' synth " + seconds + " sine 200-4000 pinknoise");
    MustRun("ffmpeg -nostdin -loglevel error -y -i '" + pcm + "' -c:a adpcm_ms " + extra + " '" +
            src + "'");
    return src;
}

TEST(ConvertWaveFile, SoxAndFfmpegAdpcmMatchSoxDecode) {
    TempFolder dir;
    ScriptedUi ui(kMsgYes);
    for (int channels : {1, 2})
        for (int rate : {11025, 22050, 44100})
            for (const char* writer : {"sox", "ffmpeg"}) {
                const std::string name = std::string(writer) + std::to_string(channels) + "c" +
                                         std::to_string(rate);
                SCOPED_TRACE(name);
                const std::string out = dir / (name + ".cd.wav");
                // Called for the sox cases as well, because it creates the PCM source that sox
                // encodes below.
                std::string src = FfmpegAdpcm(dir, name, rate, channels, "1.7", "-metadata title=Hi");
                if (std::string(writer) == "sox") {
                    src = dir / (name + ".sox.wav");
                    MustRun("sox '" + dir / (name + ".pcm.wav") + "' -e ms-adpcm '" + src + "'");
                }
                ASSERT_EQ(ConvertWaveToCdAudio(src, out, nullptr), kWaveConverted);
                const int repeat = 44100 / rate;
                const Bytes data = DataOf(out);
                // The last argument is 0 because ADPCM output is not filled up to a minimum
                // length. At 1.7 s, a padded result would fail the size check.
                const Bytes expected = ExpandToCd(SoxRaw(src), channels, repeat, 0);
                ASSERT_EQ(data.size(), expected.size());
                EXPECT_TRUE(data == expected);
                EXPECT_EQ(Shell("soxi -r '" + out + "'"), "44100\n");
                EXPECT_EQ(Shell("soxi -c '" + out + "'"), "2\n");

                // ffmpeg rounds its prediction differently: close, not equal.
                const std::string raw = dir / (name + ".ff.raw");
                MustRun("ffmpeg -nostdin -loglevel error -y -i '" + src +
                        "' -f s16le -c:a pcm_s16le '" + raw + "'");
                const Bytes ff = ExpandToCd(ReadAll(raw), channels, repeat, 0);
                // The two decoders may return different lengths, so only the common part is
                // compared. Halving turns bytes into 16-bit samples.
                const size_t n = std::min(ff.size(), data.size()) / 2;
                // Guards the mean below against an empty or very short decode, which would make it
                // meaningless or divide by zero.
                ASSERT_GT(n, size_t(rate));
                double error = 0;
                for (size_t i = 0; i < n; ++i) error += std::abs(Sample(data, i) - Sample(ff, i));
                EXPECT_LT(error / double(n), 256.0);  // under 1% of full scale
            }
}

TEST(ConvertWaveFile, InfoItemsAreWrittenBackInTableOrder) {
    TempFolder dir;
    ScriptedUi ui(kMsgYes);
    const std::string out = dir / "o.wav";
    // Title "Hi" has an odd item size; "track" becomes IPRT, an unknown id.
    const std::string src = FfmpegAdpcm(dir, "s", 22050, 1, "0.5",
                                        "-metadata title=Hi -metadata artist=Bob -metadata track=3");
    ASSERT_EQ(ConvertWaveFile(src, out), kConvertOk);
    // A single question shows that the title, artist and encoder items were all recognised, and
    // that the unknown one was not asked about twice.
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].text,
              "This wave file contains an unknown item in the INFO chunk: 'IPRT'.  Open anyway?");
    EXPECT_EQ(ui.asked[0].caption, "riffParseINFO");
    EXPECT_EQ(ui.asked[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ui.asked[0].icon, MsgIcon::Warning);

    Bytes list;
    ASSERT_TRUE(FindChunkData(ReadAll(out), "LIST", list));
    // The expected order is IART, INAM, ISFT, whatever order the source had. IPRT is absent
    // although the answer was Yes: the answer lets the conversion go on but does not keep the
    // item.
    Bytes expected = {'I', 'N', 'F', 'O'};
    Chunk(expected, "IART", {'B', 'o', 'b', 0});
    Chunk(expected, "INAM", {'H', 'i', 0});
    // The encoder text depends on the installed ffmpeg, so it is read from the source file instead
    // of being written here.
    const std::string lavf = Shell("ffprobe -v error -show_entries format_tags=encoder -of "
                                 "default=nw=1:nk=1 '" + src + "'");
    // Drops the newline that ends ffprobe's output, which must not be empty here. The item text is
    // stored with a closing NUL instead.
    Bytes encoder(lavf.begin(), lavf.end() - 1);
    encoder.push_back(0);
    Chunk(expected, "ISFT", encoder);
    EXPECT_EQ(list, expected);

    const std::string tags = Shell("ffprobe -v error -show_entries format_tags -of "
                                 "default=nw=1 '" + out + "'");
    EXPECT_NE(tags.find("TAG:title=Hi\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:artist=Bob\n"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("TAG:track="), std::string::npos) << tags;

    // The output reads back here too, past its odd chunks.
    WaveFormatInfo info;
    ASSERT_EQ(ReadWaveInfo(out, info), 1);
    EXPECT_TRUE(IsCdAudioWave(out));
    EXPECT_EQ(size_t(info.dataSize), DataOf(out).size());
}

TEST(ConvertWaveFile, NoToAnUnknownItemRefusesTheFile) {
    TempFolder dir;
    ScriptedUi ui(kMsgNo);
    const std::string out = dir / "o.wav";
    // Two extra tags are given, so that a converter which carried on after a No could ask a second
    // time and fail the count below.
    const std::string src =
        FfmpegAdpcm(dir, "s", 11025, 2, "0.3", "-metadata track=1 -metadata language=en");
    EXPECT_EQ(ConvertWaveFile(src, out), kConvertFailed);
    EXPECT_EQ(ui.asked.size(), 1u);  // the first No ends it
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ConvertWaveFile, CommittedFixtureDecodesAsSoxDid) {
    // Written by ffmpeg (stereo 22,050 Hz, LIST "INFO" with odd items and a
    // padded last block); the raw file is sox's decode of it.
    TempFolder dir;
    ScriptedUi ui(kMsgYes);
    ASSERT_EQ(ConvertWaveFile(Fixture("adpcm_ffmpeg_stereo_22050.wav"), dir / "o.wav"), kConvertOk);
    // The fixture is stereo at 22,050 Hz, hence 2 channels and a repeat of 44100 / 22050 = 2,
    // again without padding.
    EXPECT_TRUE(DataOf(dir / "o.wav") ==
                ExpandToCd(ReadAll(Fixture("adpcm_ffmpeg_stereo_22050.sox.raw")), 2, 2, 0));
}

// A small valid ADPCM file, mono 22,050 Hz, blocks of 64 bytes.
struct AdpcmParts {
    // A mono block has a 7-byte header that already holds 2 samples. The other 57 bytes hold two
    // each: 2 + 114 = 116 samples per block.
    Bytes fmt = AdpcmFmt(1, 22050, 64, 116);
    // 0xE8 is 232, the sample count of two blocks of 116.
    Bytes fact = {0xE8, 0, 0, 0};
    Bytes info;
    Bytes data;
    AdpcmParts() {
        for (int block = 0; block < 2; ++block) {
            // After the predictor byte and the 16-bit delta come the two starting samples, 16 and
            // 32, all little-endian.
            Bytes b = {0, 16, 0, 0x10, 0, 0x20, 0};  // predictor 0, delta 16
            b.resize(64, 0x17);
            data.insert(data.end(), b.begin(), b.end());
        }
        Bytes item;
        Tag(item, "INFO");
        Chunk(item, "INAM", {'x', 0});
        info = item;
    }
    // An empty member leaves its chunk out, which is how a case removes one. The format chunk is
    // written in every case, and the RIFF size is computed again for the changed body.
    Bytes Build() const {
        Bytes body;
        Chunk(body, "fmt ", fmt);
        if (!fact.empty()) Chunk(body, "fact", fact);
        if (!info.empty()) Chunk(body, "LIST", info);
        if (!data.empty()) Chunk(body, "data", data);
        return Riff(body);
    }
};

// Writes little-endian over 4 bytes that must already exist. The buffer is taken by value, so the
// shared base file stays intact for the other cases.
Bytes Set32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

TEST(ConvertWaveFile, BrokenFilesTable) {
    struct Case {
        const char* name;
        Bytes file;
        // In this column, -2 goes with files whose form or format cannot be read, and -1 with
        // ADPCM files that are recognised but then refused. The direct converter reports -1 for
        // both.
        int cdAudio;      // ConvertWaveToCdAudio
        int converter;    // ConvertWaveFile
        size_t dataBytes; // of a converted output
    };
    const AdpcmParts good;
    const Bytes base = good.Build();
    // 2 blocks of 116 samples, each repeated twice to reach 44100 and written as a 4-byte stereo
    // frame: 1856 bytes.
    const size_t full = 2 * 116 * 2 * 4;
    // Starts from fresh valid parts each time, so a case differs from the good file only by its
    // own change.
    auto with = [&](auto change) {
        AdpcmParts p;
        change(p);
        return p.Build();
    };
    // RIFF header 12, format chunk 8 + 50, fact chunk 8 + 4: the LIST header starts at 82. Its
    // first item's size field is 16 bytes further on, after the LIST header, the INFO tag and the
    // item id.
    const size_t infoAt = 12 + 58 + 12;     // LIST header
    // The list body is 14 bytes: the tag 4, the item header 8 and the text 2. That puts the data
    // header at 104.
    const size_t dataAt = infoAt + 8 + 14;  // data header
    // Sizes of partial results follow from the blocks. Cutting 40 bytes leaves 24 in the second
    // block: a 7-byte header with 2 samples and 17 bytes with 34, so (116 + 36) * 2 * 4 = 1216
    // bytes. The bad predictor index sits in the second block, so only the first block's 928 bytes
    // come out. Damage inside the LIST body costs no audio.
    const Case cases[] = {
        {"good", base, 1, 1, full},
        {"not RIFF", Set32(base, 0, 0x46464952 + 1), -2, -1, 0},
        {"not WAVE", Set32(base, 8, 0x45564157 + 1), -2, -1, 0},
        {"truncated header", Bytes(base.begin(), base.begin() + 30), -2, -1, 0},
        {"fmt shorter than 16", with([](AdpcmParts& p) { p.fmt.resize(14); }), -2, -1, 0},
        {"ADPCM fmt shorter than 50", with([](AdpcmParts& p) { p.fmt.resize(20); }), -1, -1, 0},
        {"unknown format tag", with([](AdpcmParts& p) { p.fmt[0] = 0x11; }), -2, -1, 0},
        {"0 channels", with([](AdpcmParts& p) { p.fmt[2] = 0; }), -2, -1, 0},
        {"3 channels", with([](AdpcmParts& p) { p.fmt[2] = 3; }), -2, -1, 0},
        {"8,000 Hz", with([](AdpcmParts& p) { p.fmt = AdpcmFmt(1, 8000, 64, 116); }), -1, -1, 0},
        {"block below 7 bytes", with([](AdpcmParts& p) { p.fmt = AdpcmFmt(1, 22050, 6, 2); }), -1, -1, 0},
        {"samples per block past the block", with([](AdpcmParts& p) { p.fmt = AdpcmFmt(1, 22050, 64, 200); }), -1, -1, 0},
        {"no data chunk", with([](AdpcmParts& p) { p.data.clear(); }), -2, -1, 0},
        {"data size past the end", Set32(base, dataAt + 4, 1000), 1, 1, full},
        {"streaming sizes", Set32(Set32(base, dataAt + 4, 0xFFFFFFFF), 4, 0xFFFFFFFF), 1, 1, full},
        {"truncated in the last block", Bytes(base.begin(), base.end() - 40), 1, 1, (116 + 2 + 2 * 17) * 2 * 4},
        {"no fact chunk", with([](AdpcmParts& p) { p.fact.clear(); }), -1, -1, 0},
        {"fact shorter than 4", with([](AdpcmParts& p) { p.fact.resize(2); }), -1, -1, 0},
        {"LIST shorter than 4", with([](AdpcmParts& p) { p.info = {'I', 'N'}; }), 1, 1, full},
        {"INFO item past its list", Set32(base, infoAt + 12 + 4, 50), 1, 1, full},
        {"INFO item size that wraps", Set32(base, infoAt + 12 + 4, 0xFFFFFFF8), 1, 1, full},
        {"chunk past the form", Set32(base, infoAt + 4, 5000), -2, -1, 0},
        {"predictor index 7", [&] { Bytes b = base; b[dataAt + 8 + 64] = 7; return b; }(), 1, 1, full / 2},
    };
    TempFolder dir;
    ScriptedUi ui(kMsgYes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(dir / "in.wav", c.file);
        for (bool direct : {false, true}) {
            const std::string out = dir / "out.wav";
            const int result = direct ? ConvertWaveFile(dir / "in.wav", out)
                                      : ConvertWaveToCdAudio(dir / "in.wav", out, nullptr);
            EXPECT_EQ(result, direct ? c.converter : c.cdAudio) << (direct ? "direct" : "cd");
            if (result == 1) {
                EXPECT_EQ(DataOf(out).size(), c.dataBytes);
                // Both entry points and all cases use the same output path, and an existing output
                // would be refused, so each success has to be cleared away.
                std::filesystem::remove(out);
            } else {
                EXPECT_FALSE(std::filesystem::exists(out));
            }
        }
    }
    // The script answers Yes, so a needless question would otherwise go unnoticed. Broken lists
    // are expected to be passed over silently.
    EXPECT_TRUE(ui.asked.empty());
}

TEST(ConvertWaveFile, DescriptiveChunksAreCopiedAndNoEmptyListIsWritten) {
    AdpcmParts p;
    p.info.clear();
    Bytes body;
    // Its 5 bytes need a pad byte, so this chunk tests that the copy keeps the alignment of what
    // follows.
    Chunk(body, "DISP", {1, 0, 0, 0, 'a'});  // odd
    Chunk(body, "fmt ", p.fmt);
    Chunk(body, "junk", {1, 2, 3});
    Chunk(body, "fact", p.fact);
    Chunk(body, "plst", {0, 0, 0, 0});
    Chunk(body, "data", p.data);
    TempFolder dir;
    WriteAll(dir / "in.wav", Riff(body));
    ASSERT_EQ(ConvertWaveFile(dir / "in.wav", dir / "o.wav"), kConvertOk);
    const Bytes out = ReadAll(dir / "o.wav");
    // DISP and plst are expected ahead of the format chunk, although plst came after it in the
    // source. The junk chunk is not carried over.
    Bytes expected;
    Chunk(expected, "DISP", {1, 0, 0, 0, 'a'});
    Chunk(expected, "plst", {0, 0, 0, 0});
    // PCM, 2 channels, 0xAC44 = 44100 Hz, 0x2B110 = 176400 bytes per second, 4-byte frames, 16
    // bits.
    Chunk(expected, "fmt ", {1, 0, 2, 0, 0x44, 0xac, 0, 0, 0x10, 0xb1, 2, 0, 4, 0, 16, 0});
    Chunk(expected, "fact", p.fact);
    // Stops the test before the next line could build a range past the end of the output.
    ASSERT_GT(out.size(), 12 + expected.size());
    EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 12 + long(expected.size())), expected);
    EXPECT_EQ(GetLe32(out, 4), out.size() - 8);
    Bytes none;
    // The source has no LIST chunk, so the output must have none either, not even an empty one.
    EXPECT_FALSE(FindChunkData(out, "LIST", none));
    // ReadWaveInfo must step over the odd DISP and its pad to find "fmt ".
    EXPECT_TRUE(IsCdAudioWave(dir / "o.wav"));
}

}  // namespace
