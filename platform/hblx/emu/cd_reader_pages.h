// A reader's mode parameters (SCSI-2 8.3.3, 13.3.3): the block descriptor
// (density code and block length, which decide what READ(6)/(10) return)
// and the pages kept: read error recovery 0x01, CD audio control 0x0E and
// the model's vendor page. MODE SENSE and MODE SELECT in their 6- and
// 10-byte forms; nothing is savable.
#pragma once

#include <array>
#include <vector>

#include "platform/hblx/emu/cd_reader_models.h"
#include "platform/hblx/emu/device.h"

namespace hblx {

class ReaderPages {
public:
    explicit ReaderPages(const ReaderModel& model);

    EmuResult Sense(const EmuCommand& cmd);   // 0x1A, 0x5A
    EmuResult Select(const EmuCommand& cmd);  // 0x15, 0x55

    uint8_t density() const { return density_; }
    uint32_t blockLength() const { return blockLength_; }

private:
    struct Page {
        uint8_t code;
        std::vector<uint8_t> current, changeable, defaults;  // whole pages, code and length included
    };
    Page* Find(uint8_t code);
    bool Acceptable(const Page& page, std::span<const uint8_t> bytes) const;

    const ReaderModel& model_;
    uint8_t density_ = 0;
    uint32_t blockLength_ = 2048;
    std::vector<Page> pages_;  // ascending by code, as page 0x3F lists them
};

}  // namespace hblx
