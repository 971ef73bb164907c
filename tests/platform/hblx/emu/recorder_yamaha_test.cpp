// The emulated Yamaha recorder as a drive: what it refuses of its pages,
// write-track commands, cue sheets and writes, each with its sense, and the
// disc status its header reports.
#include <gtest/gtest.h>

#include <functional>

#include "platform/hblx/emu/recorder_yamaha.h"
#include "tests/platform/hblx/emu/recorder_test_util.h"

namespace hblx {
namespace {

using namespace hblx::testing;

// Sends command blocks to an emulated recorder and compares the sense of each refusal with an
// expected code. The wrapper class builds the blocks, and its MODE SELECT normally first asks the
// drive for its disc status and hands that back. Writing needs an order: MODE SELECT for block
// length and at-once mode, a cue sheet if the mode is at once, the write-track command, then the
// data. The tests go on with the same drive after a refusal, so they also rely on a refused
// command leaving the drive usable.
constexpr SenseCode kInvalidCdb = sense::kInvalidFieldInCdb;
constexpr SenseCode kInvalidParameters{0x05, 0x26, 0x00};
constexpr SenseCode kSequence{0x05, 0x2C, 0x00};
constexpr SenseCode kModeMismatch{0x05, 0x64, 0x00};
constexpr SenseCode kTransferLength{0x05, 0xA8, 0x00};

// Owns the drive. A refused model would leave dev_ null and the helpers dereference it unchecked,
// so only model names the factory knows belong here.
class Yamaha {
public:
    explicit Yamaha(const char* model) : dev_(MakeRecorderFromKeys({{"model", model}}, "yamaha")) {}
    // at(1) throws when fewer than two bytes come back, so a failed MODE SENSE cannot pass for a
    // status.
    uint8_t Status() { return Send(*dev_, {0x1A, 0, 0x31, 0, 16, 0}, 16).data.at(1); }
    // MODE SELECT(6) with the header's status, a block length, page 0x31
    // (speed field, test) and, given, page 0x32 with the at-once mode.
    Answer Select(uint32_t block, uint8_t speed = 1, int atOnce = -1, int status = -1) {
        // Header 4, block descriptor 8 and page 0x31 with 4 bytes make 16; page 0x32 adds 8 for
        // 24, and the command's length byte follows the list's size.
        std::vector<uint8_t> list(16, 0);
        // A negative status means echo the drive's own, at the cost of a MODE SENSE first. The
        // drive refuses a status that differs from its own, so a fixed value would stop working
        // once a track is written.
        list[1] = uint8_t(status < 0 ? Status() : status);
        list[3] = 8;
        list[8] = uint8_t(block >> 24), list[9] = uint8_t(block >> 16), list[10] = uint8_t(block >> 8), list[11] = uint8_t(block);
        list[12] = 0x31, list[13] = 2, list[15] = uint8_t(speed << 4);
        // Leaving the page out by default keeps this helper usable for firmware that refuses page
        // 0x32.
        if (atOnce >= 0) list.insert(list.end(), {0x32, 6, 0, uint8_t(atOnce), 0, 0, 0, 0});
        return Send(*dev_, {0x15, 0x10, 0, 0, uint8_t(list.size()), 0}, 0, list);
    }
    // Track 0 leaves the number to the drive; any other number has to be that of the next track.
    Answer WriteTrack(uint8_t code, uint8_t control = 0, uint8_t track = 0) {
        return Send(*dev_, {0xE6, 0, 0, 0, 0, track, code, 0, 0, control});
    }
    // The block count and the byte count are separate arguments so that a test can make them
    // disagree.
    Answer Write(uint32_t lba, uint16_t count, size_t bytes, uint8_t control = 0) {
        return Send(*dev_, {0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                            uint8_t(count >> 8), uint8_t(count), control},
                    0, std::vector<uint8_t>(bytes, 0));
    }
    Answer Cue(const std::vector<uint8_t>& sheet) {
        const uint16_t n = uint16_t(sheet.size());
        return Send(*dev_, {0xEA, 0, 0, 0, 0, 0, 0, uint8_t(n >> 8), uint8_t(n), 0}, 0, sheet);
    }
    Answer Flush() { return Send(*dev_, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    RecorderCore& core() { return static_cast<YamahaRecorder&>(*dev_).core(); }

private:
    std::unique_ptr<EmuDevice> dev_;
};

TEST(YamahaRecorder, BusFileModelsAndTheDrivesOwnInquiry) {
    const struct {
        const char* model;  // empty: no model key
        std::string product, revision;
    } kCases[] = {
        {"", "CDR100          ", "1.05"},
        {"cdr100v106", "CDR100          ", "1.06"},
        {"cdr102", "CDR102          ", "1.00"},
    };
    for (const auto& c : kCases) {
        Keys keys;
        if (*c.model) keys["model"] = c.model;
        auto dev = MakeRecorderFromKeys(keys, "yamaha");
        ASSERT_NE(dev, nullptr);
        const Answer standard = Send(*dev, {0x12, 0, 0, 0, 36, 0}, 36);
        ASSERT_TRUE(standard.good());
        // The product fills bytes 16 to 31 and the revision 32 to 35, padded with spaces, so the
        // expected strings carry their padding.
        EXPECT_EQ(std::string(standard.data.begin() + 16, standard.data.begin() + 32), c.product) << c.model;
        EXPECT_EQ(std::string(standard.data.begin() + 32, standard.data.begin() + 36), c.revision) << c.model;
        // Control byte 0x80 selects the drive's own 56-byte answer, whose last two bytes are a
        // big-endian number.
        const Answer own = Send(*dev, {0x12, 0, 0, 0, 56, 0x80}, 56);
        ASSERT_EQ(own.data.size(), 56u);
        EXPECT_EQ(own.data[54] << 8 | own.data[55], int(YamahaRecorder::kBufferUnits));
    }
    // Built by hand because MakeRecorderFromKeys records a test failure on refused keys, and here
    // the refusal is wanted. Origin and line must reappear at the front of the message.
    DeviceSpec spec;
    spec.origin = "bus.conf";
    spec.line = 3;
    spec.type = "recorder";
    spec.keys = {{"family", "yamaha"}, {"model", "cdr101"}};
    auto refused = MakeDevice(spec);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("bus.conf:3: recorder: unknown model \"cdr101\" (known: cdr100, cdr100v106, cdr102)"),
              std::string::npos)
        << refused.error();
}

TEST(YamahaRecorder, PagesAndWriteTracksAreCheckedAsTheDriveDoes) {
    Yamaha old("cdr100"), fast("cdr100v106"), cdr102("cdr102");
    EXPECT_EQ(old.Status(), 0x08) << "blank and recordable";
    EXPECT_EQ(old.Select(2048, 1, 0).sense(), kInvalidParameters) << "no page 0x32 before firmware 1.06";
    EXPECT_TRUE(fast.Select(2048, 1, 0).good());
    EXPECT_EQ(fast.Select(2048, 1, 3).sense(), kInvalidParameters) << "no such at-once mode";
    EXPECT_EQ(fast.Select(2048, 1, -1, 0x0C).sense(), kInvalidParameters) << "a disc status of its own";
    EXPECT_EQ(fast.Select(2048, 3).sense(), kInvalidParameters) << "no such speed";
    EXPECT_EQ(fast.Select(2332).sense(), kInvalidParameters) << "a block length it does not take";

    // At-once mode 0 lets the write-track command be judged by its own fields; under mode 4 it
    // would be refused for want of a cue sheet.
    ASSERT_TRUE(fast.Select(2048, 1, 0).good());
    EXPECT_EQ(fast.WriteTrack(4).sense(), kModeMismatch) << "audio in 2,048-byte blocks";
    EXPECT_EQ(fast.WriteTrack(1, 0x40).sense(), kInvalidCdb) << "mixed forms on Mode 1";
    EXPECT_EQ(fast.WriteTrack(1, 0, 2).sense(), kInvalidCdb) << "not the next track";
    EXPECT_EQ(fast.WriteTrack(7).sense(), kInvalidCdb) << "no such mode code";
    ASSERT_TRUE(fast.Select(2048, 1, 4).good());
    EXPECT_EQ(fast.WriteTrack(1).sense(), kSequence) << "at once without a cue sheet";

    // The speed limit for writing is applied at the write-track command, not when the page is
    // selected, so this select has to pass.
    ASSERT_TRUE(cdr102.Select(2048, 2, 0).good()) << "it reads at quadruple speed";
    EXPECT_EQ(cdr102.WriteTrack(1).sense(), kInvalidParameters) << "but writes at double speed at most";

    // Leaves the at-once mode set above, or the write-track command would again ask for a cue
    // sheet.
    ASSERT_TRUE(fast.Select(2048, 1, 0).good());
    ASSERT_TRUE(fast.WriteTrack(1).good());
    EXPECT_EQ(fast.Write(16, 1, 2048).sense(), sense::kLbaOutOfRange) << "written at sector 0 only";
    EXPECT_EQ(fast.Write(0, 2, 2048).sense(), kTransferLength) << "two blocks in one block's bytes";
    EXPECT_EQ(fast.Write(0, 1, 2048, 0x40).sense(), kInvalidCdb) << "mixed forms on a Mode 1 track";
    ASSERT_TRUE(fast.Write(0, 1, 2048).good());
    EXPECT_EQ(fast.Status(), 0x0C) << "a track written";
}

// An 8-byte item at a disc time given in frames from 00:00:00.
void Item(std::vector<uint8_t>& sheet, uint8_t controlAdr, uint8_t track, uint8_t index, uint8_t form, uint8_t fifth,
          int frames) {
    // Packs two decimal digits, so 250 frames, which is 00:03:25, become the bytes 0x00, 0x03,
    // 0x25.
    auto bcd = [](int v) { return uint8_t(v / 10 * 16 + v % 10); };
    sheet.insert(sheet.end(),
                 {controlAdr, track, index, form, fifth, bcd(frames / 4500), bcd(frames / 75 % 60), bcd(frames % 75)});
}

TEST(YamahaRecorder, CueSheetsAndRunsAreCheckedAsTheDriveDoes) {
    // Four items of 8 bytes: lead-in at byte 0, track 1 index 0 at 8, index 1 at 16, lead-out at
    // 24. The times give a pre-gap of 150 sectors and a body of 250 - 150 = 100.
    auto good = [] {
        std::vector<uint8_t> s;
        Item(s, 0x41, 0, 0, 2, 0, 0);
        Item(s, 0x41, 1, 0, 2, 3, 0);
        Item(s, 0x41, 1, 1, 2, 3, 150);
        Item(s, 0x41, 0xAA, 1, 2, 0, 250);
        return s;
    };
    const struct {
        const char* what;
        // Edits the valid sheet by byte offset. Changes to a track's form or number touch both of
        // its items, so that they still agree with each other. Cutting to 24 bytes leaves whole
        // items, and the last case moves the lead-out to 00:01:25, frame 100, before index 1 at
        // 150.
        std::function<void(std::vector<uint8_t>&)> change;
    } kBad[] = {
        {"a data track's fifth byte", [](auto& s) { s[12] = 0; }},
        {"no such data form", [](auto& s) { s[11] = s[19] = 1; }},
        {"a lead-in in a track's form", [](auto& s) { s[3] = 3; }},
        {"audio form under a data control", [](auto& s) { s[11] = s[19] = 0, s[12] = s[20] = 0; }},
        {"track 2 first", [](auto& s) { s[9] = s[17] = 2; }},
        {"no lead-out", [](auto& s) { s.resize(24); }},
        {"times that go back", [](auto& s) { s[29] = 0x00, s[30] = 0x01; }},
    };
    // Each case gets a new drive in at-once mode; without that mode even a valid sheet is refused,
    // with the sequence sense.
    for (const auto& c : kBad) {
        Yamaha d("cdr102");
        ASSERT_TRUE(d.Select(2048, 1, 4).good());
        std::vector<uint8_t> sheet = good();
        c.change(sheet);
        EXPECT_EQ(d.Cue(sheet).sense(), kInvalidParameters) << c.what;
    }
    Yamaha old("cdr100");
    EXPECT_EQ(old.Cue(good()).sense(), sense::kInvalidOpcode) << "no disc at once before firmware 1.06";
    Yamaha d("cdr102");
    ASSERT_TRUE(d.Select(2048, 1, 0).good());
    EXPECT_EQ(d.Cue(good()).sense(), kSequence) << "without the at-once mode";
    ASSERT_TRUE(d.Select(2048, 1, 4).good());
    ASSERT_TRUE(d.Cue(good()).good());
    EXPECT_EQ(d.Write(0, 16, 16 * 2048).sense(), kSequence) << "before the write-track command";
    ASSERT_TRUE(d.WriteTrack(1).good());
    EXPECT_EQ(d.Write(0, 16, 16 * 2352).sense(), kTransferLength) << "audio blocks in a Mode 1 pre-gap";
    // The refused write has not moved the address: it still stands at the first pre-gap sector.
    EXPECT_EQ(d.core().writeAddress(), -150);
    // The host sends the pre-gap too: 150 blocks fill sectors -150 to -1, the next 100 fill 0 to
    // 99. The address in both commands stays 0, as the drive keeps its own place.
    ASSERT_TRUE(d.Write(0, 150, 150 * 2048).good());
    ASSERT_TRUE(d.Write(0, 100, 100 * 2048).good());
    ASSERT_TRUE(d.Flush().good());
    const Medium& m = *d.core().disc();
    ASSERT_EQ(m.tracks.size(), 1u);
    EXPECT_EQ(m.tracks[0].mode, TrackMode::Mode1);
    // The end is exclusive, one past sector 99.
    EXPECT_EQ(m.tracks[0].end, 100);
    EXPECT_TRUE(m.sessions.at(0).closed) << "the run closes its session";
}

}  // namespace
}  // namespace hblx
