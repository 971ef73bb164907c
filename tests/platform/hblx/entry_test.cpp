// The two entry points end to end on the emulated disk: what the engine's
// transport sends and what it relies on getting back.
#include "tests/platform/hblx/hblx_test_util.h"

#include "platform/hblx/emu/sense.h"

namespace hblx::testing {
namespace {

// Calls the library's entry points against a bus that is rebuilt from a 64-block image for each
// test. A block that is refused gets its final answer from the send call itself, while an accepted
// one returns pending and later carries its outcome in its own status fields. Device errors travel
// as target status and sense, transport errors as host status, and the tests keep the two apart.
// The control functions change the bus and read the command log around these calls.
constexpr uint32_t kBlocks = 64;

// The bus is reached through free functions and so is shared by the whole process; resetting it
// per test keeps one test's devices out of the next.
class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = WriteImage(dir_, kBlocks);
        // The control functions answer with an error text, and an empty one means success. The
        // assertion stops the test body from running on a bus that was not set up.
        ASSERT_EQ(control::ResetBus(DiskBus(image_)), "");
    }
    TempDir dir_;
    std::string image_;
};

TEST_F(EntryTest, SupportInfoReportsUsableWithAdapterCount) {
    EXPECT_EQ(GetHBLX32SupportInfo(), 0x0102u);  // usable, two adapters
}

TEST_F(EntryTest, HostAdapterInquiryFillsTheCount) {
    HblxInquiryBlock q{};
    q.command = HBLX_CMD_HA_INQUIRY;
    EXPECT_EQ(SendHBLX32Command(&q), HBLX_COMPLETE);
    EXPECT_EQ(q.status, HBLX_COMPLETE);
    EXPECT_EQ(q.adapterCount, 2);
    // Adapters count from 0, so with two of them 2 is the first number that does not exist.
    q.hostAdapter = 2;
    EXPECT_EQ(SendHBLX32Command(&q), HBLX_INVALID_HA);
}

TEST_F(EntryTest, InquiryAnswersADirectAccessDevice) {
    uint8_t data[96];
    // The fill marks bytes the answer does not reach: of 96 offered, 36 are written and byte 36
    // must keep its 0xEE.
    std::memset(data, 0xEE, sizeof data);
    auto b = MakeExec({0x12, 0, 0, 0, 96, 0}, HBLX_FLAG_DATA_IN, data, sizeof data);
    ASSERT_EQ(RunSync(b), HBLX_COMPLETE);
    EXPECT_EQ(b.hostStatus, 0);
    EXPECT_EQ(b.targetStatus, 0);
    EXPECT_EQ(data[0], 0x00);  // direct-access, connected
    EXPECT_EQ(data[4], 31);    // additional length: 36 bytes in all
    // Vendor 8, product 16 and revision 4 characters, padded with spaces, make the 28 bytes from
    // offset 8.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 28), "ORVEMU  EMULATED DISK   1.0 ");
    EXPECT_EQ(data[36], 0xEE) << "a short answer must not write past what it has";
}

