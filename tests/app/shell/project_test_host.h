// A recording stand-in for everything the project document asks of the
// program, and scripted stand-ins for the sheet's two lists.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/project_document.h"

namespace orv::test {

// Replaces the sheet's two lists and the program around a project document, so that tests can
// drive a document without windows. FakeHost owns both fake lists and hands out pointers to them,
// so the document and the test work on the same rows. A test sets the scripted answers and the
// focus first, runs the document, then reads the recorded calls, messages and rows. Nothing here
// empties the records, so they add up for as long as one host is used.
class FakeDataList : public DataListControl {
public:
    std::vector<std::string> rows;  // column 0 of each row, the end row last
    int focused = 0;                // row count means none

    int GetFocusedRow() override { return focused; }
    // Compares the whole text, case included; of two equal rows the upper one is found.
    int FindRowByName(const std::string& text) override {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == text) return static_cast<int>(i);
        return -1;
    }
    void AddItem(CListItem& item, bool setDest) override {
        // As the list does: insert before the focus, focus the row after.
        const std::size_t at = RowForNewItem(focused, rows.size());
        // The position may be at most rows.size(), which appends; a larger one would give an
        // invalid iterator.
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), item.m_strSource);
        // An item put in at row 1 leaves the focus on row 2, so the next item lands after it and a
        // run of additions keeps its order.
        focused = static_cast<int>(at) + 1;
        item.m_nKind = CListItem::kFile;
        // The whole source text goes behind the backslash, directories included: "A.TXT" gives
        // "\A.TXT". Without setDest the caller's destination stays as it was.
        if (setDest) item.m_strDest = "\\" + item.m_strSource;
    }
    void RefreshTotals(bool recount) override { refreshed.push_back(recount); }
    void SetRedraw(bool on) override { redraw.push_back(on); }

    // One entry for each call, in call order, so a test can check how often and with which flags
    // the list was asked.
    std::vector<bool> refreshed;
    std::vector<bool> redraw;
};

class FakeAudioList : public AudioListControl {
public:
    int focused = 0;
    std::vector<std::string> rows;

    int GetFocusedRow() override { return focused; }
    // The sector numbers are dropped here and for CD tracks, so a test sees only paths and their
    // order.
    void AddWaveItem(const std::string& path, std::uint32_t) override { Add(path); }
    void AddCdTrackItem(const std::string& path, std::uint32_t, std::uint32_t) override { Add(path); }

private:
    void Add(const std::string& path) {
        const std::size_t at = RowForNewItem(focused, rows.size());
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), path);
        focused = static_cast<int>(at) + 1;
    }
};

class FakeHost : public ProjectDocumentHost {
public:
    // What the test sets up.
    bool noCdTypePrompt = true;
    std::optional<int> cdTypeAnswer;
    std::string cdTypeName = "CD-ROM";
    std::optional<std::int64_t> now = 842018700;  // 1996-09-06 14:05 UTC
    std::set<std::string> existing;
    std::map<std::string, std::uint32_t> waveSectors;
    bool hasSheet = false;
    FakeDataList dataList;
    FakeAudioList audioList;

    // What the document did.
    std::vector<std::string> calls;
    // Kept apart from calls, so the order between a message and an entry in calls is not recorded.
    std::vector<std::pair<unsigned, std::string>> messages;
    std::vector<ArchiveError> archiveErrors;
    int startAction = 0;
    int deckUpdates = 0;
    // Borrowed, like currentDoc: follow these pointers only while the objects behind them are
    // alive.
    const AudioItemList* deckTracks = nullptr;
    COrvProDoc* currentDoc = nullptr;

    void BeginNewProject(COrvProDoc& doc) override {
        currentDoc = &doc;
        calls.push_back("BeginNewProject");
    }
    void SetDataCountsUnknown() override { calls.push_back("SetDataCountsUnknown"); }
    void SetStartAction(int action) override { startAction = action; }
    bool NoCdTypePrompt() override { return noCdTypePrompt; }
    std::optional<int> RunCdTypeDialog() override { return cdTypeAnswer; }
    std::string CdTypeName() override { return cdTypeName; }
    void SetCdTypeName(const std::string& name) override { cdTypeName = name; }
    std::array<std::string, 8> DefaultDescriptorTexts() override {
        return {"SYS", "SET", "COPY", "ABST", "BIB", "PUB", "PREP", "APPL"};
    }
    // The id is part of the text, so 7 gives "string 7" and a test can tell which string was asked
    // for.
    std::string LoadString(unsigned id) override { return "string " + std::to_string(id); }
    void ShowInformation(unsigned id, const std::string& arg) override {
        messages.emplace_back(id, arg);
    }
    void ReportFileError(const std::string&, bool reading) override {
        calls.push_back(reading ? "ReportFileError read" : "ReportFileError write");
    }
    void ReportArchiveError(const std::string&, ArchiveError error) override {
        archiveErrors.push_back(error);
    }
    std::optional<std::int64_t> CurrentTime() override { return now; }
    std::string CheckTempDir(const std::string&) override { return "/tmp/"; }
    bool PathExists(const std::string& path) override { return existing.count(path) != 0; }
    std::uint32_t GetWaveSectors(const std::string& path) override {
        auto it = waveSectors.find(path);
        return it == waveSectors.end() ? 0 : it->second;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool DestroyProjectSheet() override {
        calls.push_back("DestroyProjectSheet");
        // Read before the flag is cleared: with a sheet up, the first call answers true and a
        // second one false.
        const bool had = hasSheet;
        hasSheet = false;
        return had;
    }
    // Answered whether or not hasSheet is set, so the lists can be used without a sheet.
    DataListControl* SheetDataList() override { return &dataList; }
    AudioListControl* SheetAudioList() override { return &audioList; }
    void UpdateAllViews() override {}
    void PaintMainWindow() override {}
    void SetDeckTrackList(const AudioItemList* tracks) override { deckTracks = tracks; }
    void UpdateDeckSource() override { ++deckUpdates; }
};

}  // namespace orv::test
