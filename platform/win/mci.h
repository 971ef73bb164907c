// The multimedia devices the CD deck plays through: CD audio on a CD drive
// and waveform audio from a Wave file.
//
// CD audio keeps the original's time formats: a position is TMSF (byte 0
// track, byte 1 minutes, byte 2 seconds, byte 3 frames, 75 frames a
// second) and a length is MSF (byte 0 minutes, byte 1 seconds, byte 2
// frames). Modes are the original's mode numbers, which the deck passes on.
// Two back ends stand behind one interface:
//   - a drive of the SCSI bus (emulated or SG_IO) plays through the engine's
//     audio exports, and reports its position from the drive's sub-channel;
//   - a drive the kernel offers as /dev/sr* plays through libcdio.
// Waveform audio plays through SDL2's audio (mci_wave.h).
//
// An answer of nothing is the original's failed command. Each device is
// used from one thread (the user interface's).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/include/zor_types.h"

struct SourceDevice;

namespace orv::platform {

// Mode numbers.
inline constexpr std::uint32_t kMciModeNotReady = 524;
inline constexpr std::uint32_t kMciModeStop = 525;
inline constexpr std::uint32_t kMciModePlay = 526;
inline constexpr std::uint32_t kMciModeRecord = 527;
inline constexpr std::uint32_t kMciModeSeek = 528;
inline constexpr std::uint32_t kMciModePause = 529;
inline constexpr std::uint32_t kMciModeOpen = 530;

constexpr std::uint32_t Tmsf(std::uint32_t t, std::uint32_t m, std::uint32_t s, std::uint32_t f) {
    return (t & 0xFF) | (m & 0xFF) << 8 | (s & 0xFF) << 16 | (f & 0xFF) << 24;
}
constexpr int TmsfTrack(std::uint32_t p) { return int(p & 0xFF); }
constexpr int TmsfMinutes(std::uint32_t p) { return int(p >> 8 & 0xFF); }
constexpr int TmsfSeconds(std::uint32_t p) { return int(p >> 16 & 0xFF); }
constexpr int TmsfFrames(std::uint32_t p) { return int(p >> 24 & 0xFF); }
constexpr std::uint32_t Msf(std::uint32_t m, std::uint32_t s, std::uint32_t f) {
    return (m & 0xFF) | (s & 0xFF) << 8 | (f & 0xFF) << 16;
}
// A sector count as MSF: minutes n / 4,500, seconds (n mod 4,500) / 75,
// frames n mod 75 (minutes above 255 cut, as the packed form holds a byte).
constexpr std::uint32_t MsfOfSectors(std::uint32_t n) {
    return Msf(n / 4500, n % 4500 / 75, n % 75);
}

enum class SeekTo { Start, Position, End };

// An open CD audio device.
class MciCdAudio {
public:
    virtual ~MciCdAudio() = default;

    // Whether a disc is in the drive.
    virtual std::optional<bool> MediaPresent() = 0;
    virtual std::optional<std::uint32_t> Mode() = 0;
    virtual std::optional<int> TrackCount() = 0;
    // MSF; the whole disc for track -1.
    virtual std::optional<std::uint32_t> Length(int track) = 0;
    virtual std::optional<bool> IsAudioTrack(int track) = 0;
    // TMSF.
    virtual std::optional<std::uint32_t> Position() = 0;
    // TMSF positions; without `from` from the current position, without
    // `to` to the end of the disc. Does not wait for the play to end.
    virtual bool Play(std::optional<std::uint32_t> from, std::optional<std::uint32_t> to) = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    virtual bool Seek(SeekTo where, std::uint32_t tmsf) = 0;
    virtual bool SetDoor(bool open) = 0;
    // The media identity as the decimal text the deck reads back.
    virtual std::optional<std::string> MediaIdentity() = 0;
};

// A drive of the SCSI bus through the engine's exports. The device record
// is the scan's; the engine handle must outlive the device.
std::unique_ptr<MciCdAudio> OpenBusCdAudio(EngineHandle engine, const SourceDevice& device);
// A kernel drive ("/dev/sr0") through libcdio; nothing when it cannot be
// opened.
std::unique_ptr<MciCdAudio> OpenKernelCdAudio(const std::string& devicePath);

}  // namespace orv::platform
