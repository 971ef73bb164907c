/*
 * Holds the wizard's answers and chosen items and turns them into settings and items of the
 * current project. The two lists own their entries, so a pointer from an Add method lasts until
 * that entry is removed or FreeLists runs. ApplyToProject copies from them and leaves them
 * unchanged, while ChooseSpeedByTest reads the data list without its last entry and records in
 * m_bNetworkItems whether a source was slow. The path functions at the end work on the text alone
 * and never touch the disk.
 */
#include "app/wizard/wizard_sheet.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "app/framework/string_table.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/progress_dlg.h"
#include "app/workflow/source_speed_test.h"
#include "app/workflow/ui_services.h"
#include "app/wizard/wizard_audio_page.h"

namespace orv {
namespace {

constexpr unsigned kStrErrorOpening = 139, kStrErrorReading = 140, kStrTooSlow = 356;
constexpr unsigned kStrMultisessionName = 343, kStrAudioName = 336;

// The vector moves only the unique_ptr when it grows or shifts, so the returned pointer survives
// later insertions. With 3 entries, a position of 1 makes the new item the second one, while 3 or
// no position appends it.
template <class T>
T* InsertItem(std::vector<std::unique_ptr<T>>& list, std::optional<std::size_t> before) {
    auto item = std::make_unique<T>();
    T* raw = item.get();
    if (before && *before < list.size()) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(*before), std::move(item));
    } else {
        list.push_back(std::move(item));
    }
    return raw;
}

template <class T>
bool EraseItem(std::vector<std::unique_ptr<T>>& list, std::size_t index) {
    if (index >= list.size()) return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// Replaces only the first %s, and does it by joining strings and not with printf, so a percent
// sign in the path stays literal. A text without the marker comes back unchanged, without the
// path.
std::string WithPath(unsigned id, const std::string& path) {
    const std::string format = LoadString(id);
    const auto at = format.find("%s");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + path + format.substr(at + 2);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    // Without this check the unsigned subtraction below would wrap around for a tail longer than
    // the text.
    if (tail.size() > text.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // toupper accepts only EOF and unsigned char values, so bytes above 127 must not reach it
        // as negative numbers.
        const auto a = static_cast<unsigned char>(text[text.size() - tail.size() + i]);
        const auto b = static_cast<unsigned char>(tail[i]);
        if (std::toupper(a) != std::toupper(b)) return false;
    }
    return true;
}

}  // namespace

COrvWiz::COrvWiz(COrvProApp& app) : m_app(app) {
    // The desktop's names are the files' own names here; they can be used
    // whenever the file system answers for its root.
    struct stat st {};
    m_bShellInfo = stat("/", &st) == 0 ? 1 : 0;
    // Drives are no idea of this platform: the recorder is reached by its
    // SCSI address and holds no mounted file system to leave out.
    m_strRecorderRoot.clear();
}

COrvWiz::~COrvWiz() { FreeLists(); }

CListItem* COrvWiz::AddDataItem(std::optional<std::size_t> before) { return InsertItem(m_dataItems, before); }
bool COrvWiz::RemoveDataItem(std::size_t index) { return EraseItem(m_dataItems, index); }
CAudioItem* COrvWiz::AddAudioItem(std::optional<std::size_t> before) { return InsertItem(m_audioItems, before); }
bool COrvWiz::RemoveAudioItem(std::size_t index) { return EraseItem(m_audioItems, index); }

int COrvWiz::FindDataItem(const std::string& text) const {
    for (std::size_t i = 0; i < m_dataItems.size(); ++i)
        if (m_dataItems[i]->m_strSource == text) return static_cast<int>(i);
    return -1;
}

void COrvWiz::FreeLists() {
    m_dataItems.clear();
    m_audioItems.clear();
}

bool COrvWiz::RecorderTestsWrites() const { return m_app.m_driveCaps.identity.testWrite == 1; }

// Needs a current document. m_bAudioPath picks the branch, and each branch replaces only its own
// list in the project; the other list stays as it was.
void COrvWiz::ApplyToProject() {
    COrvProDoc& doc = m_app.Document()->Project();
    if (m_bAudioPath == 0) {
        doc.m_cdType = kCdTypeMultisession;
        // A recorder that cannot test-write would fail the whole write on
        // the test pass.
        doc.m_bTestBeforeWrite = m_bTestFirst == 1 && RecorderTestsWrites() ? 1 : 0;
        doc.m_nSpeedCode = m_nSpeedCode;
        doc.m_bWriteOnTheFly = m_bOnTheFly;
        m_app.m_strCdTypeName = LoadString(kStrMultisessionName);
        doc.m_strSleeveTitle = m_app.m_strCdTypeName;
        doc.m_dataItems.clear();
        for (const auto& item : m_dataItems) {
            CListItem* copy = doc.AddDataItem();
            // The placeholder passes on its text alone; the copy's other fields keep what
            // AddDataItem gave them.
            if (item->m_strSource == kEmptyList) copy->m_strSource = item->m_strSource;
            else *copy = *item;
        }
        doc.m_bLoadLastTrack = 1;
        doc.m_bLoadSelectedTrack = 0;
    } else {
        doc.m_cdType = kCdTypeAudio;
        // The sense is inverted here: the sheet stores "leave open", the project stores "close".
        doc.m_bCloseSession = m_bLeaveSessionOpen ? 0 : 1;
        doc.m_nSpeedCode = GetSlowestSpeedCode();
        doc.m_bTestBeforeWrite = 0;
        m_app.m_strCdTypeName = LoadString(kStrAudioName);
        doc.m_strSleeveTitle = m_app.m_strCdTypeName;
        doc.m_audioItems.clear();
        for (const auto& item : m_audioItems) {
            CAudioItem* copy = doc.AddAudioItem();
            // The placeholder is known by its path text and becomes a CD-track entry with an empty
            // path and zero numbers.
            if (item->m_strPath == kEmptyList) {
                copy->m_nKind = CAudioItem::kCdTrack;
                copy->m_strPath.clear();
                copy->m_nTrack = 0;
                copy->m_nSectors = 0;
                copy->m_dwDiscId = 0;
            } else {
                *copy = *item;
            }
        }
    }
}

