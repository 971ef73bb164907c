// Track detection on emulated readers of every model: what the engine tells
// of a genisoimage data track, of the same blocks as CD-ROM XA sectors and
// of sox-made audio, read in each read mode, checked against the image's own
// volume descriptor and against the detection of the image file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/sector_format.h"
#include "engine/device/source_drives.h"
#include "engine/include/zor_detect.h"
#include "tests/engine/device/reader_e2e_support.h"

namespace reader_e2e {
namespace {

// What the primary volume descriptor at block 16 of the image says.
struct Descriptor {
    std::string systemId, volumeId, year, month;
    int32_t volumeSpace = 0;
    int32_t pathTable = 0;  // the smaller location, less 16 and the descriptors counted
};

Descriptor FromImage(const std::vector<uint8_t>& iso) {
    const uint8_t* d = iso.data() + 16 * kUser;
    auto text = [&](size_t from, size_t n) { return std::string(reinterpret_cast<const char*>(d + from), n); };
    Descriptor out;
    out.systemId = text(8, 32);
    out.volumeId = text(40, 32);
    out.year = text(813, 4);
    out.month = text(817, 2);
    out.volumeSpace = int32_t(d[80] | d[81] << 8 | d[82] << 16 | uint32_t(d[83]) << 24);
    const uint32_t little = d[140] | d[141] << 8 | d[142] << 16 | uint32_t(d[143]) << 24;
    const uint32_t big = uint32_t(d[148]) << 24 | d[149] << 16 | d[150] << 8 | d[151];
    int count = 0;
    while (count < 16 && std::memcmp(iso.data() + (16 + count) * kUser + 1, "CD001", 5) == 0) ++count;
    out.pathTable = int32_t(std::min(little, big)) - 16 - count;
    return out;
}

void ExpectDescriptor(const DetectInfo& info, const Descriptor& want) {
    EXPECT_EQ(info.systemId, want.systemId);
    EXPECT_EQ(info.volumeId, want.volumeId);
    EXPECT_EQ(info.year, want.year);
    EXPECT_EQ(info.dateTime[0], want.month);
    EXPECT_EQ(+info.volumeSpace, want.volumeSpace);
    EXPECT_EQ(+info.pathTable, want.pathTable);
}

// Whether the model's audio read gives whole raw sectors of a data track:
// READ CD asked for user data gives 2,048 bytes of them.
bool ReadsDataRaw(const Model& m) { return m.audioOpcode != 0xBE; }

class DetectOnReader : public ReaderBusTest, public ::testing::WithParamInterface<Model> {
protected:
    const Media& media = Media::Get();
    const Model& model = GetParam();

