/*
 * Inserts a copy of a track into the project's audio list and shows it in the list control, and
 * tells which CD types carry audio. The control's focused row is read before anything is inserted,
 * and the callbacks run once both the document and the control have been given the track.
 */
#include "app/deck/deck_add_track.h"

namespace orv {

int AddDeckTrackToProject(COrvProDoc& doc, const CAudioItem& item, const std::function<void()>& refreshTotals,
                          const std::function<void(const AudioItemList*)>& setDeckTrackList) {
    AudioListControl* list = doc.GetAudioListCtrl();
    if (!list) return 1;
    CAudioItem* added = doc.AddAudioItem(RowForNewItem(list->GetFocusedRow(), doc.m_audioItems.size()));
    added->m_nKind = item.m_nKind;
    added->m_strPath = item.m_strPath;
    added->m_nTrack = item.m_nTrack;
    added->m_nSectors = item.m_nSectors;
    added->m_dwDiscId = item.m_dwDiscId;
    list->AddCdTrackItem(item.m_strPath, item.m_dwDiscId, item.m_nSectors);
    // Either callback may be empty; calling an empty std::function would throw.
    if (refreshTotals) refreshTotals();
    if (setDeckTrackList) setDeckTrackList(&doc.m_audioItems);
    doc.SetModifiedFlag();
    return 1;
}

bool CdTypeHasAudio(int cdType) { return cdType == 2 || cdType == 4 || cdType == 5 || cdType == 7; }

}  // namespace orv