int COrvWiz::ChooseSpeedByTest(CProgressDlg& dialog) {
    if (m_pWindow) m_pWindow->BeginWaitCursor();
    std::vector<std::string> items;
    // Stops before the placeholder in last place. Written as i + 1 < size because size - 1 would
    // wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < m_dataItems.size(); ++i) items.push_back(m_dataItems[i]->m_strSource);
    // A negative count becomes 0 before the cast could make it huge. The multiplication is done in
    // 64 bits, since 1,048,576 sectors of 2048 bytes already exceed a 32-bit int.
    const auto dataBytes = static_cast<std::uint64_t>(std::max(m_app.m_nDataSectors, 0)) * 2048;
    const SourceSpeedResult test = RunSourceSpeedTest(m_app, items, dataBytes, dialog);
    m_bNetworkItems = test.slowSource ? 1 : 0;
    if (m_pWindow) m_pWindow->EndWaitCursor();
    // A test result counts only if the recorder's mask has the matching bit, otherwise code 1 is
    // used. With mask 11 (1 + 2 + 8), result 4 gives code 8, but result 6 gives 1 because 11 & 32
    // is 0.
    const int mask = m_app.m_driveCaps.identity.writeSpeeds;
    switch (test.result) {
    case -2:
    case -1:
        ShowMessage(WithPath(test.result == -2 ? kStrErrorReading : kStrErrorOpening, test.lastPath), {},
                    MsgButtons::Ok, MsgIcon::Stop);
        return -1;
    case 0: ShowMessage(LoadString(kStrTooSlow), {}, MsgButtons::Ok, MsgIcon::Information); return 0;
    case 1: return 1;
    case 2: return mask & 2 ? 2 : 1;
    case 4: return mask & 8 ? 8 : 1;
    case 6: return mask & 32 ? 32 : 1;
    default: return -1;
    }
}

// Tries the bits from low to high, so mask 10 gives 2; when none of the three is set the answer is
// 32.
int COrvWiz::GetSlowestSpeedCode() const {
    const int mask = m_app.m_driveCaps.identity.writeSpeeds;
    for (int code : {1, 2, 8})
        if (mask & code) return code;
    return 32;
}

CProgressDlg* COrvWiz::ShowProgress() {
    // Destroys the old dialog first; assignment alone would build the new one while the old still
    // exists.
    m_pProgress.reset();
    m_pProgress = std::make_unique<CProgressDlg>(kAviWizProgress, LoadString(kStrWizardProgressCaption));
    return m_pProgress.get();
}

void COrvWiz::HideProgress() { m_pProgress.reset(); }

int COrvWiz::OnAddCdTrack(const CAudioItem* item) {
    if (!item) return 0;
    if (m_pAudioPage) m_pAudioPage->AddCdTrack(*item);
    return 1;
}

// --- names -------------------------------------------------------------------

std::string PathExtension(const std::string& path) {
    // A dot before the last slash belongs to a folder: /a.b/c has no extension, /a/b.wav gives
    // .WAV.
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

std::string GetShellDisplayName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return p;
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string GetDisplayNameKeepExt(const std::string& path, bool isFolder) {
    std::string name = GetShellDisplayName(path);
    if (!isFolder) {
        const std::string ext = PathExtension(path);
        if (!ext.empty() && !EndsWithNoCase(name, ext)) name += ext;
    }
    return name;
}

// Empty components are skipped, so /a//b/ becomes /a/b. A path that does not start at the root is
// returned untouched.
std::string MakeLongDisplayPath(const std::string& path, bool isFolder) {
    if (path.empty() || path.front() != '/') return path;
    const std::string ext = isFolder ? std::string() : PathExtension(path);
    std::string out, partial;
    std::size_t at = 1;
    while (at <= path.size()) {
        const auto next = path.find('/', at);
        const std::string component = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!component.empty()) {
            partial += "/" + component;
            out += "/" + GetShellDisplayName(partial);
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
    // The path "/" has no components at all, so the root is put back here.
    if (out.empty()) out = "/";
    if (!ext.empty() && !EndsWithNoCase(out, ext)) out += ext;
    return out;
}

}  // namespace orv