TEST_F(EntryTest, ReadCapacityGivesLastBlockAndBlockSize) {
    uint8_t data[8] = {};
    auto b = MakeExec({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, HBLX_FLAG_DATA_IN, data, sizeof data);
    ASSERT_EQ(RunSync(b), HBLX_COMPLETE);
    // Both numbers are big-endian: the last block is 63, not the count of 64, and 0x0200 is 512
    // bytes a block.
    const uint8_t expected[8] = {0, 0, 0, kBlocks - 1, 0, 0, 0x02, 0x00};
    EXPECT_EQ(0, std::memcmp(data, expected, 8));
}

TEST_F(EntryTest, ReadsReturnTheBackingFile) {
    auto image = ImagePattern(kBlocks);
    struct Case {
        const char* name;
        HblxExecBlock block;
        uint32_t lba, count;
    };
    // The cases below keep pointers into this one buffer, so it must not be resized after they are
    // built.
    std::vector<uint8_t> buf(8 * 512);
    Case cases[] = {
        {"read10 one block", Read10(0, 1, buf.data(), 512), 0, 1},
        {"read10 eight from 17", Read10(17, 8, buf.data(), 8 * 512), 17, 8},
        {"read10 last block", Read10(kBlocks - 1, 1, buf.data(), 512), kBlocks - 1, 1},
        {"read6 three from 5", MakeExec({0x08, 0, 0, 5, 3, 0}, HBLX_FLAG_DATA_IN, buf.data(), 3 * 512), 5, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's data, so that a read which delivers nothing cannot pass on
        // leftovers.
        std::fill(buf.begin(), buf.end(), 0);
        ASSERT_EQ(RunSync(c.block), HBLX_COMPLETE);
        EXPECT_EQ(0, std::memcmp(buf.data(), image.data() + c.lba * 512, c.count * 512));
    }
}

TEST_F(EntryTest, ShortDataInIsNotAnUnderRun) {
    // REQUEST SENSE gives 18 bytes into a 64-byte buffer.
    uint8_t data[64] = {};
    auto b = MakeExec({0x03, 0, 0, 0, 64, 0}, HBLX_FLAG_DATA_IN, data, sizeof data);
    EXPECT_EQ(RunSync(b), HBLX_COMPLETE);
    EXPECT_EQ(b.hostStatus, HBLX_HOST_OK);
    EXPECT_EQ(data[0], 0x70);
    // The additional length counts from byte 8, so 8 + 10 gives the 18 bytes.
    EXPECT_EQ(data[7], 10);
}

TEST_F(EntryTest, MoreDataThanTheBufferIsAnOverRun) {
    // Two blocks are 1,024 bytes against a stated length of 512. The 16 extra bytes are a guard
    // that shows whether the surplus was written behind it.
    std::vector<uint8_t> buf(512 + 16, 0xEE);
    auto b = Read10(0, 2, buf.data(), 512);
    EXPECT_EQ(RunSync(b), HBLX_ERROR);
    EXPECT_EQ(b.hostStatus, HBLX_HOST_DATA_RUN);
    EXPECT_EQ(buf[512], 0xEE) << "nothing may land beyond the block's data length";
}

TEST_F(EntryTest, CheckConditionCarriesSense) {
    struct Case {
        const char* name;
        HblxExecBlock block;
        SenseCode sense;
    };
    uint8_t buf[512];
    // The read beyond the end starts at the last block, 63, and asks for two. It would also
    // overfill the 512-byte buffer, so the expected sense shows that the range is checked before
    // data move.
    Case cases[] = {
        {"unknown opcode", MakeExec({0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0}), sense::kInvalidOpcode},
        {"write to an image disk", MakeExec({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, HBLX_FLAG_DATA_OUT, buf, 512),
         sense::kWriteProtected},
        {"read beyond the end", Read10(kBlocks - 1, 2, buf, sizeof buf), sense::kLbaOutOfRange},
        {"inquiry asking for a vpd page", MakeExec({0x12, 1, 0x80, 0, 96, 0}, HBLX_FLAG_DATA_IN, buf, 96),
         sense::kInvalidFieldInCdb},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled so that byte 14 can show the clearing; a zero already there would prove nothing.
        std::memset(c.block.sense, 0xEE, sizeof c.block.sense);
        ASSERT_EQ(RunSync(c.block), HBLX_ERROR);
        // The transport did its work, so the failure shows in the target status alone.
        EXPECT_EQ(c.block.hostStatus, HBLX_HOST_OK);
        EXPECT_EQ(c.block.targetStatus, HBLX_TARGET_CHECK);
        EXPECT_EQ(c.block.sense[0], 0x70);
        EXPECT_EQ(c.block.sense[2], c.sense.key);
        EXPECT_EQ(c.block.sense[12], c.sense.asc);
        EXPECT_EQ(c.block.sense[13], c.sense.ascq);
        EXPECT_EQ(c.block.sense[14], 0) << "sense length 14: the rest of the area is cleared";
    }
}

TEST_F(EntryTest, RefusedBlocksAnswerAtOnceWithoutCompletion) {
    EventFd event;
    uint8_t buf[512];
    struct Case {
        const char* name;
        HblxExecBlock block;
        uint8_t answer;
    };
    // Takes the block by value and returns the changed copy; the status is then written to the
    // copy stored in the table.
    auto withEvent = [&](HblxExecBlock b) {
        b.flags |= HBLX_FLAG_EVENT;
        b.completion = event.handle();
        return b;
    };
    auto tur = [&] { return withEvent(MakeExec({0, 0, 0, 0, 0, 0})); };
    // Applies one change to an otherwise valid block, so that only this change can be the cause of
    // the refusal.
    auto set = [](HblxExecBlock b, auto f) { f(b); return b; };
    // The oversized transfer only claims 1,048,577 bytes while buf holds 512, so it has to be
    // refused before the buffer is touched.
    Case cases[] = {
        {"adapter beyond the bus", set(tur(), [](auto& b) { b.hostAdapter = 2; }), HBLX_INVALID_HA},
        {"no device at the target", set(tur(), [](auto& b) { b.target = 3; }), HBLX_NO_DEVICE},
        {"no device at the lun", set(tur(), [](auto& b) { b.lun = 1; }), HBLX_NO_DEVICE},
        {"target beyond the bus", set(tur(), [](auto& b) { b.target = 200; }), HBLX_NO_DEVICE},
        {"no command bytes", set(tur(), [](auto& b) { b.cdbLength = 0; }), HBLX_INVALID_BLOCK},
        {"too many command bytes", set(tur(), [](auto& b) { b.cdbLength = 17; }), HBLX_INVALID_BLOCK},
        {"both directions", set(tur(), [](auto& b) { b.flags |= HBLX_FLAG_DATA_IN | HBLX_FLAG_DATA_OUT; }),
         HBLX_INVALID_BLOCK},
        {"data without a buffer", withEvent(Read10(0, 1, nullptr, 512)), HBLX_INVALID_BLOCK},
        {"event and posting", set(tur(), [](auto& b) { b.flags |= HBLX_FLAG_POSTING; }), HBLX_INVALID_BLOCK},
        {"event that is no descriptor", set(tur(), [](auto& b) { b.completion = 100000; }), HBLX_INVALID_BLOCK},
        {"posting without a routine", set(MakeExec({0, 0, 0, 0, 0, 0}, HBLX_FLAG_POSTING), [](auto&) {}),
         HBLX_INVALID_BLOCK},
        {"transfer too large", withEvent(Read10(0, 1, buf, (1u << 20) + 1)), HBLX_TOO_LARGE},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SendHBLX32Command(&c.block), c.answer);
        EXPECT_EQ(c.block.status, c.answer);
    }
    // Each refusal was final when the call returned; a block accepted after
    // them completes, and its one signal is all the eventfd ever got.
    auto ok = tur();
    EXPECT_EQ(SendHBLX32Command(&ok), HBLX_PENDING);
    // An eventfd adds up its signals until it is read, so a stray one from a refusal that named
    // this event would make the count more than 1.
    EXPECT_EQ(event.Wait(), 1u);
    EXPECT_EQ(ok.status, HBLX_COMPLETE);
}

TEST_F(EntryTest, UnknownCommandCodeIsRefused) {
    HblxInquiryBlock q{};
    q.command = 7;
    EXPECT_EQ(SendHBLX32Command(&q), HBLX_INVALID_COMMAND);
    EXPECT_EQ(SendHBLX32Command(nullptr), HBLX_INVALID_BLOCK);
}

TEST_F(EntryTest, DevicesComeAndGoThroughTheControl) {
    // The last two arguments are adapter 1 and target 5, an address that is empty on the fixture's
    // bus. The same block is sent again at each stage below.
    auto tur = MakeExec({0, 0, 0, 0, 0, 0}, 0, nullptr, 0, 1, 5);
    EXPECT_EQ(SendHBLX32Command(&tur), HBLX_NO_DEVICE);
    ASSERT_EQ(control::AddDevices("[device]\nadapter = 1\ntarget = 5\ntype = disk\nblocks = 10\n"), "");
    EXPECT_EQ(RunSync(tur), HBLX_COMPLETE);
    // The address is taken by now, so a second device there is refused with a text.
    EXPECT_NE(control::AddDevices("[device]\nadapter = 1\ntarget = 5\ntype = disk\n"), "");
    // Only devices can be added to a running bus; its own settings cannot be changed this way.
    EXPECT_NE(control::AddDevices("[bus]\nadapters = 3\n"), "");
    EXPECT_TRUE(control::RemoveDevice({1, 5, 0}));
    // The second removal finds nothing and says so, without counting as an error of the bus.
    EXPECT_FALSE(control::RemoveDevice({1, 5, 0}));
    EXPECT_EQ(SendHBLX32Command(&tur), HBLX_NO_DEVICE);
}

TEST_F(EntryTest, CommandLogRecordsWhatRan) {
    control::ClearCommandLog();
    uint8_t buf[1024];
    auto read = Read10(3, 2, buf, sizeof buf);
    auto bad = MakeExec({0xFF, 0, 0, 0, 0, 0});
    ASSERT_EQ(RunSync(read), HBLX_COMPLETE);
    ASSERT_EQ(RunSync(bad), HBLX_ERROR);
    // A copy, so clearing the log further down does not empty what is being examined.
    auto log = control::CommandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].opcode, 0x28);
    EXPECT_EQ(log[0].cdb, std::vector<uint8_t>({0x28, 0, 0, 0, 0, 3, 0, 0, 2, 0}));
    EXPECT_EQ(log[0].dataLength, 1024u);
    EXPECT_EQ(log[0].transferred, 1024u);
    EXPECT_EQ(log[0].requestStatus, HBLX_COMPLETE);
    // A command the device refuses is logged as well, with the sense it gave.
    EXPECT_EQ(log[1].requestStatus, HBLX_ERROR);
    EXPECT_EQ(log[1].targetStatus, HBLX_TARGET_CHECK);
    EXPECT_EQ(log[1].sense, sense::kInvalidOpcode);
    control::ClearCommandLog();
    EXPECT_TRUE(control::CommandLog().empty());
}

