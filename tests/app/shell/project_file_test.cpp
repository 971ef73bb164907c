// The ".orv" project file, byte for byte: golden files written here from
// the file's field table, read and written back; and damaged files, which
// must be refused without touching the open project.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shell/project_document.h"
#include "project_test_host.h"

namespace orv {
namespace {

using test::FakeHost;

// Builds expected bytes field by field. Texts here are short (one length
// byte); the long length forms are spelled out where they are tested.
struct Golden {
    std::vector<std::uint8_t> b;
    Golden& u8(std::uint8_t v) { b.push_back(v); return *this; }
    Golden& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Golden& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Golden& raw(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
    Golden& text(std::string_view s) {
        EXPECT_LT(s.size(), 255u);
        return u8(static_cast<std::uint8_t>(s.size())).raw(s);
    }
};

// A project whose every field differs from its default and its neighbours.
void FillSample(ProjectSettings& s) {
    s.m_strSleeveTitle = "My CD";
    s.m_strBackgroundBitmap = "/bg.bmp";
    s.m_strSleeveBitmap = "/pic.bmp";
    s.m_lfTitle.lfHeight = -20;
    s.m_lfTitle.lfWeight = 700;
    s.m_lfTitle.lfItalic = 1;
    s.m_lfTitle.lfFaceName = "Times";
    s.m_clrTitle = 0x0000FF;
    s.m_nTitleSize = 240;
    s.m_clrList = 0x00FF00;
    s.m_nListSize = 90;
    s.m_bFoldingLines = 0;
    s.m_bBorders = 1;
    s.m_nSleeveStyle = 2;
    s.m_sleeveLayout = kSleeveStyles[2];
    s.m_strCustomList = "custom";
    s.m_bListArtist = 1;
    s.m_bListCdTitle = 0;
    s.m_bListAllTracks = 1;
    s.m_bListCurrent = 0;
    s.m_bCustomList = 1;
    s.m_strPrevSessions = "prev";
    s.m_nBackgroundKind = 1;
    s.m_clrBackground = 0x123456;
    s.m_cdType = kCdTypeMixedMode;
    s.m_bLoadContentsPage = 0;
    s.m_strReserved = "r";
    s.m_bTestBeforeWrite = 0;
    s.m_nSpeedCode = 8;
    s.m_bWriteOnTheFly = 0;
    s.m_bIsoImageOnly = 1;
    s.m_bCloseSession = 0;
    s.m_bCloseDisc = 1;
    s.m_bDiscAtOnce = 1;
    s.m_nFileNameMode = kFileNamesLong;
    s.m_bElTorito = 1;
    s.m_nTrackFormat = kTrackXaMode2;
    s.m_bLoadLastTrack = 1;
    s.m_bLoadSelectedTrack = 1;
    s.m_nLoadTrack = 5;
    s.m_nOverwriteMode = kOverwriteAlways;
    s.m_strImageFile = "/img.iso";
    s.m_strIsoFile = "/out.iso";
    s.m_strExcludeList = "*.tmp";
    s.m_strElToritoFile = "/boot.par";
    s.m_strTempDirSetting = "/t";
    s.m_strTempDir = "/t/";
    s.m_nCountdown = 30;
    s.m_strVolumeId = "960906_1405";
    s.m_strSystemId = "SYS";
    s.m_strVolumeSetId = "SET";
    s.m_strCopyrightFile = "COPY";
    s.m_strAbstractFile = "ABST";
    s.m_strBiblioFile = "BIB";
    s.m_strPublisherId = "PUB";
    s.m_strPreparerId = "PREP";
    s.m_strApplicationId = "APPL";
    s.m_tCreation = 0x11111111;
    s.m_tModification = 0x22222222;
    s.m_tEffective = 0x33333333;
    s.m_tExpiration = 0x44444444;
}

void GoldenHeader(Golden& g, std::string_view version) {
    g.raw("VROi");   // 1 magic 'iORV', low byte first
    g.raw(version);  // 2 version, "20RP" for 'PR02'
}

void GoldenFont(Golden& g, std::int32_t height, std::int32_t weight, std::uint8_t italic,
                std::string_view face) {
    g.u32(static_cast<std::uint32_t>(height)).u32(0).u32(0).u32(0).u32(weight);  // height..weight
    g.u8(italic).u8(0).u8(0).u8(0);  // italic, underline, strike-out, character set
    g.u8(3).u8(0).u8(2).u8(0x22);    // output and clip precision, quality, pitch and family
    g.text(face);
}

void GoldenSleeve(Golden& g) {
    g.text("My CD");     // 3 sleeve title
    g.text("/bg.bmp");   // 4 background bitmap
    g.text("/pic.bmp");  // 5 sleeve bitmap
    GoldenFont(g, -20, 700, 1, "Times");  // 6 title font
    GoldenFont(g, -13, 400, 0, "Arial");  // 7 list font
    g.u32(0x0000FF);     // 8 title colour
    g.u32(240);          // 9 title size
    g.u32(0x00FF00);     // 10 list colour
    g.u32(90);           // 11 list size
    g.u16(0);            // 12 folding lines
    g.u16(1);            // 13 borders
    g.u16(2);            // 14 sleeve style
    g.text("custom");    // 15 custom list
    g.u16(1).u16(0).u16(1).u16(0).u16(1);  // 16-20 artist, CD title, all, current, custom
    g.text("prev");      // 21 earlier sessions
    g.u16(1);            // 22 background kind
    g.u32(0x123456);     // 23 background colour
}

// exclude: the bytes of field 44, when not the sample's short text.
void GoldenSettings(Golden& g, const std::vector<std::uint8_t>* exclude = nullptr) {
    g.u32(4);     // 24 CD type
    g.u16(0);     // 25 Load Contents page
    g.text("r");  // 26 reserved text
    g.u16(0);     // 27 test before write
    g.u16(8);     // 28 speed code
    g.u16(0);     // 29 write on the fly
    g.u16(1);     // 30 ISO image only
    g.u16(0);     // 31 close session
    g.u16(1);     // 32 close disc
    g.u16(1);     // 33 disc at once
    g.u16(3);     // 34 file-name mode
    g.u16(1);     // 35 El Torito
    g.u16(2);     // 36 track format
    g.u16(1);     // 37 load last track
    g.u16(1);     // 38 load selected track
    g.u16(5);     // 39 load track
    g.u16(1);     // 40 overwrite mode
    g.u16(0);     // 41 reserved
    g.text("/img.iso").text("/out.iso");  // 42-43 image and ISO files
    if (exclude)
        g.b.insert(g.b.end(), exclude->begin(), exclude->end());
    else
        g.text("*.tmp");                    // 44 exclude list
    g.text("/boot.par").text("/t").text("/t/");  // 45-47 El Torito file, temp folders
    g.u32(30);    // 48 countdown
    g.text("960906_1405").text("SYS").text("SET").text("COPY").text("ABST");  // 49-53
    g.text("BIB").text("PUB").text("PREP").text("APPL");                     // 54-57
    g.u32(0x11111111).u32(0x22222222).u32(0x33333333).u32(0x44444444);       // 58-61 dates
}

void GoldenNewClass(Golden& g, std::string_view name) {
    g.u16(0xFFFF);  // new class tag
    g.u16(1);       // schema
    g.u16(static_cast<std::uint16_t>(name.size())).raw(name);
}

// Fields 1 to 61 of a version-2 file of the sample project.
Golden Version2Head(const std::vector<std::uint8_t>* exclude = nullptr) {
    Golden g;
    GoldenHeader(g, "20RP");
    GoldenSleeve(g);
    GoldenSettings(g, exclude);
    return g;
}

std::vector<std::uint8_t> EmptyPr02() {
    Golden g = Version2Head();
    g.u16(0);  // 62 no data items
    g.u16(0);  // 63 no audio items
    return g.b;
}

// Two data items and the trailing entry, two audio tracks and the trailing
// entry: classes and objects numbered 1 CListItem, 2-4 its objects,
// 5 CAudioItem, 6-8 its objects.
std::vector<std::uint8_t> WithItems() {
    Golden g = Version2Head();
    g.u16(3);  // 62 three data items
    GoldenNewClass(g, "CListItem");
    g.text("/home/a").text("\\a").u32(1).text("").u32(4096).u32(0);  // folder
    g.u16(0x8001);  // class 1 again
    g.text("/home/b.txt").text("\\b.txt").u32(2).text("").u32(12).u32(0);
    g.u16(0x8001);
    g.text("(End of List)").text("").u32(0).text("").u32(0).u32(0);
    g.u16(3);  // 63 three audio items
    GoldenNewClass(g, "CAudioItem");
    g.u16(1).text("/music/song.wav").u32(1500).u32(0);             // Wave file
    g.u16(0x8005);  // class 5
    g.u16(0).text("/cd/Track07.cda").u32(22000).u32(0xDEADBEEF);  // CD track
    g.u16(0x8005);
    g.u16(0).text("(End of List)").u32(0).u32(0);
    return g.b;
}

std::vector<std::uint8_t> AudioOnly() {
    Golden g = Version2Head();
    g.u16(0);  // 62 no data items
    g.u16(2);  // 63 two audio items: the first class is 1 in this file
    GoldenNewClass(g, "CAudioItem");
    g.u16(1).text("/x.wav").u32(75).u32(0);
    g.u16(0x8001);
    g.u16(0).text("(End of List)").u32(0).u32(0);
    return g.b;
}

std::vector<std::uint8_t> Pr01() {
    Golden g;
    GoldenHeader(g, "10RP");  // no sleeve block
    GoldenSettings(g);
    g.u16(0).u16(0);
    return g.b;
}

void AddSampleItems(COrvProDoc& doc) {
    *doc.AddDataItem() = {"/home/a", "\\a", CListItem::kFolder, "", 4096, 0};
    *doc.AddDataItem() = {"/home/b.txt", "\\b.txt", CListItem::kFile, "", 12, 0};
    *doc.AddDataItem() = {"(End of List)", "", 0, "", 0, 0};
    *doc.AddAudioItem() = {CAudioItem::kWave, "/music/song.wav", -1, 1500, 0};
    *doc.AddAudioItem() = {CAudioItem::kCdTrack, "/cd/Track07.cda", 7, 22000, 0xDEADBEEF};
    *doc.AddAudioItem() = {CAudioItem::kCdTrack, "(End of List)", -1, 0, 0};
}

class ProjectFileTest : public ::testing::Test {
protected:
    FakeHost host;
    COrvProDoc doc{host};
};

TEST_F(ProjectFileTest, WritesTheGoldenLayout) {
    FillSample(doc);
    EXPECT_EQ(doc.Store(), EmptyPr02());
    AddSampleItems(doc);
    EXPECT_EQ(doc.Store(), WithItems());
}

TEST_F(ProjectFileTest, GoldenFilesReadAndWriteBackByteForByte) {
    for (const auto& golden : {EmptyPr02(), WithItems(), AudioOnly()}) {
        COrvProDoc read(host);
        ASSERT_EQ(read.Load(golden), ProjectLoadResult::Loaded);
        EXPECT_EQ(read.Store(), golden);
    }
}

TEST_F(ProjectFileTest, ReadsEveryField) {
    ASSERT_EQ(doc.Load(WithItems()), ProjectLoadResult::Loaded);
    ProjectSettings expected;
    FillSample(expected);
    EXPECT_EQ(static_cast<const ProjectSettings&>(doc), expected);
    COrvProDoc built(host);
    AddSampleItems(built);
    ASSERT_EQ(doc.m_dataItems.size(), 3u);
    ASSERT_EQ(doc.m_audioItems.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(*doc.m_dataItems[i], *built.m_dataItems[i]) << i;
        EXPECT_EQ(*doc.m_audioItems[i], *built.m_audioItems[i]) << i;
    }
    EXPECT_EQ(doc.m_audioItems[0]->m_nTrack, -1);  // Wave file
    EXPECT_EQ(doc.m_audioItems[1]->m_nTrack, 7);   // Track07.cda
}

TEST_F(ProjectFileTest, VersionOneKeepsTheSleeveAndSavesAsVersionTwo) {
    ProjectSettings sample;
    FillSample(sample);
    // The sleeve in memory before the open: the sample's.
    static_cast<SleeveSettings&>(doc) = sample;
    doc.m_sleeveLayout = kSleeveStyles[2];
    doc.m_cdType = kCdTypeAudio;
    ASSERT_EQ(doc.Load(Pr01()), ProjectLoadResult::Loaded);
    EXPECT_EQ(doc.m_dwVersion, kProjectVersion1);
    EXPECT_EQ(static_cast<const SleeveSettings&>(doc), static_cast<const SleeveSettings&>(sample));
    EXPECT_EQ(doc.m_cdType, kCdTypeMixedMode);
    // Saved again it is the version-2 file with those settings.
    EXPECT_EQ(doc.Store(), EmptyPr02());
}

TEST_F(ProjectFileTest, WritesTheConstantsNotTheMembers) {
    FillSample(doc);
    doc.m_dwMagic = 0x12345678;
    doc.m_dwVersion = kProjectVersion1;
    EXPECT_EQ(doc.Store(), EmptyPr02());
}

TEST_F(ProjectFileTest, StringLengthForms) {
    struct Case {
        std::size_t length;
        std::vector<std::uint8_t> prefix;
    };
    const Case cases[] = {
        {254, {0xFE}},                                  // one byte
        {255, {0xFF, 0xFF, 0x00}},                      // 0xFF, u16
        {65533, {0xFF, 0xFD, 0xFF}},                    // the largest u16 form
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},  // 0xFF, 0xFFFF, u32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::uint8_t> field = c.prefix;
        field.insert(field.end(), c.length, 'x');
        Golden g = Version2Head(&field);
        g.u16(0).u16(0);

        FillSample(doc);
        doc.m_strExcludeList.assign(c.length, 'x');
        EXPECT_EQ(doc.Store(), g.b);
        COrvProDoc read(host);
        ASSERT_EQ(read.Load(g.b), ProjectLoadResult::Loaded);
        EXPECT_EQ(read.m_strExcludeList, doc.m_strExcludeList);
        EXPECT_EQ(read.Store(), g.b);
    }
}

TEST_F(ProjectFileTest, FaceNamesAreCutTo31Characters) {
    FillSample(doc);
    doc.m_lfTitle.lfFaceName = std::string(40, 'F');
    COrvProDoc read(host);
    ASSERT_EQ(read.Load(doc.Store()), ProjectLoadResult::Loaded);
    EXPECT_EQ(read.m_lfTitle.lfFaceName, std::string(31, 'F'));
}

TEST_F(ProjectFileTest, VersionTwoSetsTheStyleLayout) {
    doc.m_sleeveLayout = kSleeveStyles[0];
    ASSERT_EQ(doc.Load(EmptyPr02()), ProjectLoadResult::Loaded);
    EXPECT_EQ(doc.m_sleeveLayout, kSleeveStyles[2]);
}

TEST_F(ProjectFileTest, WrongMagicOrVersionIsNotAProject) {
    for (const char* head : {"ROVi20RP", "VROi30RP", "VROi20PR"}) {
        std::vector<std::uint8_t> bytes = EmptyPr02();
        std::memcpy(bytes.data(), head, 8);
        EXPECT_EQ(doc.Load(bytes), ProjectLoadResult::NotAProject) << head;
    }
}

// --- damaged files ---------------------------------------------------------

class DamagedFileTest : public ProjectFileTest {
protected:
    void SetUp() override {
        FillSample(doc);
        doc.m_strVolumeId = "OPEN PROJECT";
        AddSampleItems(doc);
        before = doc.Store();
    }
    // The open project must come out of a refused file unchanged.
    void ExpectUntouched() { EXPECT_EQ(doc.Store(), before); }

