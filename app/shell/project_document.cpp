/*
 * Turns a project into bytes and back, and carries out the document's new, open, save and
 * item-editing steps. Fields are known by position alone, so each write helper and its read helper
 * must go through them in the same order. Load fills staged copies and moves them into the
 * document only when everything has been read, so a damaged file changes nothing. The deck works
 * from a pointer to the audio list and the sheet's controls show one row for each item, so edits
 * have to keep items, rows and deck in step.
 */
#include "app/shell/project_document.h"

#include "app/shell/format_helpers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace orv {

namespace {

// Used when the system time cannot be read.
constexpr std::int64_t kFallbackTime = 315561652;

// Five 32-bit values, eight single bytes, then the face name. ReadFont relies on exactly this
// order and these widths.
void WriteFont(ArchiveWriter& ar, const LogFont& f) {
    ar.PutI32(f.lfHeight);
    ar.PutI32(f.lfWidth);
    ar.PutI32(f.lfEscapement);
    ar.PutI32(f.lfOrientation);
    ar.PutI32(f.lfWeight);
    ar.PutU8(f.lfItalic);
    ar.PutU8(f.lfUnderline);
    ar.PutU8(f.lfStrikeOut);
    ar.PutU8(f.lfCharSet);
    ar.PutU8(f.lfOutPrecision);
    ar.PutU8(f.lfClipPrecision);
    ar.PutU8(f.lfQuality);
    ar.PutU8(f.lfPitchAndFamily);
    ar.PutString(f.lfFaceName);
}

// Each read is its own statement because the order of the calls is the order in the file. An
// overlong face name is read whole and cut afterwards, so the next field still starts at the right
// place.
void ReadFont(ArchiveReader& ar, LogFont& f) {
    f.lfHeight = ar.I32();
    f.lfWidth = ar.I32();
    f.lfEscapement = ar.I32();
    f.lfOrientation = ar.I32();
    f.lfWeight = ar.I32();
    f.lfItalic = ar.U8();
    f.lfUnderline = ar.U8();
    f.lfStrikeOut = ar.U8();
    f.lfCharSet = ar.U8();
    f.lfOutPrecision = ar.U8();
    f.lfClipPrecision = ar.U8();
    f.lfQuality = ar.U8();
    f.lfPitchAndFamily = ar.U8();
    f.lfFaceName = ar.String();
    // The face name has room for 31 characters.
    if (f.lfFaceName.size() > LogFont::kMaxFaceName) f.lfFaceName.resize(LogFont::kMaxFaceName);
}

// Only the low 16 bits are kept, so a value survives the round trip only from 0 to 65535: -1 is
// stored as 65535 and is read back as 65535.
void WriteU16(ArchiveWriter& ar, int value) { ar.PutU16(static_cast<std::uint16_t>(value)); }

// An index read from the file: out-of-range values are a damaged file, not
// a value for later code to look up with.
void CheckIndex(ArchiveReader& ar, bool valid) {
    // This only marks the reader as failed; the caller runs on. Code that would index with the
    // value has to ask Ok first.
    if (!valid) ar.Fail(ArchiveError::BadValue);
}

void WriteSleeve(ArchiveWriter& ar, const SleeveSettings& s) {
    ar.PutString(s.m_strSleeveTitle);
    ar.PutString(s.m_strBackgroundBitmap);
    ar.PutString(s.m_strSleeveBitmap);
    WriteFont(ar, s.m_lfTitle);
    WriteFont(ar, s.m_lfList);
    ar.PutU32(s.m_clrTitle);
    // The sizes are signed but stored as 32 unsigned bits. The cast back in ReadSleeve restores a
    // negative one: -12 is stored as 4294967284 and returns as -12.
    ar.PutU32(static_cast<std::uint32_t>(s.m_nTitleSize));
    ar.PutU32(s.m_clrList);
    ar.PutU32(static_cast<std::uint32_t>(s.m_nListSize));
    WriteU16(ar, s.m_bFoldingLines);
    WriteU16(ar, s.m_bBorders);
    WriteU16(ar, s.m_nSleeveStyle);
    ar.PutString(s.m_strCustomList);
    WriteU16(ar, s.m_bListArtist);
    WriteU16(ar, s.m_bListCdTitle);
    WriteU16(ar, s.m_bListAllTracks);
    WriteU16(ar, s.m_bListCurrent);
    WriteU16(ar, s.m_bCustomList);
    ar.PutString(s.m_strPrevSessions);
    WriteU16(ar, s.m_nBackgroundKind);
    ar.PutU32(s.m_clrBackground);
}

// Mirrors WriteSleeve field by field. Load calls it for version 2 files only.
void ReadSleeve(ArchiveReader& ar, ProjectSettings& s) {
    s.m_strSleeveTitle = ar.String();
    s.m_strBackgroundBitmap = ar.String();
    s.m_strSleeveBitmap = ar.String();
    ReadFont(ar, s.m_lfTitle);
    ReadFont(ar, s.m_lfList);
    s.m_clrTitle = ar.U32();
    s.m_nTitleSize = static_cast<int>(ar.U32());
    s.m_clrList = ar.U32();
    s.m_nListSize = static_cast<int>(ar.U32());
    s.m_bFoldingLines = ar.U16();
    s.m_bBorders = ar.U16();
    s.m_nSleeveStyle = ar.U16();
    CheckIndex(ar, ValidSleeveStyle(s.m_nSleeveStyle));
    s.m_strCustomList = ar.String();
    s.m_bListArtist = ar.U16();
    s.m_bListCdTitle = ar.U16();
    s.m_bListAllTracks = ar.U16();
    s.m_bListCurrent = ar.U16();
    s.m_bCustomList = ar.U16();
    s.m_strPrevSessions = ar.String();
    s.m_nBackgroundKind = ar.U16();
    CheckIndex(ar, ValidBackgroundKind(s.m_nBackgroundKind));
    s.m_clrBackground = ar.U32();
    // The layout is not in the file; it follows from the style. A bad style has only been flagged
    // above, so without this test it would index past the table.
    if (ar.Ok()) s.m_sleeveLayout = kSleeveStyles[static_cast<std::size_t>(s.m_nSleeveStyle)];
}

// Fields 24 to 61: everything between the sleeve block and the item lists.
void WriteProject(ArchiveWriter& ar, const ProjectSettings& s) {
    // Written as a signed 32-bit value, unlike the fields after it, so a negative type survives.
    ar.PutI32(s.m_cdType);
    WriteU16(ar, s.m_bLoadContentsPage);
    ar.PutString(s.m_strReserved);
    // The order within the braces is the file format: fourteen values of 16 bits. Moving a name
    // here without moving it in ReadProject would load values into the wrong settings.
    for (int v : {s.m_bTestBeforeWrite, s.m_nSpeedCode, s.m_bWriteOnTheFly, s.m_bIsoImageOnly,
                  s.m_bCloseSession, s.m_bCloseDisc, s.m_bDiscAtOnce, s.m_nFileNameMode,
                  s.m_bElTorito, s.m_nTrackFormat, s.m_bLoadLastTrack, s.m_bLoadSelectedTrack,
                  s.m_nLoadTrack, s.m_nOverwriteMode})
        WriteU16(ar, v);
    // Two bytes that ReadProject reads and drops. Leaving them out would shift every later field.
    ar.PutU16(0);  // reserved
    for (const std::string* text : {&s.m_strImageFile, &s.m_strIsoFile, &s.m_strExcludeList,
                                    &s.m_strElToritoFile, &s.m_strTempDirSetting, &s.m_strTempDir})
        ar.PutString(*text);
    ar.PutI32(s.m_nCountdown);
    for (const std::string* text :
         {&s.m_strVolumeId, &s.m_strSystemId, &s.m_strVolumeSetId, &s.m_strCopyrightFile,
          &s.m_strAbstractFile, &s.m_strBiblioFile, &s.m_strPublisherId, &s.m_strPreparerId,
          &s.m_strApplicationId})
        ar.PutString(*text);
    for (std::uint32_t t : {s.m_tCreation, s.m_tModification, s.m_tEffective, s.m_tExpiration})
        ar.PutU32(t);
}

void ReadProject(ArchiveReader& ar, ProjectSettings& s) {
    s.m_cdType = ar.I32();
    CheckIndex(ar, ValidCdType(s.m_cdType));
    s.m_bLoadContentsPage = ar.U16();
    s.m_strReserved = ar.String();
    // Pointers to the same fourteen settings in the order WriteProject stores them. The range
    // checks follow once the whole run has been read.
    for (int* v : {&s.m_bTestBeforeWrite, &s.m_nSpeedCode, &s.m_bWriteOnTheFly, &s.m_bIsoImageOnly,
                   &s.m_bCloseSession, &s.m_bCloseDisc, &s.m_bDiscAtOnce, &s.m_nFileNameMode,
                   &s.m_bElTorito, &s.m_nTrackFormat, &s.m_bLoadLastTrack,
                   &s.m_bLoadSelectedTrack, &s.m_nLoadTrack, &s.m_nOverwriteMode})
        *v = ar.U16();
    CheckIndex(ar, ValidFileNameMode(s.m_nFileNameMode));
    CheckIndex(ar, ValidTrackFormat(s.m_nTrackFormat));
    CheckIndex(ar, ValidOverwriteMode(s.m_nOverwriteMode));
    ar.U16();  // reserved
    for (std::string* text : {&s.m_strImageFile, &s.m_strIsoFile, &s.m_strExcludeList,
                              &s.m_strElToritoFile, &s.m_strTempDirSetting, &s.m_strTempDir})
        *text = ar.String();
    s.m_nCountdown = ar.I32();
    CheckIndex(ar, ValidCountdown(s.m_nCountdown));
    for (std::string* text :
         {&s.m_strVolumeId, &s.m_strSystemId, &s.m_strVolumeSetId, &s.m_strCopyrightFile,
          &s.m_strAbstractFile, &s.m_strBiblioFile, &s.m_strPublisherId, &s.m_strPreparerId,
          &s.m_strApplicationId})
        *text = ar.String();
    for (std::uint32_t* t : {&s.m_tCreation, &s.m_tModification, &s.m_tEffective, &s.m_tExpiration})
        *t = ar.U32();
}

// An empty file counts as read. Load then finds no magic number in it and answers Damaged.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes beside the target and renames over it, so that a failed save
// leaves the previous file whole.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary file is in the target's own folder, so the rename stays within one file
    // system: "/a/p" is written as "/a/p.~tmp" first.
    const std::string temp = path + ".~tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, and a full disk may show only then, so the
        // stream is tested after the close and before the rename.
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, which leaves the chance to remove
    // the temporary file.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Without a position, or with one past the end, the item is appended: in a list of three, 1 puts
// it at index 1, while 3 or no value puts it at index 3. The list owns the item; the returned
// pointer stays valid when the list grows, until the item is removed.
template <class T>
T* InsertItem(std::vector<std::unique_ptr<T>>& list, std::optional<std::size_t> before) {
    const std::size_t at = before && *before < list.size() ? *before : list.size();
    return list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<T>())->get();
}

