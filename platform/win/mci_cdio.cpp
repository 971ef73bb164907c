// CD audio on a drive the kernel offers (/dev/sr*), through libcdio: its
// table of contents, analog play by MSF, pause and resume, stop, the
// sub-channel position and the tray.
#include <cdio/cdio.h>
// After cdio.h, which defines the types they use.
#include <cdio/audio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/sector.h>
#include <cdio/track.h>

#include <algorithm>
#include <vector>

#include "platform/win/mci.h"
#include "platform/win/system_services.h"

namespace orv::platform {
namespace {

// Play, Seek and every query start with Refresh, so the track table they use belongs to the disc
// now in the drive. Positions are held as sector numbers (LSN) and turned into MSF or TMSF only at
// the edges.
class KernelCdAudio final : public MciCdAudio {
public:
    KernelCdAudio(CdIo_t* cdio, std::string device) : m_cdio(cdio), m_device(std::move(device)) {}
    ~KernelCdAudio() override {
        // The handle can be null here when the drive could not be opened again after an eject.
        if (m_cdio) cdio_destroy(m_cdio);
    }

    std::optional<bool> MediaPresent() override { return Refresh(); }

    std::optional<std::uint32_t> Mode() override {
        // Only SetDoor raises m_doorOpen, so a tray opened by its button reads as not ready.
        if (!Refresh()) return m_doorOpen ? kMciModeOpen : kMciModeNotReady;
        cdio_subchannel_t sub{};
        // A sub-channel that cannot be read counts as stopped, as does any status other than play
        // or pause.
        if (cdio_audio_read_subchannel(m_cdio, &sub) != DRIVER_OP_SUCCESS) return kMciModeStop;
        switch (sub.audio_status) {
        case CDIO_MMC_READ_SUB_ST_PLAY: return kMciModePlay;
        case CDIO_MMC_READ_SUB_ST_PAUSED: return kMciModePause;
        default: break;
        }
        return kMciModeStop;
    }

    std::optional<int> TrackCount() override {
        if (!Refresh()) return std::nullopt;
        return int(m_starts.size());
    }

    std::optional<std::uint32_t> Length(int track) override {
        if (!Refresh()) return std::nullopt;
        // Track -1 asks for the whole disc, counted from the first track's start to the lead-out.
        if (track == -1) {
            if (m_starts.empty()) return Msf(0, 0, 0);
            return MsfOfSectors(std::uint32_t(m_leadOut - m_starts.front()));
        }
        // Tracks are numbered from m_first: on a disc whose first track is 3, track 4 has index 1.
        const int i = track - m_first;
        if (i < 0 || i >= int(m_starts.size())) return std::nullopt;
        // A track ends where the next begins, the last one at the lead-out. With starts 0 and
        // 18000, track 1 has 18000 sectors, four minutes at 75 a second.
        const lsn_t end = i + 1 < int(m_starts.size()) ? m_starts[std::size_t(i) + 1] : m_leadOut;
        return MsfOfSectors(std::uint32_t(std::max(end - m_starts[std::size_t(i)], 0)));
    }

    std::optional<bool> IsAudioTrack(int track) override {
        if (!Refresh()) return std::nullopt;
        // The range is checked before the cast, because track_t is too narrow for any int.
        if (track < m_first || track >= m_first + int(m_starts.size())) return std::nullopt;
        return cdio_get_track_format(m_cdio, track_t(track)) == TRACK_FORMAT_AUDIO;
    }

    std::optional<std::uint32_t> Position() override {
        if (!Refresh()) return std::nullopt;
        cdio_subchannel_t sub{};
        // The drive's position is taken only while it plays or is paused. Otherwise the last
        // recorded one is reported, such as the target of a Seek.
        if (cdio_audio_read_subchannel(m_cdio, &sub) == DRIVER_OP_SUCCESS &&
            (sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY || sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED))
            m_position = cdio_msf_to_lsn(&sub.abs_addr);
        return TmsfOf(m_position);
    }

    bool Play(std::optional<std::uint32_t> from, std::optional<std::uint32_t> to) override {
        if (!Refresh() || m_starts.empty()) return false;
        // Without a start, play begins at the recorded m_position; without an end, it runs to the
        // lead-out.
        const lsn_t start = from ? SectorOf(*from) : m_position;
        const lsn_t end = to ? SectorOf(*to) : m_leadOut;
        // SectorOf gives -1 for a track not on the disc. As start is at least 0 here, an end of -1
        // fails the second test.
        if (start < 0 || end <= start) return false;
        msf_t a, b;
        // MSF addresses count the two seconds before sector 0, so LSN 0 becomes 00:02:00.
        cdio_lsn_to_msf(start, &a);
        cdio_lsn_to_msf(end, &b);
        if (cdio_audio_play_msf(m_cdio, &a, &b) != DRIVER_OP_SUCCESS) return false;
        // Recorded only once the drive has accepted the play, so a refused one leaves the position
        // alone.
        m_position = start;
        return true;
    }

    bool Pause() override { return cdio_audio_pause(m_cdio) == DRIVER_OP_SUCCESS; }
    bool Stop() override { return cdio_audio_stop(m_cdio) == DRIVER_OP_SUCCESS; }