    std::vector<std::uint8_t> before;
};

TEST_F(DamagedFileTest, EveryTruncationIsRefused) {
    const std::vector<std::uint8_t> full = WithItems();
    for (std::size_t n = 0; n < full.size(); ++n) {
        const std::span<const std::uint8_t> prefix(full.data(), n);
        ArchiveError error = ArchiveError::None;
        ASSERT_EQ(doc.Load(prefix, &error), ProjectLoadResult::Damaged) << n;
        // A list count may already show that the entries cannot fit.
        ASSERT_TRUE(error == ArchiveError::EndOfFile || error == ArchiveError::BadCount) << n;
    }
    ExpectUntouched();
}

// Offsets into WithItems() of a few fields.
std::size_t OffsetOfSettings() {
    Golden g;
    GoldenHeader(g, "20RP");
    GoldenSleeve(g);
    return g.b.size();
}

std::size_t Find(const std::vector<std::uint8_t>& bytes, std::string_view needle,
                 std::size_t from = 0) {
    for (std::size_t i = from; i + needle.size() <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, needle.data(), needle.size()) == 0) return i;
    ADD_FAILURE() << "not found: " << needle;
    return 0;
}

TEST_F(DamagedFileTest, BadFieldsAreRefused) {
    using namespace std::literals;
    const std::vector<std::uint8_t> good = WithItems();
    const std::size_t settings = OffsetOfSettings();                 // field 24
    const std::size_t sleeveStyle = Find(good, "custom") - 1 - 2;     // u16 before the custom text
    const std::size_t backgroundKind = Find(good, "prev") + 4;       // after the earlier sessions
    const std::size_t fileNameMode = settings + 4 + 2 + 2 + 7 * 2;   // field 34
    const std::size_t trackFormat = fileNameMode + 2 * 2;            // field 36
    const std::size_t overwrite = fileNameMode + 6 * 2;              // field 40
    const std::size_t countdown = Find(good, "/t/") + 3;             // field 48
    const std::size_t dataTag = Find(good, "\xFF\xFF\x01\x00\x09\x00"sv);
    const std::size_t dataCount = dataTag - 2;
    const std::size_t secondDataTag = Find(good, "\x01\x80"sv, dataTag);
    const std::size_t secondAudioTag = Find(good, "\x05\x80"sv, dataTag);

    struct Case {
        const char* name;
        std::size_t at;
        std::vector<std::uint8_t> bytes;  // written over the file at "at"
        ArchiveError error;
    };
    const Case cases[] = {
        {"CD type 8", settings, {8, 0, 0, 0}, ArchiveError::BadValue},
        {"CD type -2", settings, {0xFE, 0xFF, 0xFF, 0xFF}, ArchiveError::BadValue},
        {"sleeve style 4", sleeveStyle, {4, 0}, ArchiveError::BadValue},
        {"background kind 3", backgroundKind, {3, 0}, ArchiveError::BadValue},
        {"file-name mode 4", fileNameMode, {4, 0}, ArchiveError::BadValue},
        {"track format 0", trackFormat, {0, 0}, ArchiveError::BadValue},
        {"track format 5", trackFormat, {5, 0}, ArchiveError::BadValue},
        {"overwrite mode 3", overwrite, {3, 0}, ArchiveError::BadValue},
        {"countdown 20", countdown, {20, 0, 0, 0}, ArchiveError::BadValue},
        {"string of 4 GB", settings + 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         ArchiveError::EndOfFile},
        {"wide-string escape", settings + 6, {0xFF, 0xFE, 0xFF}, ArchiveError::BadLength},
        {"count of 4 G items", dataCount, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ArchiveError::BadCount},
        {"count beyond the file", dataCount, {0x00, 0x70}, ArchiveError::BadCount},
        {"null tag", dataTag, {0, 0}, ArchiveError::NullObject},
        {"back-reference to the first item", secondDataTag, {2, 0}, ArchiveError::BackReference},
        {"big back-reference", secondDataTag, {0xFF, 0x7F, 2, 0, 0, 0}, ArchiveError::BackReference},
        {"big class index of nothing", secondDataTag, {0xFF, 0x7F, 9, 0, 0, 0x80}, ArchiveError::BadIndex},
        {"class index of an object", secondDataTag, {0x02, 0x80}, ArchiveError::BadIndex},
        {"class index 0", secondDataTag, {0x00, 0x80}, ArchiveError::BadIndex},
        {"class index not yet read", secondDataTag, {0x05, 0x80}, ArchiveError::BadIndex},
        {"unregistered class", dataTag + 6, {'X'}, ArchiveError::UnknownClass},
        {"schema 2", dataTag + 2, {2, 0}, ArchiveError::BadSchema},
        {"data item in the audio list", secondAudioTag, {0x01, 0x80}, ArchiveError::WrongClass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bad = good;
        ASSERT_LE(c.at + c.bytes.size(), bad.size());
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        ArchiveError error = ArchiveError::None;
        EXPECT_EQ(doc.Load(bad, &error), ProjectLoadResult::Damaged);
        EXPECT_EQ(error, c.error) << ArchiveErrorName(error);
    }
    ExpectUntouched();
}

TEST_F(DamagedFileTest, AudioItemInTheDataListIsRefused) {
    Golden g = Version2Head();
    g.u16(1);  // one data item, of the audio class
    GoldenNewClass(g, "CAudioItem");
    g.u16(1).text("/x.wav").u32(75).u32(0);
    g.u16(0);
    ArchiveError error = ArchiveError::None;
    EXPECT_EQ(doc.Load(g.b, &error), ProjectLoadResult::Damaged);
    EXPECT_EQ(error, ArchiveError::WrongClass);
    ExpectUntouched();
}

TEST_F(DamagedFileTest, AcceptsEveryValidIndex) {
    // The bounds above are not too tight: each end of each range loads.
    for (int cdType : {-1, 7}) {
        FillSample(doc);
        doc.m_cdType = cdType;
        COrvProDoc read(host);
        EXPECT_EQ(read.Load(doc.Store()), ProjectLoadResult::Loaded) << cdType;
    }
    for (int countdown : kCountdownValues) {
        FillSample(doc);
        doc.m_nCountdown = countdown;
        COrvProDoc read(host);
        EXPECT_EQ(read.Load(doc.Store()), ProjectLoadResult::Loaded) << countdown;
    }
    for (int v : {0, 3}) {
        FillSample(doc);
        doc.m_nSleeveStyle = v;
        doc.m_nFileNameMode = v;
        doc.m_nTrackFormat = v + 1;
        doc.m_nBackgroundKind = v == 0 ? 0 : 2;
        doc.m_nOverwriteMode = v == 0 ? 0 : 2;
        COrvProDoc read(host);
        EXPECT_EQ(read.Load(doc.Store()), ProjectLoadResult::Loaded) << v;
    }
}

}  // namespace
}  // namespace orv
