// Waveform audio: a Wave file played through SDL2's audio, with pause,
// seek and a position in milliseconds.
//
// The file is decoded whole when it is opened (SDL reads PCM of 8 to 32
// bits, float, ADPCM and the G.711 forms) and played on an audio device of
// the file's own format. SDL picks the sound system; where there is none,
// or it cannot open a device, its "dummy" driver plays silently at the
// same pace, so that the deck's positions still move. The environment's
// SDL_AUDIODRIVER chooses a driver (tests use "disk", which writes what is
// played to SDL_DISKAUDIOFILE).
// Open, control and ask from one thread; SDL's audio thread only reads the
// samples and moves the position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orv::platform {

class MciWaveAudio {
public:
    // Nothing when the file is not a Wave file SDL can decode or no audio
    // device (not even the dummy one) opens.
    static std::unique_ptr<MciWaveAudio> Open(const std::string& path);
    ~MciWaveAudio();
    MciWaveAudio(const MciWaveAudio&) = delete;
    MciWaveAudio& operator=(const MciWaveAudio&) = delete;

    // From the current position to the end; a play that has ended starts
    // again from the beginning.
    bool Play();
    bool Pause();
    // Stops and goes back to the start.
    bool Stop();
    // Cut to the file's length.
    bool SeekMs(std::uint32_t ms);
    std::uint32_t PositionMs() const;
    std::uint32_t LengthMs() const;
    // kMciModePlay, kMciModePause or kMciModeStop (also once a play ended).
    std::uint32_t Mode() const;

    // Waits, on the installed clock, until a play has reached the end of
    // the file or `ms` pass; whether it ended.
    bool WaitEnded(std::uint32_t ms);

    // The name of the SDL audio driver in use.
    static std::string DriverName();

    struct State;

private:
    explicit MciWaveAudio(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace orv::platform
