// The rows of a report-style list as the project sheet's two lists keep
// them: texts per column, the row's image and its selected and focused
// states. The list windows show these rows and hand the user's selection
// back; the lists' logic works on them alone.
#pragma once

#include <string>
#include <vector>

namespace orv {

// Built-in images of list rows.
enum RowImage : int { kImageNone = -1, kImageFolder = 0, kImageFile = 1, kImageWave = 2, kImageCdTrack = 3 };

struct ListRow {
    std::vector<std::string> text;
    int image = kImageNone;
    std::string title;  // audio rows: column 0 without its number
    bool selected = false;
    bool focused = false;
};

class ListRows {
public:
    explicit ListRows(std::size_t columns) : m_columns(columns) {}

    std::vector<ListRow> rows;

    int Count() const { return static_cast<int>(rows.size()); }
    // The first focused row, or the row count when none has the focus.
    int FocusedRow() const;
    int SelectedCount() const;
    // The first selected row before `limit`, or -1.
    int FirstSelected(int limit) const;
    void ClearStates();
    void SelectAndFocus(int row);
    ListRow& Insert(int at, const std::string& first, int image);
    // Delete: removes every selected row but the end row, calling
    // removeItem with each row's index as it goes, then selects and
    // focuses the row where the last one was.
    template <class F>
    void DeleteSelected(F removeItem) {
        int last = -1;
        for (int row; (row = FirstSelected(Count() - 1)) >= 0; last = row) {
            rows.erase(rows.begin() + row);
            removeItem(static_cast<std::size_t>(row));
        }
        if (last < 0) return;
        ClearStates();
        SelectAndFocus(last < Count() ? last : Count() - 1);
    }
    // Delete All: only the end row is left, selected and focused.
    void KeepEndRow();
    void Swap(int a, int b);

private:
    std::size_t m_columns;
};

}  // namespace orv