// Exchanges the pointers only, so the items keep their addresses. An index out of range changes
// nothing and gives false.
template <class T>
bool SwapItems(std::vector<std::unique_ptr<T>>& list, std::size_t i, std::size_t j) {
    if (i >= list.size() || j >= list.size()) return false;
    std::swap(list[i], list[j]);
    return true;
}

// Destroys the item, and the ones after it move down by one. An index out of range changes
// nothing.
template <class T>
bool RemoveItem(std::vector<std::unique_ptr<T>>& list, std::size_t index) {
    if (index >= list.size()) return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// Every item but the trailing entry.
template <class T>
void RemoveAllButLast(std::vector<std::unique_ptr<T>>& list) {
    // A list of four keeps its fourth item; a list of one or none stays as it is.
    if (list.size() > 1) list.erase(list.begin(), list.end() - 1);
}

}  // namespace

// Gives the local date and time as YYMMDD_HHMM: 5 March 2024, 14:07 becomes "240305_1407". tm_year
// counts from 1900, so 2024 arrives as 124 and loses 100, while 1998 is 98 already.
std::string MakeVolumeId(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    localtime_r(&t, &local);
    const int year = local.tm_year >= 100 ? local.tm_year - 100 : local.tm_year;
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d_%02d%02d", year, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

// --- the project file ------------------------------------------------------

std::vector<std::uint8_t> COrvProDoc::Store() const {
    ArchiveWriter ar;
    // The constants, not the members: the members may still hold what a
    // refused file carried.
    ar.PutU32(kProjectMagic);
    // A project loaded from a version 1 file is therefore saved as version 2, sleeve block
    // included.
    ar.PutU32(kProjectVersion2);
    WriteSleeve(ar, *this);
    WriteProject(ar, *this);
    WriteObjectList(ar, m_dataItems);
    WriteObjectList(ar, m_audioItems);
    return ar.TakeBytes();
}

ProjectLoadResult COrvProDoc::Load(std::span<const std::uint8_t> bytes, ArchiveError* error,
                                   std::size_t* errorOffset) {
    ArchiveReader ar(bytes);
    // Starting from a copy keeps the current value of whatever the file does not carry, such as
    // the speed test results and, for version 1, the whole sleeve.
    ProjectSettings staged = *this;
    std::vector<std::unique_ptr<CListItem>> dataItems;
    AudioItemList audioItems;

    // Every return goes through here, so the caller gets the reader's error state with each
    // outcome. Both pointers may be null.
    auto result = [&](ProjectLoadResult r) {
        if (error) *error = ar.Error();
        if (errorOffset) *errorOffset = ar.ErrorOffset();
        return r;
    };

    staged.m_dwMagic = ar.U32();
    // Asked before the value is compared, so a file too short for the magic number is Damaged and
    // not NotAProject.
    if (!ar.Ok()) return result(ProjectLoadResult::Damaged);
    if (staged.m_dwMagic != kProjectMagic) return result(ProjectLoadResult::NotAProject);
    staged.m_dwVersion = ar.U32();
    if (!ar.Ok()) return result(ProjectLoadResult::Damaged);
    // Version 1 files have no sleeve block; their project fields follow the version number
    // directly.
    if (staged.m_dwVersion == kProjectVersion2)
        ReadSleeve(ar, staged);
    else if (staged.m_dwVersion != kProjectVersion1)
        return result(ProjectLoadResult::NotAProject);
    // Nothing is tested between these reads. The single test after them covers the fields, the
    // index checks and both lists.
    ReadProject(ar, staged);
    ReadObjectList(ar, ProjectItemClasses(), dataItems);
    ReadObjectList(ar, ProjectItemClasses(), audioItems);
    if (!ar.Ok()) return result(ProjectLoadResult::Damaged);

    // The cast limits the assignment to the settings, so the document's other members are
    // untouched. The lists are replaced in place: a pointer to the list itself stays good, but
    // pointers to its old items do not.
    static_cast<ProjectSettings&>(*this) = std::move(staged);
    m_dataItems = std::move(dataItems);
    m_audioItems = std::move(audioItems);
    return result(ProjectLoadResult::Loaded);
}

// --- the framework's steps -------------------------------------------------

void COrvProDoc::DeleteContents() {
    // Empties both lists completely, without keeping a trailing entry as the RemoveAll methods do.
    m_dataItems.clear();
    m_audioItems.clear();
}

void COrvProDoc::RemoveProjectSheet() {
    // The deck lets go of the track list only when there was a sheet to destroy.
    if (m_host.DestroyProjectSheet()) m_host.SetDeckTrackList(nullptr);
}

bool COrvProDoc::OnNewDocument() {
    DeleteContents();
    m_bModified = false;

    if (m_host.DestroyProjectSheet()) {
        m_host.SetStartAction(-2);
        m_host.SetDeckTrackList(nullptr);
    }
    m_host.BeginNewProject(*this);

    // Every setting back to its default, the speed test results kept.
    ProjectSettings defaults;
    // These three are carried over into the fresh defaults before the defaults overwrite the
    // document.
    defaults.m_nFailedSpeed = m_nFailedSpeed;
    defaults.m_nProposedSpeed = m_nProposedSpeed;
    defaults.m_nProposedSpeedCode = m_nProposedSpeedCode;
    static_cast<ProjectSettings&>(*this) = std::move(defaults);
    // Must follow the reset, because it checks the temporary folder setting that the reset has
    // just put in place.
    m_strTempDir = m_host.CheckTempDir(m_strTempDirSetting);

    const std::int64_t now = m_host.CurrentTime().value_or(kFallbackTime);
    // The project file keeps times in 32 unsigned bits, so the members do too. The expiry is
    // worked out from the full 64-bit time.
    const auto now32 = static_cast<std::uint32_t>(now);
    m_tCreation = m_tModification = m_tEffective = now32;
    m_tExpiration = ExpirationTimeFrom(now);
    m_strVolumeId = MakeVolumeId(now);

    const std::array<std::string, 8> texts = m_host.DefaultDescriptorTexts();
    // The order must match the array from the host, text by text. The volume ID is absent because
    // it was just made from the time.
    std::string* targets[] = {&m_strSystemId,     &m_strVolumeSetId, &m_strCopyrightFile,
                              &m_strAbstractFile, &m_strBiblioFile,  &m_strPublisherId,
                              &m_strPreparerId,   &m_strApplicationId};
    for (std::size_t i = 0; i < texts.size(); ++i) *targets[i] = texts[i];

    // The range test protects the name table lookup below. A cancelled dialog keeps the default
    // type, yet the start action and the deck source are still set; with the prompt turned off,
    // neither is.
    if (!m_host.NoCdTypePrompt()) {
        if (const std::optional<int> chosen = m_host.RunCdTypeDialog();
            chosen && *chosen >= 0 && *chosen < static_cast<int>(kCdTypeNameStrings.size())) {
            m_cdType = *chosen;
            if (m_cdType == kCdTypeMultisession) m_bLoadLastTrack = 1;
            if (m_cdType == kCdTypeAudio) m_nTrackFormat = kTrackAudio;
            if (m_cdType == kCdTypeCdExtra) m_nTrackFormat = kTrackXaMode2;
            m_host.SetCdTypeName(m_host.LoadString(kCdTypeNameStrings[m_cdType]));
        }
        m_host.SetStartAction(-1);
        m_host.UpdateDeckSource();
    }

    // Comes last because the sleeve title is taken from the host's CD type name, which the choice
    // above may have changed.
    ResetSleeve(0);
    return true;
}

// An unreadable or damaged file leaves the open project alone. A file that is not a project gives
// a message and then a new project, and the answer is false there too.
bool COrvProDoc::OnOpenDocument(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        m_host.ReportFileError(path, true);
        return false;
    }
    ArchiveError error = ArchiveError::None;
    switch (Load(bytes, &error)) {
    case ProjectLoadResult::Damaged:
        // The open project stays as it was.
        m_host.ReportArchiveError(path, error);
        return false;
    case ProjectLoadResult::NotAProject:
        m_host.ShowInformation(kStrNotAProject, path);
        OnNewDocument();
        return false;
    case ProjectLoadResult::Loaded: break;
    }
    m_bModified = false;

    // A negative type has no entry in the name table.
    if (m_cdType >= 0) m_host.SetCdTypeName(m_host.LoadString(kCdTypeNameStrings[m_cdType]));
    // Removing the sheet can detach the deck from its list, so the track list has to be handed
    // over after it.
    RemoveProjectSheet();
    m_host.UpdateDeckSource();
    m_host.SetDeckTrackList(&m_audioItems);
    m_host.SetDataCountsUnknown();
    return true;
}