// A bus file that cannot be used leaves the library unusable and keeps the
// reason, file and line, for the engine to show; a usable bus clears it.
TEST_F(EntryTest, ABrokenBusFileKeepsItsReason) {
    const std::string path = dir_.Write("broken.conf", "[bus]\ntargets = 9\n");
    // The bad key stands on the second line of the file, hence the 2 after the path.
    const std::string expected = path + ":2: targets must be 8 or 16";
    setenv("ORV_SCSI_BUS", path.c_str(), 1);
    EXPECT_NE(control::ReloadBus(), "");
    // The environment belongs to the whole process, so the broken path is taken out again before
    // anything else can load it.
    unsetenv("ORV_SCSI_BUS");
    EXPECT_EQ(GetHBLX32SupportInfo(), 0u);

    char reason[1024];
    std::memset(reason, 'x', sizeof reason);
    // The result is the full length without the terminating zero, whatever the buffer holds, so a
    // caller can tell that a text was cut.
    EXPECT_EQ(GetHBLX32LastError(reason, sizeof reason), expected.size());
    EXPECT_EQ(std::string(reason), expected);

    // A short buffer gets what fits and its zero, nothing past it.
    char small[8];
    std::memset(small, 'x', sizeof small);
    // Room for 5 gives four characters and the zero at index 4; index 5 must keep its fill.
    EXPECT_EQ(GetHBLX32LastError(small, 5), expected.size());
    EXPECT_EQ(std::string(small), expected.substr(0, 4));
    EXPECT_EQ(small[5], 'x');
    // A null buffer of size 0 only asks for the length, which lets a caller size its buffer first.
    EXPECT_EQ(GetHBLX32LastError(nullptr, 0), expected.size());

    ASSERT_EQ(control::ResetBus(DiskBus(image_)), "");
    EXPECT_EQ(GetHBLX32LastError(reason, sizeof reason), 0u);
    EXPECT_STREQ(reason, "");
}

TEST_F(EntryTest, AReasonIsNeverCutInsideACharacter) {
    // "é" is two bytes; a buffer that ends between them gets neither.
    ASSERT_NE(control::ResetBus("[\xC3\xA9]\n"), "");
    char probe[1024];
    // Fetches the whole text first, so the character's position is found instead of assumed.
    GetHBLX32LastError(probe, sizeof probe);
    const std::string full = probe;
    const size_t at = full.find("\xC3\xA9");
    ASSERT_NE(at, std::string::npos) << full;
    char cut[1024];
    // The size counts the terminating zero: at bytes before the character, one of its two bytes,
    // and the zero. A plain cut would leave 0xC3 alone at the end, so the text has to stop one
    // byte earlier.
    GetHBLX32LastError(cut, uint32_t(at + 2));  // room for the first byte only
    EXPECT_EQ(std::string(cut), full.substr(0, at));
}

}  // namespace
}  // namespace hblx::testing
