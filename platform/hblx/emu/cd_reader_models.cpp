#include "platform/hblx/emu/cd_reader_models.h"

namespace hblx {
namespace {

constexpr ReaderModel kModels[] = {
    // The engine reads its speed index from page 0x31 and audio with 0xD8.
    {"plextor", "PLEXTOR", "CD-ROM PX-4X", "1.04", kAudioReadD8, VendorPage::Speed31, 2, 0xFF},
    {"sony", "SONY", "CD-ROM CDU-561", "1.9a", kAudioReadD8, VendorPage::Speed31, 255, 0xFF},
    // Audio through READ(10) once density 0x82 is set.
    {"toshiba", "TOSHIBA", "CD-ROM XM-3401TA", "3593", 0, VendorPage::Toshiba20, 0, 0, true},
    {"nec", "NEC", "CD-ROM DRIVE:841", "1.0", kAudioReadD4Ten},
    // Speeds 1x, 2x and 4x in page 0x20; no 2,336-byte blocks.
    {"matshita", "MATSHITA", "CD-ROM CR-504", "1.0k", kAudioReadD4, VendorPage::Speed20, 4, 0x07, false, false},
    // Set up as any other drive, trying READ CD first.
    {"chinon", "CHINON", "CD-ROM CDS-535", "Q14", kAudioReadCd},
    // A plain MMC reader: set up as any other drive, audio through READ CD.
    {"generic", "ORVEMU", "CD-ROM READER", "1.0", kAudioReadCd},
};

}  // namespace

std::span<const ReaderModel> ReaderModels() { return kModels; }

}  // namespace hblx
