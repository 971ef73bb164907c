// The data list (CListView) and the Data Track page around it: one row per
// data item of the project in the document's order, then the end row that
// stands for the list's trailing entry; the totals of size, files and
// folders above it.
//
// Sizes and the byte total are 64-bit; the sector count saturates, so a
// project of more than 4 GiB can never pass the space check by wrapping.
// The rows live here; the page window shows them and reports the user's
// selection into them (ListRows).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/pages/list_rows.h"
#include "app/pages/page_controls.h"
#include "app/shell/app_list_commands.h"
#include "app/shell/project_document.h"

namespace orv {

inline constexpr const char* kEndOfList = "(End of List)";
inline constexpr const char* kDropDataHere = "Drag & drop files/folders here.";

class DataListHost {
public:
    virtual ~DataListHost() = default;
    virtual bool PageHasWindow() = 0;
    virtual bool ListVisible() = 0;
    virtual void ShowTotals(const std::string& size, const std::string& files,
                            const std::string& dirs) = 0;
    virtual void RowsChanged() = 0;
    // The Reparenting dialog on the proposal; the typed path on OK.
    virtual std::optional<std::string> RunReparentingDialog(const std::string& proposal) = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

class CListView : public DataListControl, public CommandList {
public:
    enum Column { kName, kSize, kType, kModified, kDestination };

    CListView(COrvProDoc& doc, DataListHost& host) : m_doc(doc), m_host(host) {}

    ListRows m_rows{5};

    // DataListControl
    int GetFocusedRow() override { return m_rows.FocusedRow(); }
    int FindRowByName(const std::string& text) override;
    void AddItem(CListItem& item, bool setDest) override;
    void RefreshTotals(bool recount) override;
    void SetRedraw(bool on) override {
        if (on) m_host.RowsChanged();
    }

    // CommandList
    bool IsVisible() override { return m_host.ListVisible(); }
    int GetItemCount() override { return m_rows.Count(); }
    int GetSelectedCount() override { return m_rows.SelectedCount(); }
    void DeleteSelected() override;
    void DeleteAll() override;
    void SwapRows(int a, int b) override;
    bool Reparent() override { return Reparent(nullptr); }
    void RefreshCdTitles() override {}

    bool Reparent(std::string* result);
    // Fills the list from the document when the page window is made.
    void Populate();

    // The last totals: bytes of the items, and the project's data sectors.
    std::uint64_t m_totalBytes = 0;

private:
    void CountItem(CListItem& item);

    COrvProDoc& m_doc;
    DataListHost& m_host;
};

// Data sectors of 2,048 bytes for a byte total, held at INT32_MAX.
std::int32_t DataSectorsFor(std::uint64_t bytes);

class CDataTrackPage {
public:
    CDataTrackPage(COrvProDoc& doc, DataListHost& host) : m_list(doc, host), m_doc(doc) {}

    void OnCreate();
    void OnSetActive();
    std::span<const HelpEntry> HelpTable() const;

    CListView m_list;

private:
    COrvProDoc& m_doc;
};

}  // namespace orv
