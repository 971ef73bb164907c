// The project document: every setting of one CD project, its data items
// and audio tracks, and the ".orv" project file.
//
// COrvProDoc is the document logic, free of the toolkit; the program's
// document window class wraps it, and one COrvProDoc serves the whole run
// (New and Open refill it). What the document asks of the rest of the
// program (the application's shared state, the project sheet and its two
// lists, the CD deck, message boxes) goes through ProjectDocumentHost and
// the two list interfaces, which the program fills in and tests fake.
//
// Reading a project file never touches the open project until the whole
// file has been read and checked: a truncated or damaged file leaves the
// current project as it was.
//
// Used on the user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/framework/archive.h"
#include "app/shell/list_item.h"
#include "app/shell/project_types.h"

namespace orv {

// Multi-character constants, first character in the top byte.
inline constexpr std::uint32_t kProjectMagic = 0x694F5256;     // 'iORV'
inline constexpr std::uint32_t kProjectVersion1 = 0x50523031;  // 'PR01'
inline constexpr std::uint32_t kProjectVersion2 = 0x50523032;  // 'PR02'

// String-table numbers of the document's messages.
enum ProjectStrings : unsigned {
    kStrNotAProject = 285,     // "The file '%1' is not an ORV Project."
    kStrTooManyTracks = 264,   // "The current project already contains the maximum number of tracks!"
    kStrBadWaveFormat = 235,   // "One or more of the Wave files added has a wrong format."
};

inline constexpr const char* kDefaultTempDirText = "(Default system temp dir.)";

// Where a list of rowCount rows (the end row last) and the document's list
// of the same length put a new item: before the focused row, and before
// the end row when no row has the focus (focusedRow == rowCount).
std::size_t RowForNewItem(int focusedRow, std::size_t rowCount);

// The data list of the project sheet, as far as the document uses it.
class DataListControl {
public:
    virtual ~DataListControl() = default;
    // Index of the focused row, or the row count when none has the focus.
    virtual int GetFocusedRow() = 0;
    // Row showing text in its first column (letter case ignored), or -1.
    virtual int FindRowByName(const std::string& text) = 0;
    // Fills kind, size and (when setDest) destination and adds the row at
    // RowForNewItem of the focused row.
    virtual void AddItem(CListItem& item, bool setDest) = 0;
    virtual void RefreshTotals(bool recount) = 0;
    virtual void SetRedraw(bool on) = 0;
};

// The audio list of the project sheet, as far as the document uses it.
// Rows are added at RowForNewItem of the focused row.
class AudioListControl {
public:
    virtual ~AudioListControl() = default;
    virtual int GetFocusedRow() = 0;
    virtual void AddWaveItem(const std::string& path, std::uint32_t sectors) = 0;
    virtual void AddCdTrackItem(const std::string& path, std::uint32_t discId,
                                std::uint32_t sectors) = 0;
};

class COrvProDoc;
using AudioItemList = std::vector<std::unique_ptr<CAudioItem>>;

class ProjectDocumentHost {
public:
    virtual ~ProjectDocumentHost() = default;

    // The application's shared state.
    // A new project begins: project totals 0, new-document-done mark set,
    // doc becomes the current document.
    virtual void BeginNewProject(COrvProDoc& doc) = 0;
    // Files and folders of the data items are not counted (-1 each).
    virtual void SetDataCountsUnknown() = 0;
    virtual void SetStartAction(int action) = 0;
    virtual bool NoCdTypePrompt() = 0;
    // Runs the CD Type dialog; the chosen type on OK, nothing on Cancel.
    virtual std::optional<int> RunCdTypeDialog() = 0;
    virtual std::string CdTypeName() = 0;
    virtual void SetCdTypeName(const std::string& name) = 0;
    // System, volume set, copyright file, abstract file, bibliographic
    // file, publisher, preparer and application defaults, in this order.
    virtual std::array<std::string, 8> DefaultDescriptorTexts() = 0;

    // Services.
    virtual std::string LoadString(unsigned id) = 0;
    // An information box with string id; arg replaces "%1".
    virtual void ShowInformation(unsigned id, const std::string& arg) = 0;
    // The framework's reports of a project file that could not be opened,
    // read or written.
    virtual void ReportFileError(const std::string& path, bool reading) = 0;
    virtual void ReportArchiveError(const std::string& path, ArchiveError error) = 0;
    // Seconds since 1970; nothing when the system time cannot be read.
    virtual std::optional<std::int64_t> CurrentTime() = 0;
    // The temporary folder to use for a chosen one (settings helpers).
    virtual std::string CheckTempDir(const std::string& folder) = 0;
    virtual bool PathExists(const std::string& path) = 0;
    // Length of a Wave file in CD sectors; 0 when it cannot be used.
    virtual std::uint32_t GetWaveSectors(const std::string& path) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // The view and its project sheet.
    // Makes the first page active and destroys the sheet; false when the
    // view has no sheet.
    virtual bool DestroyProjectSheet() = 0;
    // The lists of the sheet, or null when there is no sheet.
    virtual DataListControl* SheetDataList() = 0;
    virtual AudioListControl* SheetAudioList() = 0;
    virtual void UpdateAllViews() = 0;
    virtual void PaintMainWindow() = 0;

