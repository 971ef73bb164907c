// The Philips cue sheet of an at-once write: one block per track start or
// pause start, each a 16-bit length (counting itself), the control byte,
// nine ISRC bytes and one 32-bit address per track start and index point;
// the last block ends with the lead-out address. The same walk measures
// and writes, so a sheet is refused before a byte of it is sent when it
// would not fit its buffer or a block's 16-bit length.
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/device/drivers/philips.h"
#include "engine/device/drv_helpers.h"

namespace {

constexpr uint32_t kItemTrack = 0x01;
constexpr uint32_t kItemPause = 0x02;
constexpr uint32_t kItemIndex = 0x04;
constexpr size_t kBlockHead = 12;  // length, control, ISRC

// Writes into `out` only when one is given; counts either way.
class CueWriter {
public:
    CueWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

    bool Open(uint8_t control, const uint8_t isrc[9]) {
        Close();
        if (!Fits(kBlockHead)) return false;
        if (out_) {
            out_[pos_ + 2] = control;                 // control byte
            std::memcpy(out_ + pos_ + 3, isrc, 9);    // ISRC
        }
        block_ = pos_;
        open_ = true;
        pos_ += kBlockHead;
        return true;
    }
    bool Address(int64_t address) {
        if (!open_ || !Fits(4) || pos_ + 4 - block_ > 0xFFFF) return false;
        if (out_) DrvPutBe32(out_ + pos_, static_cast<uint32_t>(address));  // track start or index
        pos_ += 4;
        return true;
    }
    void Close() {
        if (open_ && out_) DrvPutBe16(out_ + block_, static_cast<uint16_t>(pos_ - block_));
        open_ = false;
    }
    size_t Length() const { return pos_; }

private:
    bool Fits(size_t n) const { return pos_ + n <= capacity_; }

    uint8_t* out_;
    size_t capacity_;
    size_t pos_ = 0, block_ = 0;
    bool open_ = false;
};

EngineError Refuse(uint32_t track, uint32_t item) {
    ErrParamSetFileIndex(track);
    ErrParamSetItemIndex(item);
    return kErrSubcodeValue;
}

bool IsAudioOrMode1(const TrackTableEntry& entry) { return entry.writeMode <= 1; }

}  // namespace

EngineError PhBuildCueSheet(const TrackTableEntry* table, uint32_t count, int32_t start,
                            uint8_t* out, size_t capacity, size_t* length) {
    CueWriter sheet(out, capacity);
    int64_t address = start;
    for (uint32_t t = 0; t < count; ++t) {
        const TrackTableEntry& entry = table[t];
        if (t == 0 || !entry.itemsGiven) address += entry.postgapSectors + entry.pregapSectors;
        uint8_t control = DrvControlNibble(entry);
        uint8_t isrc[9] = {};
        if (entry.writeMode == 0 && entry.isrc[0]) {
            control |= 0x80;
            PhEncodeIsrc(entry.isrc, isrc);
        }
        // A track the session left without a list is one track-and-index item.
        const uint32_t sectors = static_cast<uint32_t>(PhAtOnceLength(entry)) & 0xFFFFFF;
        const uint32_t defaultList[2] = {0x05000000u | sectors, 0};
        const uint32_t* items = entry.items[0] ? entry.items : defaultList;
        const uint32_t itemCount = entry.items[0] ? kTrackSubcodeItems : 2;
        for (uint32_t i = 0; i < itemCount && items[i]; ++i) {
            const uint32_t flags = items[i] >> 24, sectors = items[i] & 0xFFFFFF;
            bool ok = true;
            if (flags & (kItemTrack | kItemPause)) {
                ok = sheet.Open(control, isrc);
                if (ok && !(flags & kItemPause)) ok = sheet.Address(address);
            }
            if (ok && (flags & kItemIndex)) ok = sheet.Address(address);
            if (!ok) return Refuse(t + 1, i + 1);
            address += sectors;
        }
    }
    if (!sheet.Address(address)) return Refuse(count, 0);  // lead-out
    sheet.Close();
    *length = sheet.Length();
    return kErrOk;
}

uint8_t PhCueSheetTypeFlags(const TrackTableEntry* table, uint32_t count, int32_t model) {
    const TrackTableEntry& first = table[0];
    const TrackTableEntry& last = table[count - 1];
    uint8_t flags = last.sessionAtOnce ? 8 : 0;
    switch (first.sessionFormat) {
        case 2:
            flags |= 1;
            if (model == kPhCdd522)
                flags |= IsAudioOrMode1(last) ? 0x10 : 0x20;
            else if (PhClosesTracks(model))
                flags |= IsAudioOrMode1(last) ? 0x30 : 0x20;
            break;
        case 3: flags |= 4; break;
        case 4: flags |= IsAudioOrMode1(first) ? 2 : 3; break;
        default: break;
    }
    return flags;
}
