/*
 * Plays a decoded Wave file by copying its bytes to SDL from a callback, which moves a byte
 * position and signals an eventfd when the data runs out. Open loads the file and then opens a
 * device in its format; Play, Pause and SeekMs steer that device. The position, the ended flag and
 * the eventfd are shared with the audio thread, so Play and SeekMs reset them together under the
 * device lock. Millisecond values are worked out from the byte position, the frame size and the
 * sample rate.
 */
#include "platform/win/mci_wave.h"

#include <SDL2/SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/core/clock.h"
#include "platform/win/mci.h"

namespace orv::platform {

// Lives on the heap at a fixed address, because SDL keeps a pointer to it as the callback's user
// data.
struct MciWaveAudio::State {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 bytes = 0;
    Uint32 frameBytes = 1;
    // Moved by the audio thread; read and set here under the device lock.
    std::atomic<Uint32> position{0};
    // Set by Feed, cleared by Play and SeekMs.
    std::atomic<bool> ended{false};
    bool playing = false;
    int endEvent = -1;

    ~State() {
        // The callback uses the samples and endEvent, so the device closes before they go. This
        // also cleans up when Open gives up halfway.
        if (device) SDL_CloseAudioDevice(device);
        if (samples) SDL_FreeWAV(samples);
        if (endEvent >= 0) close(endEvent);
    }
};

namespace {

// Runs on SDL's audio thread.
void Feed(void* user, Uint8* out, int length) {
    auto* s = static_cast<MciWaveAudio::State*>(user);
    const Uint32 at = s->position.load();
    // The test keeps the unsigned subtraction from wrapping.
    const Uint32 left = at < s->bytes ? s->bytes - at : 0;
    const Uint32 n = std::min<Uint32>(left, Uint32(length));
    std::memcpy(out, s->samples + at, n);
    // Silence depends on the format: unsigned 8-bit sound rests at 128, not 0.
    std::memset(out + n, s->spec.silence, std::size_t(length) - n);
    s->position.store(at + n);
    // The end is noticed on the first buffer that cannot be filled: 8192 bytes in buffers of 4096
    // end on the third call. The exchange signals once, though silence keeps being fed.
    if (n < Uint32(length) && !s->ended.exchange(true)) {
        const std::uint64_t one = 1;
        if (write(s->endEvent, &one, sizeof one) < 0) { /* nothing waits then */ }
    }
}

// With false, any running driver will do, or the one SDL picks. With true, a driver other than the
// dummy is shut down first.
bool AudioUp(bool dummy) {
    if (!dummy && SDL_WasInit(SDL_INIT_AUDIO)) return true;
    if (!dummy && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    if (SDL_WasInit(SDL_INIT_AUDIO)) {
        const char* current = SDL_GetCurrentAudioDriver();
        if (current && std::strcmp(current, "dummy") == 0) return true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Override priority lets this win over a driver named in the environment.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SDL_AudioDeviceID OpenDevice(MciWaveAudio::State& s) {
    SDL_AudioSpec want = s.spec;
    want.callback = Feed;
    want.userdata = &s;
    want.samples = 2048;
    // SDL converts to what the device takes; the callback keeps the file's format.
    for (bool dummy : {false, true}) {
        // The second round also serves when a real driver starts but opens no device.
        if (!AudioUp(dummy)) continue;
        if (SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0)) return id;
    }
    return 0;
}

}  // namespace

std::unique_ptr<MciWaveAudio> MciWaveAudio::Open(const std::string& path) {
    auto s = std::make_unique<State>();
    if (!AudioUp(false) && !AudioUp(true)) return nullptr;
    if (!SDL_LoadWAV(path.c_str(), &s->spec, &s->samples, &s->bytes)) return nullptr;
    // 16-bit stereo gives 16 / 8 * 2 = 4 bytes. At least 1, since it is used as a divisor.
    s->frameBytes = std::max<Uint32>(1, Uint32(SDL_AUDIO_BITSIZE(s->spec.format) / 8) * s->spec.channels);
    // Drops an incomplete last frame: with 4-byte frames, 10 bytes become 8.
    s->bytes -= s->bytes % s->frameBytes;
    s->endEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->endEvent < 0 || s->spec.freq <= 0) return nullptr;
    s->device = OpenDevice(*s);
    if (!s->device) return nullptr;
    return std::unique_ptr<MciWaveAudio>(new MciWaveAudio(std::move(s)));
}

MciWaveAudio::MciWaveAudio(std::unique_ptr<State> state) : m(std::move(state)) {}

MciWaveAudio::~MciWaveAudio() {
    // The device goes first, so that its thread no longer reads the samples.
    if (m && m->device) {
        SDL_CloseAudioDevice(m->device);
        // Zeroed so that State's destructor does not close the device again.
        m->device = 0;
    }
}

bool MciWaveAudio::Play() {
    SDL_LockAudioDevice(m->device);
    if (m->ended.load() || m->position.load() >= m->bytes) {
        m->position.store(0);
        m->ended.store(false);
        std::uint64_t count;
        // Reading empties the eventfd, or the old end would still wake a waiter. It does not block
        // when nothing is there.
        if (read(m->endEvent, &count, sizeof count) < 0) { /* nothing was signalled */ }
    }
    SDL_UnlockAudioDevice(m->device);
    SDL_PauseAudioDevice(m->device, 0);
    m->playing = true;
    return true;
}

bool MciWaveAudio::Pause() {
    SDL_PauseAudioDevice(m->device, 1);
    m->playing = false;
    return true;
}

bool MciWaveAudio::Stop() {
    SDL_PauseAudioDevice(m->device, 1);
    m->playing = false;
    return SeekMs(0);
}

bool MciWaveAudio::SeekMs(std::uint32_t ms) {
    // Going through whole frames keeps the byte offset from splitting one: 1500 ms at 22050 Hz is
    // frame 33075.
    const std::uint64_t frame = std::uint64_t(ms) * std::uint64_t(m->spec.freq) / 1000;
    const std::uint64_t at = std::min<std::uint64_t>(frame * m->frameBytes, m->bytes);
    SDL_LockAudioDevice(m->device);
    m->position.store(Uint32(at));
    m->ended.store(false);
    std::uint64_t count;
    if (read(m->endEvent, &count, sizeof count) < 0) { /* nothing was signalled */ }
    SDL_UnlockAudioDevice(m->device);
    return true;
}

std::uint32_t MciWaveAudio::PositionMs() const {
    const std::uint64_t frames = m->position.load() / m->frameBytes;
    const std::uint64_t rate = std::uint64_t(m->spec.freq);
    // Rounded to nearest, so a seek reads back as asked: 1 ms at 22050 Hz is frame 22, which plain
    // division would report as 0.
    return std::uint32_t((frames * 1000 + rate / 2) / rate);
}

std::uint32_t MciWaveAudio::LengthMs() const {
    const std::uint64_t frames = m->bytes / m->frameBytes;
    return std::uint32_t(frames * 1000 / std::uint64_t(m->spec.freq));
}

std::uint32_t MciWaveAudio::Mode() const {
    // Tested first, because playing stays true after the sound runs out.
    if (m->ended.load()) return kMciModeStop;
    return m->playing ? kMciModePlay : (m->position.load() > 0 ? kMciModePause : kMciModeStop);
}

bool MciWaveAudio::WaitEnded(std::uint32_t ms) {
    if (m->ended.load()) return true;
    GetClock().WaitReadable(m->endEvent, ms);
    // Asked again, since the wait may have ended by timeout.
    return m->ended.load();
}

std::string MciWaveAudio::DriverName() {
    const char* name = SDL_GetCurrentAudioDriver();
    // SDL gives null while no audio driver is running.
    return name ? name : "";
}

}  // namespace orv::platform
