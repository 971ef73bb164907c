// The parts every emulated device shares: sense bytes, INQUIRY data, the
// unit-attention queue and the not-ready state, and the data-in rule.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/unit_state.h"

namespace hblx {
namespace {

// Builds a SCSI answer byte by byte or sends small commands through the shared helpers, then
// compares the result with fixed bytes. A command carries the caller's vector as its data-in room,
// so a test reads the answer from its own buffer afterwards. The gate tests depend on call order,
// because a gated command can use up a queued attention and so changes what the next one gets.
TEST(Sense, FixedFormatLayout) {
    auto s = BuildSense({0x05, 0x24, 0x01});
    // Byte 2 holds the sense key. The additional length counts what follows byte 7: 18 - 8 = 10.
    const uint8_t expected[18] = {
        0x70,  // current error, fixed format
        0, 0x05, 0, 0, 0, 0,
        10,    // additional length
        0, 0, 0, 0,
        0x24,  // ASC
        0x01,  // ASCQ
        0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(s.data(), expected, 18));
    EXPECT_EQ(ParseSense(s.data(), s.size()), (SenseCode{0x05, 0x24, 0x01}));
}

// The text fields are fixed at 8, 16 and 4 bytes: short ones are filled with spaces and the
// product is cut after "T", its 16th character. Byte 4 counts the bytes after itself, 36 - 5 = 31.
TEST(Inquiry, StandardDataIsPaddedAndCut) {
    InquiryIdentity id{5, true, "VEND", "A PRODUCT NAME THAT IS LONG", "12"};
    auto d = BuildInquiry(id);
    ASSERT_EQ(d.size(), 36u);
    EXPECT_EQ(d[0], 5);
    EXPECT_EQ(d[1], 0x80);
    EXPECT_EQ(d[2], 2);
    EXPECT_EQ(d[3], 2);
    EXPECT_EQ(d[4], 31);
    EXPECT_EQ(std::string(d.begin() + 8, d.end()), "VEND    A PRODUCT NAME T12  ");
}

// Takes both vectors by non-const reference, so temporaries do not bind. The answer lands in the
// caller's `in`, whose size is the room offered.
EmuCommand Cmd(std::vector<uint8_t>& cdb, std::vector<uint8_t>& in) { return EmuCommand{cdb, in, {}}; }

TEST(Inquiry, HonoursTheAllocationLength) {
    // CDB byte 4 allows 5 bytes although the buffer has 64. The 0xEE fill shows that byte 5 was
    // not written.
    std::vector<uint8_t> cdb{0x12, 0, 0, 0, 5, 0}, in(64, 0xEE);
    auto r = AnswerInquiry(Cmd(cdb, in), {});
    EXPECT_EQ(r.requestStatus, HBLX_COMPLETE);
    EXPECT_EQ(r.transferred, 5u);
    EXPECT_EQ(in[5], 0xEE);
}

TEST(UnitState, AttentionsComeFirstOnePerCommandThenNotReady) {
    UnitState u;
    u.QueueAttention(sense::kPowerOnReset);
    u.QueueAttention(sense::kMediumChanged);
    u.SetNotReady(sense::kMediumNotPresent);
    std::vector<uint8_t> tur{0, 0, 0, 0, 0, 0}, inquiry{0x12, 0, 0, 0, 36, 0}, none;
    // INQUIRY must not use up an attention either: the next command still gets the power-on one.
    EXPECT_FALSE(u.Gate(Cmd(inquiry, none))) << "INQUIRY is answered whatever the state";
    EXPECT_EQ(u.Gate(Cmd(tur, none))->senseCode(), sense::kPowerOnReset);
    EXPECT_EQ(u.Gate(Cmd(tur, none))->senseCode(), sense::kMediumChanged);
    EXPECT_EQ(u.Gate(Cmd(tur, none))->senseCode(), sense::kMediumNotPresent);
    EXPECT_EQ(u.Gate(Cmd(tur, none))->senseCode(), sense::kMediumNotPresent) << "not ready stays";
    u.SetReady();
    EXPECT_FALSE(u.Gate(Cmd(tur, none)));
}

TEST(UnitState, RequestSenseReportsAndTakesTheAttention) {
    UnitState u;
    u.QueueAttention(sense::kPowerOnReset);
    std::vector<uint8_t> rs{0x03, 0, 0, 0, 18, 0}, in(18);
    // The gate lets REQUEST SENSE through with the attention still queued. Answering it then takes
    // the attention out, so the second answer carries no sense.
    EXPECT_FALSE(u.Gate(Cmd(rs, in)));
    auto r = u.AnswerRequestSense(Cmd(rs, in));
    EXPECT_EQ(r.transferred, 18u);
    EXPECT_EQ(ParseSense(in.data(), in.size()), sense::kPowerOnReset);
    EXPECT_EQ(u.pendingAttentions(), 0u);
    u.AnswerRequestSense(Cmd(rs, in));
    EXPECT_EQ(ParseSense(in.data(), in.size()), sense::kNoSense);
}

TEST(UnitState, AttentionQueueIsBounded) {
    UnitState u;
    for (int i = 0; i < 100; ++i) u.QueueAttention(sense::kMediumChanged);
    EXPECT_LE(u.pendingAttentions(), 8u);
}

TEST(DataIn, ShortAnswerCompletesLongAnswerOverRuns) {
    std::vector<uint8_t> cdb{0}, room(4, 0xEE);
    const uint8_t answer[6] = {1, 2, 3, 4, 5, 6};
    EmuResult shortAnswer;
    PutDataIn(Cmd(cdb, room), shortAnswer, std::span<const uint8_t>(answer, 2));
    // Two bytes into a room of four is a normal completion, and the transferred count tells the
    // caller how much is valid.
    EXPECT_EQ(shortAnswer.requestStatus, HBLX_COMPLETE);
    EXPECT_EQ(shortAnswer.transferred, 2u);
    EXPECT_EQ(room[2], 0xEE);

    EmuResult longAnswer;
    PutDataIn(Cmd(cdb, room), longAnswer, answer);
    // Six bytes into a room of four fill the room and report a data run, so the cut does not pass
    // for a complete answer.
    EXPECT_EQ(longAnswer.requestStatus, HBLX_ERROR);
    EXPECT_EQ(longAnswer.hostStatus, HBLX_HOST_DATA_RUN);
    EXPECT_EQ(longAnswer.transferred, 4u);
}

}  // namespace
}  // namespace hblx
