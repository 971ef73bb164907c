/*
 * Edits the row vector behind a list and its selected and focused flags. Positions passed in are
 * checked or clamped before use. The last row is treated as an end row: KeepEndRow keeps it, and
 * the header's DeleteSelected searches only the rows before it through FirstSelected.
 */
#include "app/pages/list_rows.h"

#include <algorithm>
#include <utility>

namespace orv {

int ListRows::FocusedRow() const {
    for (int i = 0; i < Count(); ++i)
        if (rows[static_cast<std::size_t>(i)].focused) return i;
    return Count();
}

int ListRows::SelectedCount() const {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const ListRow& r) { return r.selected; }));
}

int ListRows::FirstSelected(int limit) const {
    for (int i = 0; i < std::min(limit, Count()); ++i)
        if (rows[static_cast<std::size_t>(i)].selected) return i;
    return -1;
}

void ListRows::ClearStates() {
    for (ListRow& r : rows) r.selected = r.focused = false;
}

void ListRows::SelectAndFocus(int row) {
    if (row < 0 || row >= Count()) return;
    rows[static_cast<std::size_t>(row)].selected = rows[static_cast<std::size_t>(row)].focused = true;
}

ListRow& ListRows::Insert(int at, const std::string& first, int image) {
    at = std::clamp(at, 0, Count());
    ListRow row;
    row.text.resize(m_columns);
    // Needs a list of at least one column, since text has m_columns entries.
    row.text[0] = first;
    row.image = image;
    return *rows.insert(rows.begin() + at, std::move(row));
}

void ListRows::KeepEndRow() {
    if (rows.empty()) return;
    rows.erase(rows.begin(), rows.end() - 1);
    ClearStates();
    SelectAndFocus(0);
}

void ListRows::Swap(int a, int b) {
    if (a < 0 || b < 0 || a >= Count() || b >= Count()) return;
    ListRow& ra = rows[static_cast<std::size_t>(a)];
    ListRow& rb = rows[static_cast<std::size_t>(b)];
    // The selected and focused flags stay at their positions; only the contents trade places.
    std::swap(ra.text, rb.text);
    std::swap(ra.image, rb.image);
    std::swap(ra.title, rb.title);
}

}  // namespace orv