    DetectInfo Detect(SourceDevice& d, int32_t start, uint32_t readMode, EngineError expected = 0) {
        DetectInfo info;
        std::memset(&info, 0, sizeof info);
        info.device = &d;
        info.startSector = start;
        info.readMode = readMode;
        EXPECT_EQ(ZorDetectTrack(handle_, &info), expected);
        return info;
    }
};

TEST_P(DetectOnReader, DataTrackGivesTheImagesDescriptorInEachReadMode) {
    Start(model.name, media.iso);
    SourceDevice d = Scan();
    const Descriptor want = FromImage(media.isoBytes);
    ASSERT_EQ(want.volumeId.substr(0, 8), "E2EDATA ");

    DetectInfo info = Detect(d, 0, kReadMode1);
    EXPECT_EQ(+info.sectorType, kSectorMode1Data);
    EXPECT_EQ(+info.sectorSize, kUser);
    EXPECT_EQ(+info.readMode, uint32_t(kReadMode1));
    EXPECT_EQ(+info.dataOffset, 0);
    ExpectDescriptor(info, want);
    // The reading phase is over: the reader is back at 2,048-byte blocks.
    EXPECT_EQ(+Scan().blockLength, kUser);

    // The image file tells the same.
    DetectInfo file;
    std::memset(&file, 0, sizeof file);
    std::strncpy(file.path, media.iso.c_str(), sizeof file.path - 1);
    ASSERT_EQ(ZorDetectFile(handle_, &file), 0u);
    EXPECT_EQ(+file.sectorType, info.sectorType);
    EXPECT_EQ(+file.readMode, info.readMode);
    ExpectDescriptor(file, want);

    if (!ReadsDataRaw(model)) return;
    // Read as audio the track comes whole: raw Mode 1, to be read in Mode 1.
    info = Detect(d, 0, kReadAudio);
    EXPECT_EQ(+info.sectorType, kSectorMode1Raw);
    EXPECT_EQ(+info.sectorSize, kRaw);
    EXPECT_EQ(+info.readMode, uint32_t(kReadMode1));
    ExpectDescriptor(info, want);
    EXPECT_EQ(+Scan().blockLength, kUser);
}

TEST_P(DetectOnReader, XaTrackIsMixedFormsInMode2AndRaw) {
    Start(model.name, media.xaCue);
    SourceDevice d = Scan();
    const Descriptor want = FromImage(media.isoBytes);
    DetectInfo info = Detect(d, 0, kReadMode2Mixed);
    EXPECT_EQ(+info.sectorType, kSectorMixedCooked);
    EXPECT_EQ(+info.sectorSize, 2336u);
    EXPECT_EQ(+info.readMode, uint32_t(kReadMode2Mixed));
    ExpectDescriptor(info, want);

    if (!ReadsDataRaw(model)) return;
    info = Detect(d, 0, kReadAudio);
    EXPECT_EQ(+info.sectorType, kSectorMixedRaw);
    EXPECT_EQ(+info.sectorSize, kRaw);
    EXPECT_EQ(+info.readMode, uint32_t(kReadMode2Mixed));
    ExpectDescriptor(info, want);
}

TEST_P(DetectOnReader, AudioTracksAreRawAudioAndTheMixedDiscsDataTrackIsData) {
    Start(model.name, media.audioCue);
    SourceDevice d = Scan();
    for (int32_t start : {0, 375, 600}) {
        SCOPED_TRACE(start);
        DetectInfo info = Detect(d, start, kReadAudio);
        EXPECT_EQ(+info.sectorType, kSectorAudio);
        EXPECT_EQ(+info.sectorSize, kRaw);
        EXPECT_EQ(+info.readMode, uint32_t(kReadAudio));
        EXPECT_STREQ(info.volumeId, "");
    }

    Start(model.name, media.mixedCue);
    d = Scan();
    const int32_t blocks = int32_t(media.isoBlocks());
    DetectInfo audio = Detect(d, blocks + 150, kReadAudio);
    EXPECT_EQ(+audio.sectorType, kSectorAudio);
    DetectInfo data = Detect(d, 0, kReadMode1);
    EXPECT_EQ(+data.sectorType, kSectorMode1Data);
    ExpectDescriptor(data, FromImage(media.isoBytes));
}

INSTANTIATE_TEST_SUITE_P(EachModel, DetectOnReader, ::testing::ValuesIn(kModels), ModelName);

class DetectFailures : public ReaderBusTest {};

TEST_F(DetectFailures, SetUpAndReadErrorsAreTheAnswer) {
    // No disc: a set-up that probes fails; one that does not leaves the
    // read to find the reader not ready.
    Start("generic", "");
    SourceDevice d = Scan();
    DetectInfo info;
    std::memset(&info, 0, sizeof info);
    info.device = &d;
    info.readMode = kReadMode1;
    EXPECT_EQ(ZorDetectTrack(handle_, &info), kErrSourceSetup);
    Start("plextor", "");
    d = Scan();
    EXPECT_EQ(ZorDetectTrack(handle_, &info), kErrUnitNotReady);

    // A medium error inside the blocks read, with its sense; the reading
    // phase still ends.
    Start("plextor", Media::Get().iso);
    d = Scan();
    hblx::control::AddFault(hblx::FaultRule::Check({0x03, 0x11, 0x05}).Opcode(0x28).Lba(20, 20).Always());
    EXPECT_EQ(ZorDetectTrack(handle_, &info), MakeEngineError(kErrScsi, kTsCheckCondition, 0x11, 0x05));
    EXPECT_EQ(+info.sectorType, 0);
    EXPECT_EQ(+Scan().blockLength, kUser);
}

}  // namespace
}  // namespace reader_e2e