    // The CD deck; null gives it an empty track list.
    virtual void SetDeckTrackList(const AudioItemList* tracks) = 0;
    virtual void UpdateDeckSource() = 0;
};

// Every value member of the document; what a project file restores.
struct ProjectSettings : SleeveSettings {
    std::uint32_t m_dwMagic = kProjectMagic;
    std::uint32_t m_dwVersion = kProjectVersion2;
    int m_cdType = kCdTypeNone;
    std::string m_strReserved;
    int m_bTestBeforeWrite = 1;
    int m_nSpeedCode = 2;
    int m_bWriteOnTheFly = 1;
    int m_bIsoImageOnly = 0;
    int m_nFileNameMode = kFileNamesJoliet;
    int m_bElTorito = 0;
    int m_nTrackFormat = kTrackMode1;
    int m_bLoadContentsPage = 1;
    int m_bLoadLastTrack = 0;
    int m_bLoadSelectedTrack = 0;
    int m_nLoadTrack = 0;
    int m_nOverwriteMode = kOverwriteNewer;
    int m_bCloseSession = 1;
    int m_bCloseDisc = 0;
    int m_bDiscAtOnce = 0;
    std::string m_strExcludeList;
    std::string m_strElToritoFile;
    std::string m_strTempDirSetting = kDefaultTempDirText;
    std::string m_strTempDir = kDefaultTempDirText;
    std::string m_strImageFile;
    std::string m_strIsoFile;
    int m_nCountdown = -1;
    int m_nFailedSpeed = 0;  // speed test results, not stored
    int m_nProposedSpeed = 0;
    int m_nProposedSpeedCode = 0;
    std::string m_strVolumeId;
    std::string m_strSystemId;
    std::string m_strVolumeSetId;
    std::string m_strCopyrightFile;
    std::string m_strAbstractFile;
    std::string m_strBiblioFile;
    std::string m_strPublisherId;
    std::string m_strPreparerId;
    std::string m_strApplicationId;
    // Seconds since 1970, unsigned so that dates after 2038 stay dates.
    std::uint32_t m_tCreation = 0;
    std::uint32_t m_tModification = 0;
    std::uint32_t m_tExpiration = 0;
    std::uint32_t m_tEffective = 0;
    SleeveLayout m_sleeveLayout = kSleeveStyles[0];  // not stored

    bool operator==(const ProjectSettings&) const = default;
};

enum class ProjectLoadResult {
    Loaded,
    NotAProject,  // wrong magic or version
    Damaged,      // an archive fault; see the reader's error
};

class COrvProDoc : public ProjectSettings {
public:
    explicit COrvProDoc(ProjectDocumentHost& host) : m_host(host) {}
    COrvProDoc(const COrvProDoc&) = delete;
    COrvProDoc& operator=(const COrvProDoc&) = delete;

    std::vector<std::unique_ptr<CListItem>> m_dataItems;  // last: the trailing entry
    AudioItemList m_audioItems;                            // last: the trailing entry

    // The framework's steps.
    bool OnNewDocument();
    bool OnOpenDocument(const std::string& path);
    bool OnSaveDocument(const std::string& path);
    void DeleteContents();
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // The project file. Store always writes the version-2 layout. Load
    // replaces the document's contents only when the whole file was read;
    // a version-1 file keeps the sleeve settings in memory.
    std::vector<std::uint8_t> Store() const;
    ProjectLoadResult Load(std::span<const std::uint8_t> bytes, ArchiveError* error = nullptr,
                           std::size_t* errorOffset = nullptr);

    // Items. "before" is an index; none, or past the end, adds at the tail.
    CListItem* AddDataItem(std::optional<std::size_t> before = std::nullopt);
    CAudioItem* AddAudioItem(std::optional<std::size_t> before = std::nullopt);
    // False, and nothing changes, when an index is out of range.
    bool SwapDataItems(std::size_t i, std::size_t j);
    bool RemoveDataItem(std::size_t index);
    void RemoveAllDataItems();
    bool SwapAudioItems(std::size_t i, std::size_t j);
    bool RemoveAudioItem(std::size_t index);
    void RemoveAllAudioItems();
    std::size_t GetDataItemCount() const { return m_dataItems.size(); }
    std::size_t GetAudioItemCount() const { return m_audioItems.size(); }

    // The sheet's lists, when the CD type has them.
    DataListControl* GetDataListCtrl();
    AudioListControl* GetAudioListCtrl();

    void AddDroppedDataFiles(const std::vector<std::string>& paths);
    void AddDroppedAudioFiles(const std::vector<std::string>& paths);

    // False, and nothing changes, for a style outside 0-3.
    bool ResetSleeve(int style);

private:
    void RemoveProjectSheet();

    ProjectDocumentHost& m_host;
    bool m_bModified = false;
};

// "%02d%02d%02d_%02d%02d" of the local time: year (from 2000 on minus
// 100), month, day, hour, minute.
std::string MakeVolumeId(std::int64_t secondsSince1970);

}  // namespace orv
