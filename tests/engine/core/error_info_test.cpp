// ZorGetErrorInfo: the code table, transport texts, parameter forms and the
// bound on every buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/include/zor_instance.h"

namespace {

// Checks how an engine error code becomes a message and up to three separate parameter strings.
// The code selects the text, while the values come from parameters recorded earlier through the
// ErrParamSet functions. Those outlast a single call, so the fixture clears them around each test,
// and within a test the order of the setters matters. Most cases go through Info, which hands over
// four buffers of full size; the last ones call the function directly with null, short or guarded
// buffers.
struct Texts {
    char message[ZOR_ERROR_TEXT_SIZE];
    char p1[ZOR_ERROR_TEXT_SIZE];
    char p2[ZOR_ERROR_TEXT_SIZE];
    char p3[ZOR_ERROR_TEXT_SIZE];
};

Texts Info(EngineError code) {
    Texts t;
    // The filler leaves no terminator anywhere, so an expected empty string is found only if
    // ZorGetErrorInfo wrote to that buffer itself.
    std::memset(&t, 'x', sizeof t);
    ZorGetErrorInfo(0, code, t.message, t.p1, t.p2, t.p3);
    return t;
}

class ErrorInfo : public ::testing::Test {
protected:
    void SetUp() override { ErrParamsClear(); }
    // Clearing again afterwards keeps the recorded values from reaching other tests in the same
    // program.
    void TearDown() override { ErrParamsClear(); }
};

// Odd spacing and punctuation belong to the expected texts: 131 starts with a space, 204 ends with
// one and 223 ends in two full stops. Tidying the table would break this test.
TEST_F(ErrorInfo, CodesOfEveryRangeGiveTheirTextExactly) {
    struct Case {
        EngineError code;
        const char* text;
    } cases[] = {
        {0, "OK"},
        {1, "Data Base Out of memory."},
        {25, "Data Base Record Space pointer error"},
        {33, "Data Base Internal error 08. Temporary drive full or damaged."},
        {51, "Data Base User cancelled operation."},
        {100, "Virtual CD image not open."},
        {103, "ZOR engine already in use."},
        {107, "User cancelled operation."},
        {119, "Bad ZOR handle."},
        {131, " CD size too small to hold current image."},
        {139, "Stream not active."},
        {140, "Hardware failure."},
        {175, "Buffer underrun at sector %s."},
        {204, "Bad or corrupted medium "},
        {213, "Damaged track present on disc."},
        {220, "SCSI Error."},
        {223, "SCSI interface communication, parity or select error.."},
        {235, "Door is open."},
        {240, "Optimum power calibration failure."},
        {244, "Unexpected error."},
        {250, "The selected device does not support this function"},
        {253, "Error in subcode value specified for File index %s Item index %s."},
    };
    for (const Case& c : cases) {
        // A message keeps its %s marks, as 175 and 253 show; the values are returned beside it and
        // are not filled in.
        Texts t = Info(c.code);
        EXPECT_STREQ(t.message, c.text) << c.code;
        EXPECT_STREQ(t.p3, "") << c.code;
    }
}

// The last case has 2 in its low byte, a code without a row, and 0 in the byte above, so no
// transport text applies. The fallback prints all 32 bits: 0x320000 is 3,276,800, plus 2.
TEST_F(ErrorInfo, CodesWithoutRowGiveTheFallback) {
    struct Case {
        EngineError code;
        const char* text;
    } cases[] = {
        {2, "String not available for ZOR error no.2 (0x00000002)."},
        {47, "String not available for ZOR error no.47 (0x0000002f)."},
        {99, "String not available for ZOR error no.99 (0x00000063)."},
        {251, "String not available for ZOR error no.251 (0x000000fb)."},
        {255, "String not available for ZOR error no.255 (0x000000ff)."},
        // The whole value is shown, not just the code.
        {0x00320002, "String not available for ZOR error no.3276802 (0x00320002)."},
    };
    for (const Case& c : cases) EXPECT_STREQ(Info(c.code).message, c.text) << c.code;
}

// The code sits in the low byte and the status in the next one: 4572 is 17 * 256 + 220, status 17,
// and 4316 is 16 * 256 + 220, status 16. A status without a text gets a fallback of its own that
// shows the status alone.
TEST_F(ErrorInfo, TransportStatusReplacesTheMessage) {
    struct Case {
        EngineError code;
        const char* text;
    } cases[] = {
        {0x1DC, "SCSI Target timeout"},  // 220 with status 1
        {4572, "SCSI Failed init"},
        {4316, "SCSI Command pending on specified device"},
        {MakeEngineError(220, 20), "SCSI Unable to abort Command"},
        {MakeEngineError(220, 21), "String not available for SCSI error no.21 (0x15)."},
        {MakeEngineError(220, 255), "String not available for SCSI error no.255 (0xff)."},
    };
    for (const Case& c : cases) {
        Texts t = Info(c.code);
        EXPECT_STREQ(t.message, c.text) << c.code;
        EXPECT_STREQ(t.p1, "");
        EXPECT_STREQ(t.p2, "");
    }
}

TEST_F(ErrorInfo, StatusKeepsTheParametersOfTheCode) {
    ErrParamSetSector(1234);
    // The status decides the message, yet the first parameter is still the sector that belongs to
    // code 175.
    Texts t = Info(MakeEngineError(175, 2, 0x0C));
    EXPECT_STREQ(t.message, "SCSI Check target return sense");
    EXPECT_STREQ(t.p1, "1234");
}

// The form depends on which of the two names is recorded. The steps build on each other, since a
// value stays until it is set again.
TEST_F(ErrorInfo, Code28HasThreeForms) {
    EXPECT_STREQ(Info(28).message, "Data Base Error accessing file in virtual CD image.");

    ErrParamSetDiskPath("/home/u/a.txt");
    Texts onlyDisk = Info(28);
    EXPECT_STREQ(onlyDisk.message, "Data Base Error accessing file %s.");
    EXPECT_STREQ(onlyDisk.p1, "/home/u/a.txt");
    EXPECT_STREQ(onlyDisk.p2, "");

    ErrParamSetImageName("\\DATA\\A.TXT");
    Texts both = Info(28);
    EXPECT_STREQ(both.message, "Data Base File '%s' not found (it is supposed to be in '%s').");
    // With both names present the image name comes first and the disk path second, in the order of
    // the marks in the message.
    EXPECT_STREQ(both.p1, "\\DATA\\A.TXT");
    EXPECT_STREQ(both.p2, "/home/u/a.txt");

    // An empty path counts as none, so the message falls back to the form with one name, now the
    // image name.
    ErrParamSetDiskPath("");
    Texts onlyName = Info(28);
    EXPECT_STREQ(onlyName.message, "Data Base Error accessing file %s.");
    EXPECT_STREQ(onlyName.p1, "\\DATA\\A.TXT");
}

// Every parameter gets a different value, so a row that picks the wrong one is noticed. Codes 100
// and 2 take none and must return empty strings although all are set.
TEST_F(ErrorInfo, ParametersFollowTheTable) {
    ErrParamSetDiskPath("/disk/path");
    ErrParamSetImageName("\\IMG\\NAME");
    ErrParamSetFilePath("/file/path");
    // This is above 2,147,483,647, so a sector handled as a signed 32-bit number would come out
    // negative.
    ErrParamSetSector(4000000000u);
    ErrParamSetTrack(7);
    ErrParamSetFileIndex(3);
    ErrParamSetItemIndex(12);
    struct Case {
        EngineError code;
        const char* p1;
        const char* p2;
    } cases[] = {
        {48, "/disk/path", ""},      {102, "/disk/path", ""},      {109, "/file/path", ""},
        {110, "/file/path", ""},     {111, "/file/path", ""},      {133, "4000000000", ""},
        {138, "\\IMG\\NAME", ""},    {187, "7", ""},               {188, "7", ""},
        {253, "3", "12"},            {100, "", ""},                {2, "", ""},
    };
    for (const Case& c : cases) {
        Texts t = Info(c.code);
        EXPECT_STREQ(t.p1, c.p1) << c.code;
        EXPECT_STREQ(t.p2, c.p2) << c.code;
        EXPECT_STREQ(t.p3, "") << c.code;
    }
}

TEST_F(ErrorInfo, NullMessageEmptiesOnlyTheGivenParameters) {
    ErrParamSetFilePath("/file/path");
    char p1[8] = "keep", p3[8] = "keep";
    // Code 110 has a file path to give, but without a message buffer the parameters are emptied
    // instead of filled.
    ZorGetErrorInfo(0, 110, nullptr, p1, nullptr, p3);
    EXPECT_STREQ(p1, "");
    EXPECT_STREQ(p3, "");
    ZorGetErrorInfo(0, 110, nullptr, nullptr, nullptr, nullptr);  // must not crash
}

// Regression: parameters were copied into the caller's buffers unbounded.
TEST_F(ErrorInfo, LongParametersAreCutToTheBuffers) {
    std::string longPath(5000, 'p');
    ErrParamSetFilePath(longPath.c_str());
    // The first cut happens when the path is recorded, one byte short of the storage size to leave
    // room for the terminator.
    EXPECT_EQ(ErrParamFilePath().size(), size_t{kErrParamTextSize - 1});

    // Arrays of char have no padding between them, so the first byte written past p1 lands in
    // guard and changes its filler.
    struct Guarded {
        char p1[ZOR_ERROR_TEXT_SIZE];
        char guard[64];
    } g;
    std::memset(&g, 'g', sizeof g);
    char message[ZOR_ERROR_TEXT_SIZE];
    ZorGetErrorInfo(0, 110, message, g.p1, nullptr, nullptr);
    // The text must fill the buffer up to its last byte, which shows that it is cut no shorter
    // than needed.
    EXPECT_EQ(std::strlen(g.p1), size_t{ZOR_ERROR_TEXT_SIZE - 1});
    for (char c : g.guard) ASSERT_EQ(c, 'g');
}

TEST_F(ErrorInfo, CutParameterKeepsWholeCharacters) {
    // 1,022 ASCII bytes then a two-byte character that does not fit.
    std::string name(1022, 'a');
    // Cutting by bytes alone would keep the lead byte 0xC3 without its partner, which is not valid
    // UTF-8; the whole character is dropped instead.
    name += "\xC3\xA9";
    ErrParamSetImageName(name.c_str());
    EXPECT_EQ(ErrParamImageName(), std::string(1022, 'a'));
}

}  // namespace
