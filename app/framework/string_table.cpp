/*
 * Builds a constant table from the string list, finds texts by number, fills in their arguments
 * and cuts out single parts. The first look-up makes a sorted copy, which LoadString and HasString
 * both search through Find. The formatting and splitting functions work on the text they are given
 * and do not touch the table.
 */
#include "app/framework/string_table.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orv {
namespace {

struct Entry {
    unsigned id;
    std::string_view text;
};

constexpr Entry kEntries[] = {
#define ORV_STRING(id, text) {id, text},
#include "app/res/strings.inc"
#undef ORV_STRING
};

// Sorted once, so a look-up is a binary search.
const std::array<Entry, std::size(kEntries)>& Sorted() {
    // The language runs this initialiser once, even if several threads make the first look-up
    // together.
    static const auto sorted = [] {
        std::array<Entry, std::size(kEntries)> a{};
        std::copy(std::begin(kEntries), std::end(kEntries), a.begin());
        std::sort(a.begin(), a.end(), [](const Entry& x, const Entry& y) { return x.id < y.id; });
        return a;
    }();
    return sorted;
}

const Entry* Find(unsigned id) {
    const auto& a = Sorted();
    auto it = std::lower_bound(a.begin(), a.end(), id,
                               [](const Entry& e, unsigned v) { return e.id < v; });
    // lower_bound stops at the first number not below id, which for an unknown id is a different
    // entry or the end.
    return it != a.end() && it->id == id ? &*it : nullptr;
}

// One pass from left to right: inserted values are not scanned again. The key must not be empty,
// or i would never advance.
std::string Replace(std::string_view text, std::string_view key, std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, key.size(), key) == 0) {
            out += value;
            i += key.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::string LoadString(unsigned id) {
    const Entry* e = Find(id);
    // An unknown number and an empty text look alike here; HasString tells them apart.
    return e ? std::string(e->text) : std::string();
}

bool HasString(unsigned id) { return Find(id) != nullptr; }

std::string FormatString1(std::string_view text, std::string_view arg1) {
    return Replace(text, "%1", arg1);
}

std::string FormatString2(std::string_view text, std::string_view arg1, std::string_view arg2) {
    // %2 first: an argument that itself holds "%2" must not be filled again.
    const std::string once = Replace(text, "%1", "\x01");
    // For "%1 %2" with "%2" and "b", the steps give "\x01 %2", "\x01 b" and "%2 b". A "%1" inside
    // arg2 also survives, since the text's own marks are already replaced.
    std::string out = Replace(once, "%2", arg2);
    return Replace(out, "\x01", arg1);
}

// Parts count from 0: in "New\nOpen" index 1 starts at position 4 and gives "Open", and index 2
// gives an empty text.
std::string ExtractSubString(std::string_view text, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    const std::size_t end = text.find('\n', start);
    return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

}  // namespace orv
