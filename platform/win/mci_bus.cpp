// CD audio on a drive of the SCSI bus: the engine's source-drive exports
// for the table of contents, its playback exports for play, pause, stop and
// the sub-channel position, and START STOP UNIT through the SCSI interface
// library the engine has loaded for the door (the engine exports no door
// for a source drive).
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/include/zor_source.h"
#include "platform/hblx/hblx32.h"
#include "platform/win/mci.h"
#include "platform/win/system_services.h"

namespace orv::platform {
namespace {

// A play counts as ended this close to its end, as the position a drive
// reports lags what it plays.
constexpr std::uint32_t kEndSlack = 32;

// START STOP UNIT with the load/eject bit, sent through the interface
// library that is already loaded (by the engine); false without one.
bool SendLoadEject(const SourceDevice& d, bool open) {
    void* library = dlopen("libwnhblx32.so", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return false;
    auto send = reinterpret_cast<SendHBLX32CommandFn>(dlsym(library, "SendHBLX32Command"));
    bool ok = false;
    const int event = send ? eventfd(0, EFD_CLOEXEC) : -1;
    if (event >= 0) {
        HblxExecBlock block{};
        block.command = HBLX_CMD_EXEC_SCSI;
        block.hostAdapter = std::uint8_t(d.hostAdapter);
        block.flags = HBLX_FLAG_EVENT;
        block.target = std::uint8_t(d.target);
        block.lun = std::uint8_t(d.lun);
        block.senseLength = 14;
        block.cdbLength = 6;
        block.completion = std::uintptr_t(event);
        block.timeoutSeconds = 30;
        block.cdb[0] = 0x1B;              // START STOP UNIT
        block.cdb[4] = open ? 0x02 : 0x03;  // LoEj, with Start to load
        std::uint32_t status = send(&block);
        if (status == HBLX_PENDING && GetClock().WaitReadable(event, 30000) == 1) {
            std::uint64_t count = 0;
            if (read(event, &count, sizeof count) < 0) count = 0;
        }
        status = __atomic_load_n(&block.status, __ATOMIC_ACQUIRE);
        ok = status == HBLX_COMPLETE && block.targetStatus == HBLX_TARGET_GOOD;
        close(event);
    }
    dlclose(library);
    return ok;
}

class BusCdAudio final : public MciCdAudio {
public:
    BusCdAudio(EngineHandle engine, const SourceDevice& device) : m_engine(engine), m_device(device) {}

    std::optional<bool> MediaPresent() override { return Ready(); }

    std::optional<std::uint32_t> Mode() override {
        if (!Ready()) return m_doorOpen ? kMciModeOpen : kMciModeNotReady;
        if (m_state == State::Playing) Follow();
        switch (m_state) {
        case State::Playing: return kMciModePlay;
        case State::Paused: return kMciModePause;
        case State::Stopped: break;
        }
        return kMciModeStop;
    }

    std::optional<int> TrackCount() override {
        if (!Ready()) return std::nullopt;
        return Tracks();
    }

    std::optional<std::uint32_t> Length(int track) override {
        if (!Ready()) return std::nullopt;
        if (track == -1) {
            if (Tracks() == 0) return Msf(0, 0, 0);
            const TrackEntry& first = m_toc.track[0];
            const TrackEntry& last = m_toc.track[Tracks() - 1];
            return MsfOfSectors(std::uint32_t(last.startSector + last.lengthSectors - first.startSector));
        }
        const TrackEntry* t = Track(track);
        if (!t) return std::nullopt;
        return MsfOfSectors(std::uint32_t(std::max(std::int32_t{t->lengthSectors}, 0)));
    }

    std::optional<bool> IsAudioTrack(int track) override {
        if (!Ready()) return std::nullopt;
        const TrackEntry* t = Track(track);
        if (!t) return std::nullopt;
        return t->mode == kTrackAudio;
    }

    std::optional<std::uint32_t> Position() override {
        if (!Ready()) return std::nullopt;
        if (m_state == State::Playing) Follow();
        return TmsfOf(m_position);
    }

    bool Play(std::optional<std::uint32_t> from, std::optional<std::uint32_t> to) override {
        if (!Ready() || Tracks() == 0) return false;
        if (m_state == State::Playing) Follow();
        const std::int32_t start = from ? SectorOf(*from) : m_position;
        const std::int32_t end = to ? SectorOf(*to) : DiscEnd();
        if (start < 0 || end <= start) return false;
        if (ZorPlayAudio(m_engine, m_device.hostAdapter, m_device.target, m_device.lun, std::uint32_t(start),
                         std::uint32_t(end - start)) != 0)
            return false;
        m_position = start;
        m_playEnd = end;
        m_state = State::Playing;
        return true;
    }

    bool Pause() override {
        if (m_state == State::Playing) Follow();
        if (m_state != State::Playing) return m_state == State::Paused;
        if (ZorPausePlayAudio(m_engine, m_device.hostAdapter, m_device.target, m_device.lun, 1) != 0) return false;
        m_state = State::Paused;
        return true;
    }

    bool Stop() override {
        if (m_state == State::Stopped) return true;
        if (m_state == State::Playing) Follow();
        const bool ok = ZorStopPlayAudio(m_engine, m_device.hostAdapter, m_device.target, m_device.lun) == 0;
        m_state = State::Stopped;
        return ok;
    }

    bool Seek(SeekTo where, std::uint32_t tmsf) override {
        if (!Ready() || Tracks() == 0) return false;
        std::int32_t to = m_toc.track[0].startSector;
        if (where == SeekTo::End) to = DiscEnd();
        if (where == SeekTo::Position) to = SectorOf(tmsf);
        if (to < 0) return false;
        if (m_state != State::Stopped) Stop();
        m_position = to;
        return true;
    }

    bool SetDoor(bool open) override {
        if (open && m_state != State::Stopped) Stop();
        if (!SendLoadEject(m_device, open)) return false;
        m_doorOpen = open;
        m_tocValid = false;
        return true;
    }

    std::optional<std::string> MediaIdentity() override {
        if (!Ready()) return std::nullopt;
        std::vector<std::uint32_t> starts;
        std::uint32_t leadOut = 0;
        for (int i = 0; i < Tracks(); ++i) {
            const TrackEntry& t = m_toc.track[i];
            starts.push_back(std::uint32_t(t.startSector) + 150);
            leadOut = std::uint32_t(t.startSector + t.lengthSectors) + 150;
        }
        return std::to_string(CdIdentityFromToc(starts, leadOut));
    }

private:
    enum class State { Stopped, Playing, Paused };

    // Whether the disc is there with its table of contents known. Once
    // known, the sub-channel tells (a changed or missing disc fails it):
    // reading the table again would move a reader's head off the play.
    bool Ready() {
        m_haveSub = false;
        if (m_tocValid) {
            if (ReadSub()) return true;
            m_tocValid = false;
            m_state = State::Stopped;
        }
        return ReadToc();
    }

    // One sub-channel answer, kept for Follow in the same call.
    bool ReadSub() {
        std::int16_t track = 0, index = 0;
        std::uint8_t absolute[4] = {};
        if (ZorReadSubChannel(m_engine, m_device.hostAdapter, m_device.target, m_device.lun, &track, &index,
                              absolute) != 0)
            return false;
        m_subSector = std::int32_t(std::uint32_t(absolute[0]) | std::uint32_t(absolute[1]) << 8 |
                                   std::uint32_t(absolute[2]) << 16 | std::uint32_t(absolute[3]) << 24);
        m_haveSub = true;
        return true;
    }

    // The table of contents. A failed read leaves the device stopped.
    bool ReadToc() {
        SourceDevice d = m_device;
        SourceToc toc{};
        if (ZorReadTOCSCSIDevices(m_engine, &d, &toc) != 0 || toc.tracks <= 0) {
            m_tocValid = false;
            m_state = State::Stopped;
            return false;
        }
        m_doorOpen = false;  // closed by hand, or a disc was pushed in
        if (!m_tocValid || std::memcmp(&toc.track, &m_toc.track, sizeof toc.track) != 0) {
            m_toc = toc;
            m_tocValid = true;
            m_position = Tracks() ? m_toc.track[0].startSector : 0;
        }
        return true;
    }

    int Tracks() const { return std::clamp(int(m_toc.tracks), 0, kMaxSessionTracks); }

    const TrackEntry* Track(int number) const {
        for (int i = 0; i < Tracks(); ++i)
            if (m_toc.track[i].trackNumber == number) return &m_toc.track[i];
        return nullptr;
    }

    std::int32_t DiscEnd() const {
        const TrackEntry& last = m_toc.track[Tracks() - 1];
        return last.startSector + last.lengthSectors;
    }

    // A TMSF position as a sector; -1 for a track the disc lacks.
    std::int32_t SectorOf(std::uint32_t tmsf) const {
        const TrackEntry* t = Track(TmsfTrack(tmsf));
        if (!t) return -1;
        return t->startSector + TmsfMinutes(tmsf) * 4500 + TmsfSeconds(tmsf) * 75 + TmsfFrames(tmsf);
    }

    std::uint32_t TmsfOf(std::int32_t sector) const {
        const TrackEntry* in = Tracks() ? &m_toc.track[0] : nullptr;
        for (int i = 0; i < Tracks(); ++i)
            if (m_toc.track[i].startSector <= sector) in = &m_toc.track[i];
        if (!in) return 0;
        const std::uint32_t msf = MsfOfSectors(std::uint32_t(std::max(sector - in->startSector, 0)));
        return Tmsf(std::uint32_t(in->trackNumber), msf & 0xFF, msf >> 8 & 0xFF, msf >> 16 & 0xFF);
    }

    // Where the play stands, from the drive's sub-channel.
    void Follow() {
        if (!m_haveSub && !ReadSub()) {
            m_state = State::Stopped;
            return;
        }
        m_haveSub = false;
        const std::int32_t sector = m_subSector;
        if (sector >= 0 && sector < DiscEnd()) m_position = sector;
        if (sector < 0 || std::int64_t(sector) + kEndSlack >= m_playEnd) {
            m_state = State::Stopped;
            m_position = std::clamp(sector, std::int32_t{m_toc.track[0].startSector}, std::max(DiscEnd() - 1, 0));
        }
    }

    EngineHandle m_engine;
    SourceDevice m_device;
    SourceToc m_toc{};
    bool m_tocValid = false;
    bool m_doorOpen = false;
    State m_state = State::Stopped;
    std::int32_t m_position = 0;
    std::int32_t m_playEnd = 0;
    bool m_haveSub = false;
    std::int32_t m_subSector = 0;
};

}  // namespace

std::unique_ptr<MciCdAudio> OpenBusCdAudio(EngineHandle engine, const SourceDevice& device) {
    return std::make_unique<BusCdAudio>(engine, device);
}

}  // namespace orv::platform