bool COrvProDoc::OnSaveDocument(const std::string& path) {
    // The modified flag is cleared only once the file is in place, so a failed save still counts
    // as unsaved work.
    if (!WriteWholeFile(path, Store())) {
        m_host.ReportFileError(path, false);
        return false;
    }
    m_bModified = false;
    return true;
}

// --- items -----------------------------------------------------------------

std::size_t RowForNewItem(int focusedRow, std::size_t rowCount) {
    // With five rows, focus on row 2 gives 2, and no focus (-1) gives 4, just before the trailing
    // entry. An empty list gives 0.
    if (focusedRow >= 0 && static_cast<std::size_t>(focusedRow) < rowCount)
        return static_cast<std::size_t>(focusedRow);
    return rowCount ? rowCount - 1 : 0;
}

// Neither this nor AddAudioItem sets the modified flag or tells the deck; the caller fills the new
// item and does that itself.
CListItem* COrvProDoc::AddDataItem(std::optional<std::size_t> before) {
    return InsertItem(m_dataItems, before);
}

CAudioItem* COrvProDoc::AddAudioItem(std::optional<std::size_t> before) {
    return InsertItem(m_audioItems, before);
}

// The project counts as modified only when both indexes were valid.
bool COrvProDoc::SwapDataItems(std::size_t i, std::size_t j) {
    if (!SwapItems(m_dataItems, i, j)) return false;
    SetModifiedFlag();
    return true;
}

