// The engine's decoders of device answers, behind the tests' scripted bus:
// a reader and a recorder whose INQUIRY, READ CAPACITY, READ TOC, MODE
// SENSE and other data-in answers, and the sense of their check
// conditions, come from the input. The engine asks the way its exports do
// (scan, table of contents, selection of a recorder of each family with
// its capabilities, disc and session information, ISRC, catalog number
// and bar code, next writable address), then the changer's element
// operations, its element status answers read from the input's start.
#include <cstring>
#include <vector>

#include "engine/core/clock.h"
#include "engine/include/zor32.h"
#include "tests/engine/device/fake_scsi_device.h"

namespace {

// The input read as a run of answers: a length byte, then that many bytes;
// a length of 255 is a check condition with the next three bytes as key,
// ASC and ASCQ.
class Answers {
public:
    Answers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    FakeReply Next() {
        if (at_ >= size_) return FakeReply::Data({});
        uint8_t n = data_[at_++];
        if (n == 255) {
            uint8_t s[3] = {};
            for (uint8_t& b : s) b = at_ < size_ ? data_[at_++] : 0;
            return FakeReply::Check(s[0], s[1], s[2]);
        }
        size_t take = std::min<size_t>(n * 4u, size_ - at_);  // up to 1,016 bytes
        FakeReply r = FakeReply::Data(std::vector<uint8_t>(data_ + at_, data_ + at_ + take));
        at_ += take;
        return r;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void Script(FakeScsiDevice& d, Answers& a) {
    // Standard commands, then the vendor ones the recorder families read
    // answers of (track information, next writable address, program
    // memory, buffer size, bar code, fill counts, session information, the
    // track information by control byte), and the changer's element status.
    for (uint8_t op : {0x12, 0x25, 0x43, 0x1A, 0x5A, 0x51, 0x52, 0x42, 0x03, 0x00, 0x44, 0x46, 0xE5, 0xE2, 0xC4,
                       0xEC, 0xF7, 0xEE, 0xE3, 0xE9, 0xEB, 0xB8})
        d.On(op, [&a](const FakeCommand&) { return a.Next(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeClock clock;
    SetClock(&clock);
    FakeScsiBus::Get().Install();
    EngineHandle h = 0;
    if (ZorNewInstance(&h) == 0) {
        Answers answers(data, size);
        Script(FakeScsiBus::Get().Add(0, 1, 0, FakeScsiDevice(5, "SONY", "CD-ROM CDU-76S")), answers);
        Script(FakeScsiBus::Get().Add(0, 2, 0, FakeScsiDevice(5, "PHILIPS", "CDD2600")), answers);
        Script(FakeScsiBus::Get().Add(0, 3, 0, FakeScsiDevice(5, "RICOH", "RO-1420C")), answers);
        Script(FakeScsiBus::Get().Add(0, 4, 0, FakeScsiDevice(5, "JVC", "XR-W2010")), answers);
        Script(FakeScsiBus::Get().Add(0, 5, 0, FakeScsiDevice(5, "SONY", "CD-R   CDU924S")), answers);
        Script(FakeScsiBus::Get().Add(0, 6, 0, FakeScsiDevice(5, "MITSUMI", "CD-R CR-2200")), answers);
        Script(FakeScsiBus::Get().Add(0, 7, 0, FakeScsiDevice(5, "MATSHITA", "CD-R   CW-7501")), answers);
        Script(FakeScsiBus::Get().Add(0, 0, 0, FakeScsiDevice(5, "YAMAHA", "CDR102          ")), answers);
        std::vector<SourceDevice> devices(8);
        uint32_t count = 8;
        ZorScanSCSIDevices(h, devices.data(), &count);
        SourceDevice reader{};
        std::strncpy(reader.vendor, "SONY    ", sizeof reader.vendor - 1);
        std::strncpy(reader.product, "CD-ROM CDU-76S", sizeof reader.product - 1);
        reader.target = 1;
        reader.deviceType = kSourceCdRom;
        SourceToc toc;
        ZorReadTOCSCSIDevices(h, &reader, &toc);
        for (uint32_t target : {2u, 3u, 4u, 5u, 6u, 7u, 0u}) {
            RecorderEntry entry{};
            entry.target = target;
            if (ZorSelectDrv(h, &entry) != 0) continue;
            DriveCaps caps;
            ZorGetDrvCapabilities(h, &caps);
            DiscInfo disc;
            if (ZorDiscInfo(h, &disc) == 0) {
                SessionInfo session{};
                session.session = 1;
                ZorSessionInfo(h, &session);
            }
            char isrc[64] = {}, catalog[64] = {}, barcode[600] = {};
            ZorGetISRC(h, 1, isrc);
            ZorGetUPCBarcode(h, catalog, barcode);
            int32_t next = 0;
            ZorNextWritableAddress(h, 1, &next);
            ZorDeselectDrv(h);
        }
        // The changer comes last, so that the answers above keep their
        // order; it reads its own from the input's start (selection,
        // capabilities with the element address page and the slot table,
        // then a move and a positioning, each after clearing the transport).
        Answers changerAnswers(data, size);
        Script(FakeScsiBus::Get().Add(0, 0, 0, FakeScsiDevice(8, "PIONEER", "CHANGR DRM-5004X")), changerAnswers);
        RecorderEntry changer{};
        if (ZorSelectDrv(h, &changer) == 0) {
            DriveCaps caps;
            ZorGetDrvCapabilities(h, &caps);
            ZorTransportMedium(h, 2, 1);
            ZorPositionToElement(h, 3);
            ZorDeselectDrv(h);
        }
        ZorDeleteInstance(h);
    }
    FakeScsiBus::Get().Uninstall();
    SetClock(nullptr);
    return 0;
}