    // Sends no seek to the drive: it stops the play and records the sector from which a Play
    // without a start begins.
    bool Seek(SeekTo where, std::uint32_t tmsf) override {
        if (!Refresh() || m_starts.empty()) return false;
        lsn_t to = m_starts.front();
        if (where == SeekTo::End) to = m_leadOut;
        if (where == SeekTo::Position) to = SectorOf(tmsf);
        // Tested before the stop, so an unknown track disturbs neither the play nor the position.
        if (to < 0) return false;
        cdio_audio_stop(m_cdio);
        m_position = to;
        return true;
    }

    bool SetDoor(bool open) override {
        if (open) {
            // The handle goes with the eject; the drive is opened again.
            if (cdio_eject_media(&m_cdio) != DRIVER_OP_SUCCESS) return false;
            m_doorOpen = true;
            // This may give null; Refresh then tries to open the drive again.
            m_cdio = cdio_open(m_device.c_str(), DRIVER_DEVICE);
        } else {
            driver_id_t driver = DRIVER_DEVICE;
            if (cdio_close_tray(m_device.c_str(), &driver) != DRIVER_OP_SUCCESS) return false;
            m_doorOpen = false;
        }
        // An empty table makes the next Refresh read the disc instead of relying on what it kept.
        m_starts.clear();
        return true;
    }

    std::optional<std::string> MediaIdentity() override {
        if (!Refresh()) return std::nullopt;
        std::vector<std::uint32_t> frames;
        // Adds the 150 frames (two seconds) between LSN and absolute disc addresses: a track at
        // sector 0 counts as frame 150.
        for (lsn_t s : m_starts) frames.push_back(std::uint32_t(s) + 150);
        return std::to_string(CdIdentityFromToc(frames, std::uint32_t(m_leadOut) + 150));
    }

private:
    // The table of contents, read again when the disc may have changed.
    bool Refresh() {
        if (!m_cdio) m_cdio = cdio_open(m_device.c_str(), DRIVER_DEVICE);
        if (!m_cdio) return false;
        // Only an answer of 0 means the same disc; a change or an error leads to a new reading.
        // This early return also keeps m_position.
        if (!m_starts.empty() && cdio_get_media_changed(m_cdio) == 0) return true;
        m_starts.clear();
        const track_t first = cdio_get_first_track_num(m_cdio);
        const track_t count = cdio_get_num_tracks(m_cdio);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return false;
        m_first = first;
        for (int t = first; t < first + std::min<int>(count, 99); ++t) {
            const lsn_t s = cdio_get_track_lsn(m_cdio, track_t(t));
            // One unreadable track discards the whole table, so m_starts is either complete or
            // empty.
            if (s == CDIO_INVALID_LSN) return m_starts.clear(), false;
            m_starts.push_back(s);
        }
        m_leadOut = cdio_get_track_lsn(m_cdio, CDIO_CDROM_LEADOUT_TRACK);
        // A lead-out before the last track would give that track a negative length.
        if (m_leadOut == CDIO_INVALID_LSN || m_leadOut < m_starts.back()) return m_starts.clear(), false;
        m_doorOpen = false;
        // A position from the previous disc means nothing on this one.
        m_position = m_starts.front();
        return true;
    }

    // The time counts from the track's start, not the disc's. With starts 0 and 18000, track 2 at
    // 1:02:10 is 18000 + 4500 + 150 + 10 = 22660. A track not on the disc gives -1.
    lsn_t SectorOf(std::uint32_t tmsf) const {
        const int i = TmsfTrack(tmsf) - m_first;
        if (i < 0 || i >= int(m_starts.size())) return -1;
        return m_starts[std::size_t(i)] + TmsfMinutes(tmsf) * 4500 + TmsfSeconds(tmsf) * 75 + TmsfFrames(tmsf);
    }

    // The reverse of SectorOf: finds the last track starting at or before the sector. A sector
    // before the first track counts as that track's start.
    std::uint32_t TmsfOf(lsn_t sector) const {
        if (m_starts.empty()) return 0;
        std::size_t i = 0;
        while (i + 1 < m_starts.size() && m_starts[i + 1] <= sector) ++i;
        const std::uint32_t msf = MsfOfSectors(std::uint32_t(std::max(sector - m_starts[i], 0)));
        return Tmsf(std::uint32_t(m_first) + std::uint32_t(i), msf & 0xFF, msf >> 8 & 0xFF, msf >> 16 & 0xFF);
    }

    CdIo_t* m_cdio;
    std::string m_device;
    // Start sector of each track, index 0 being track m_first. Empty means that no valid table is
    // held.
    std::vector<lsn_t> m_starts;
    lsn_t m_leadOut = 0;
    int m_first = 1;
    lsn_t m_position = 0;
    bool m_doorOpen = false;
};

}  // namespace

std::unique_ptr<MciCdAudio> OpenKernelCdAudio(const std::string& devicePath) {
    // This level is libcdio's own global, so it holds for all its users in the process.
    cdio_loglevel_default = CDIO_LOG_ERROR;
    CdIo_t* cdio = cdio_open(devicePath.c_str(), DRIVER_DEVICE);
    if (!cdio) return nullptr;
    return std::make_unique<KernelCdAudio>(cdio, devicePath);
}

}  // namespace orv::platform
