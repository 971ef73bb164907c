// Track Compare against the emulated recorder: data tracks made by
// genisoimage compared with their image files, and with an image changed
// in one sector.
#include <cstdio>
#include <fstream>

#include "app/tools/track_info.h"
#include "tests/app/tools/tool_test_support.h"

namespace orv::test {
namespace {

struct CompareCase {
    const char* name;
    int kiloBytes;        // of the one file in the image
    const char* options;  // genisoimage's
    bool audioAfter;      // an audio track with a pregap follows
    EngineError equal;    // the compare with the unchanged image
};

class TrackCompareE2e : public ToolTest {
public:
    // A disc whose track 1 is the ISO made for `c`.
    std::string BeginWith(const CompareCase& c) {
        const std::string tree = Dir() / "cmp";
        std::filesystem::create_directories(tree);
        std::string body;
        for (int i = 0; i < c.kiloBytes * 1024; ++i) body += char('A' + (i * 13 + i / 2048) % 26);
        std::ofstream(tree + "/BODY.DAT") << body;
        Dir().Run(std::string("genisoimage -quiet ") + c.options + " -V CMP -o cmp.iso cmp");
        std::string cue = "FILE \"cmp.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
        if (c.audioAfter) {
            Dir().Tone("tone.raw", 440, 400);
            cue += "FILE \"tone.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
        }
        BeginMixed(Dir().Write("cmp.cue", cue));
        return Dir() / "cmp.iso";
    }
    TrackEntry FirstTrack() {
        SessionInfo s{};
        s.session = 1;
        EXPECT_EQ(ZorSessionInfo(handle_, &s), 0u);
        EXPECT_GE(s.tracks, 1);
        return s.track[0];
    }
    static void ChangeByte(const std::string& path, size_t at) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(long(at));
        const char c = char(f.get() ^ 0x5A);
        f.seekp(long(at));
        f.put(c);
    }
};

TEST_F(TrackCompareE2e, AnEqualImageComparesAndOneChangedSectorIsFound) {
    const CompareCase cases[] = {
        {"padded image", 300, "", false, 0},
        {"700 sectors", 1370, "-no-pad", false, 0},
        {"before an audio track", 1400, "", true, 0},
        // A track made elsewhere, shorter than the 300 sectors a recording
        // here has at least: the compare covers the file's sectors.
        {"under 300 sectors", 200, "-no-pad", false, 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string iso = BeginWith(c);
        const uint32_t sectors = uint32_t(std::filesystem::file_size(iso) / 2048);

        CTrackCompareDlg dlg;
        dlg.track = FirstTrack();
        dlg.Init(app, app.m_driveCaps);
        EXPECT_EQ(dlg.trackSide.content, "ISO 9660");
        EXPECT_EQ(dlg.trackSide.volume.rfind("CMP", 0), 0u);
        dlg.OnFileChosen(app, iso);
        EXPECT_EQ(dlg.fileSide.content, "ISO 9660");
        EXPECT_EQ(dlg.fileSize, std::to_string(sectors));
        ASSERT_TRUE(dlg.CompareEnabled());
        ui.shown.clear();
        ui.answers = {kMsgCancel};  // a mismatch ends the compare
        EXPECT_EQ(dlg.OnCompare(app), c.equal == 0);
        EXPECT_EQ(dlg.lastResult & 0xFF, c.equal);
        ASSERT_EQ(ui.shown.size(), 1u);
        if (c.equal == 0) {
            EXPECT_EQ(ui.shown[0].text, "Track successfully compared.");
        } else {
            EXPECT_NE(ui.shown[0].text.find("(Code " + std::to_string(c.equal)), std::string::npos);
            continue;
        }

        // One byte near the end: the compare stops at its piece; Retry
        // reads it again, Cancel ends the compare and the dialog stays open.
        const std::string changed = Dir() / "changed.iso";
        std::filesystem::copy_file(iso, changed, std::filesystem::copy_options::overwrite_existing);
        const uint32_t bad = sectors - 3;
        ChangeByte(changed, size_t(bad) * 2048 + 100);
        dlg.OnFileChosen(app, changed);
        ui.shown.clear();
        ui.answers = {kMsgRetry, kMsgCancel};
        EXPECT_FALSE(dlg.OnCompare(app));
        EXPECT_EQ(dlg.lastResult & 0xFF, 133u);
        ASSERT_EQ(ui.shown.size(), 3u);
        EXPECT_EQ(ui.shown[0].buttons, MsgButtons::RetryCancel);
        EXPECT_EQ(ui.shown[1].buttons, MsgButtons::RetryCancel);
        // The sector named is the end of the piece that differed.
        unsigned long at = 0;
        ASSERT_EQ(std::sscanf(ui.shown[2].text.c_str(), "Verify failed at sector %lu.", &at), 1) << ui.shown[2].text;
        EXPECT_GT(at, bad);
        EXPECT_LE(at, sectors);
    }
}

}  // namespace
}  // namespace orv::test