bool COrvProDoc::RemoveDataItem(std::size_t index) {
    if (!RemoveItem(m_dataItems, index)) return false;
    SetModifiedFlag();
    return true;
}

void COrvProDoc::RemoveAllDataItems() {
    RemoveAllButLast(m_dataItems);
    SetModifiedFlag();
}

bool COrvProDoc::SwapAudioItems(std::size_t i, std::size_t j) {
    if (!SwapItems(m_audioItems, i, j)) return false;
    SetModifiedFlag();
    // The list's address has not changed; the call tells the deck that its contents have. The two
    // removals below do the same.
    m_host.SetDeckTrackList(&m_audioItems);
    return true;
}

bool COrvProDoc::RemoveAudioItem(std::size_t index) {
    if (!RemoveItem(m_audioItems, index)) return false;
    SetModifiedFlag();
    m_host.SetDeckTrackList(&m_audioItems);
    return true;
}

void COrvProDoc::RemoveAllAudioItems() {
    RemoveAllButLast(m_audioItems);
    SetModifiedFlag();
    m_host.SetDeckTrackList(&m_audioItems);
}

// Null for the types listed, so callers have to test the result. The audio counterpart below
// leaves out a different set of types.
DataListControl* COrvProDoc::GetDataListCtrl() {
    switch (m_cdType) {
    case kCdTypeNone:
    case kCdTypeAudio:
    case kCdTypeCopy:
    case kCdTypeMixedFromImage: return nullptr;
    default: return m_host.SheetDataList();
    }
}

