// What a reader answers from the medium's table of contents and Q
// sub-channel: READ TOC (0x43) in formats 0 (tracks, LBA or MSF), 1 (the
// last session) and 2 (the full table of contents, with the format also
// taken from the old place in the control byte), and the data of READ
// SUB-CHANNEL (0x42) formats 1-3.
#pragma once

#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/medium.h"

namespace hblx {

EmuResult AnswerReadToc(const EmuCommand& cmd, const Medium& medium);

// SCSI-2 13.2.8 audio status of the sub-channel header.
enum AudioStatus : uint8_t {
    kAudioPlaying = 0x11,
    kAudioPaused = 0x12,
    kAudioCompleted = 0x13,
    kAudioError = 0x14,
    kAudioNoStatus = 0x15,
};
EmuResult AnswerSubChannel(const EmuCommand& cmd, const Medium& medium, int32_t position, uint8_t audioStatus);

}  // namespace hblx
