/*
 * Prepares the values of the audio source dialog and judges the choice the user hands back.
 * OnInitDialog scans the SCSI devices into the application's reader array and builds the lines to
 * show; OnOK depends on both, because a line leads back to its device through the stored index.
 */
#include "app/workflow/write_audio_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/audio_cd_sources.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_strings.h"
#include "engine/include/zor_source.h"

namespace orv {

void CWriteAudioDlg::OnInitDialog() {
    m_cdLines = RequiredCdLines(m_app);
    char text[128];
    std::snprintf(text, sizeof text, kTextAudioMinutes, AudioMinutes(m_app));
    m_strMinutes = text;
    m_strNotice = kTextAudioNotice;
    m_app.m_readers = {};
    // Goes in as the room in the array and comes back as the number found, which is held to 16
    // below.
    std::uint32_t n = 16;
    ZorScanSCSIDevices(m_app.m_hEngine, m_app.m_readers.data(), &n);
    m_app.m_nReaders = int(std::min<std::uint32_t>(n, 16));
    m_readers.clear();
    for (int i = 0; i < m_app.m_nReaders; ++i) {
        const SourceDevice& d = m_app.m_readers[std::size_t(i)];
        if (d.deviceType != kSourceCdRom || d.isSelected) continue;
        char line[96];
        // Vendor and product are fixed-size fields that may lack a NUL, so their lengths are
        // bounded.
        std::snprintf(line, sizeof line, "%.*s %.*s (%u,%u,%u)", int(strnlen(d.vendor, sizeof d.vendor)), d.vendor,
                      int(strnlen(d.product, sizeof d.product)), d.product, d.hostAdapter, d.target, d.lun);
        m_readers.push_back({line, i});
    }
    m_bReaderChoice = !m_readers.empty();
    m_nChosen = -1;
}

bool CWriteAudioDlg::OnOK(int source, int readerLine) {
    if (source == 0) {
        if (m_app.m_driveCaps.identity.audioCaps & kAudioReadsDigital) {
            m_nChosen = -1;
            return true;
        }
        ShowMessage(kTextNoDigitalAudio, {}, MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    if (readerLine < 0 || readerLine >= int(m_readers.size())) return false;
    const int reader = m_readers[std::size_t(readerLine)].index;
    // Each round reads the table of contents afresh, since the user may have changed the disc
    // after the last request.
    for (;;) {
        SourceToc toc{};
        const EngineError e = ZorReadTOCSCSIDevices(m_app.m_hEngine, &m_app.m_readers[std::size_t(reader)], &toc);
        bool askForDisc = false;
        if (e == 0 && toc.readsAudio) {
            m_nChosen = reader;
            return true;
        }
        // Only this error leads to a request for a disc; another one rules out the reader.
        if (e != 0 && ((e >> 16) & 0xFF) == 0x3A) {
            askForDisc = true;
        } else if (e != 0) {
            ShowMessage(kTextNoDigitalAudio, {}, MsgButtons::Ok, MsgIcon::Information);
            return false;
        } else {
            const int n = std::clamp(+toc.tracks, 0, kMaxSessionTracks);
            bool audio = false;
            // If the disc has audio tracks but readsAudio is unset, the reader is refused. Without
            // any audio track the disc is the wrong one, and another is requested.
            for (int i = 0; i < n; ++i) audio |= toc.track[i].mode == ::kTrackAudio;
            if (audio) {
                ShowMessage(kTextNoDigitalAudio, {}, MsgButtons::Ok, MsgIcon::Information);
                return false;
            }
            askForDisc = true;
        }
        if (!askForDisc) return false;
        COrvProDoc& doc = m_app.Document()->Project();
        const CAudioItem* first = nullptr;
        for (std::size_t i = 0; i + 1 < doc.m_audioItems.size() && !first; ++i)
            if (doc.m_audioItems[i]->m_nKind == CAudioItem::kCdTrack) first = doc.m_audioItems[i].get();
        if (!first || AskForSourceDisc(m_app, *first, reader) != 0) return false;
    }
}

}  // namespace orv