AudioListControl* COrvProDoc::GetAudioListCtrl() {
    switch (m_cdType) {
    case kCdTypeNone:
    case kCdTypeMultisession:
    case kCdTypeCdRom:
    case kCdTypeCopy: return nullptr;
    default: return m_host.SheetAudioList();
    }
}

void COrvProDoc::AddDroppedDataFiles(const std::vector<std::string>& paths) {
    DataListControl* list = GetDataListCtrl();
    if (!list) return;
    m_host.BeginWaitCursor();
    // Drawing is off while the rows are added and must be turned on again below. The return for a
    // missing list comes earlier, so it leaves nothing to undo.
    list->SetRedraw(false);
    for (const std::string& path : paths) {
        if (!m_host.PathExists(path)) continue;
        SetModifiedFlag();
        // A path the list already shows gets no second item.
        if (list->FindRowByName(path) >= 0) continue;
        // The item goes where the list puts the row; asking each time keeps
        // rows and items in step whatever the list did with the focus.
        const std::size_t at = RowForNewItem(list->GetFocusedRow(), m_dataItems.size());
        CListItem* item = AddDataItem(at);
        // The source is set before AddItem, which is given the item itself to show.
        item->m_strSource = path;
        list->AddItem(*item, true);
    }
    list->RefreshTotals(false);
    list->SetRedraw(true);
    m_host.UpdateAllViews();
    m_host.EndWaitCursor();
    m_host.PaintMainWindow();
}

void COrvProDoc::AddDroppedAudioFiles(const std::vector<std::string>& paths) {
    AudioListControl* list = GetAudioListCtrl();
    if (!list) return;
    m_host.BeginWaitCursor();
    // An Audio CD holds 99 tracks; the other types begin with a data track.
    const std::size_t maxTracks = m_cdType == kCdTypeAudio ? 99 : 98;
    bool skippedWave = false;
    for (const std::string& path : paths) {
        // The trailing entry is not a track: 100 items are 99 tracks, which fills an Audio CD. The
        // next path then brings the message and ends the loop, so the remaining paths are not
        // tried.
        const std::size_t tracks = m_audioItems.empty() ? 0 : m_audioItems.size() - 1;
        if (tracks >= maxTracks) {
            m_host.ShowInformation(kStrTooManyTracks, {});
            break;
        }
        const std::size_t at = RowForNewItem(list->GetFocusedRow(), m_audioItems.size());
        if (!IsCdaPath(path)) {
            const std::uint32_t sectors = m_host.GetWaveSectors(path);
            // No sectors means the wave cannot be used. It is only noted here, so that several bad
            // files give one message at the end instead of one each.
            if (sectors == 0) {
                skippedWave = true;
                continue;
            }
            CAudioItem* item = AddAudioItem(at);
            item->m_nKind = CAudioItem::kWave;
            item->m_strPath = path;
            item->m_nTrack = -1;
            item->m_nSectors = sectors;
            m_host.SetDeckTrackList(&m_audioItems);
            SetModifiedFlag();
            list->AddWaveItem(path, sectors);
        } else {
            // The item is inserted first because ReadCdaHeader fills it in place. If that fails it
            // is taken out again; the index still fits, since nothing was inserted in between.
            CAudioItem* item = AddAudioItem(at);
            if (ReadCdaHeader(path, *item)) {
                list->AddCdTrackItem(path, item->m_dwDiscId, item->m_nSectors);
                m_host.SetDeckTrackList(&m_audioItems);
                SetModifiedFlag();
            } else {
                RemoveAudioItem(at);
            }
        }
    }
    m_host.UpdateAllViews();
    m_host.EndWaitCursor();
    // Shown after the wait cursor has ended, so the message does not appear under it.
    if (skippedWave) m_host.ShowInformation(kStrBadWaveFormat, {});
}

bool COrvProDoc::ResetSleeve(int style) {
    if (!ValidSleeveStyle(style)) return false;
    // Assigning through this reference resets the sleeve part only; the project's other settings
    // keep their values. An invalid style has already returned false with nothing changed.
    SleeveSettings& s = *this;
    s = SleeveSettings{};
    m_nSleeveStyle = style;
    m_sleeveLayout = kSleeveStyles[static_cast<std::size_t>(style)];
    m_strSleeveTitle = m_host.CdTypeName();
    return true;
}

}  // namespace orv
