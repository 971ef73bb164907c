/*
 * Reads and edits INI files and offers the Windows profile calls on top of that. Parse turns text
 * into a list of lines that keep their original wording beside the parsed name and value, so
 * Serialize gives back untouched lines as they were. Lookups scan that list without regard to
 * ASCII case: FindSection finds a header, and FindKey searches up to the next one. Each profile
 * call resolves the path and loads the file afresh, and a write saves the whole document again.
 */
#include "platform/win/profile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/win/settings_store.h"

namespace orv {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    // A string of blanks alone gives an empty view; past this point the second search must
    // succeed.
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Folds only A to Z, whatever the locale; other bytes must match exactly.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

ProfileDocument ProfileDocument::Parse(std::string_view text) {
    ProfileDocument doc;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // Text that ends in a line feed gives no extra empty line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
            // The first line alone decides which line ending Serialize writes for the whole
            // document.
            if (doc.lines_.empty()) doc.crlf_ = true;
        }

        Line line;
        // The untrimmed text is kept for writing back; only the name and value are trimmed.
        line.text = std::string(raw);
        const std::string_view t = Trim(raw);
        if (t.empty() || t.front() == ';') {
            line.kind = Line::Other;
        } else if (t.front() == '[') {
            // A header without its ']' still opens a section, named by the rest.
            const size_t close = t.find(']');
            line.kind = Line::Section;
            // The second argument is a length: in "[ab]" the bracket is at 3, so 2 characters are
            // taken. Anything after the bracket stays in the text but not in the name.
            line.name = std::string(Trim(t.substr(1, close == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : close - 1)));
        } else {
            const size_t eq = t.find('=');
            line.kind = Line::Key;
            // Only the first '=' divides: "a=b=c" is key "a" with value "b=c". Without one, the
            // whole line is the name.
            line.name = std::string(Trim(t.substr(0, eq)));
            if (eq != std::string_view::npos) line.value = std::string(Trim(t.substr(eq + 1)));
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

ProfileDocument ProfileDocument::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty document, so a write can start a new file.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

std::string ProfileDocument::Serialize() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        // Every line gets an ending, so a file that lacked one on its last line gains it.
        out += crlf_ ? "\r\n" : "\n";
    }
    return out;
}

bool ProfileDocument::Save(const std::filesystem::path& file) const {
    return WriteFileAtomically(file, Serialize());
}

// Where a section occurs twice, the first one is used and the later one is seen only by
// SectionNames.
size_t ProfileDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && ProfileNamesEqual(lines_[i].name, section))
            return i;
    return std::string::npos;
}

// Gives the index just past the section: the next header, or the number of lines.
size_t ProfileDocument::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
    return i;
}

size_t ProfileDocument::FindKey(size_t header, std::string_view key) const {
    // The search starts from a header, so keys above the first section are never found.
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && ProfileNamesEqual(lines_[i].name, key)) return i;
    return std::string::npos;
}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
    const size_t header = FindSection(section);
    // A missing section and a missing key both give nullopt, which lets callers tell them from an
    // empty value.
    if (header == std::string::npos) return std::nullopt;
    const size_t at = FindKey(header, key);
    if (at == std::string::npos) return std::nullopt;
    return lines_[at].value;
}

bool ProfileDocument::HasSection(std::string_view section) const {
    return FindSection(section) != std::string::npos;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : lines_)
        if (line.kind == Line::Section) names.push_back(line.name);
    return names;
}

std::vector<std::string> ProfileDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    const size_t header = FindSection(section);
    if (header == std::string::npos) return names;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key) names.push_back(lines_[i].name);
    return names;
}

void ProfileDocument::AddSection(std::string_view section) {
    // Keeps a repeated call from adding a second header; a new one goes at the end of the
    // document.
    if (HasSection(section)) return;
    Line header;
    header.kind = Line::Section;
    header.name = std::string(section);
    header.text = "[" + header.name + "]";
    lines_.push_back(std::move(header));
}

void ProfileDocument::Set(std::string_view section, std::string_view key,
                          std::string_view value) {
    AddSection(section);
    // Needs no check, because AddSection has made sure that the section exists.
    const size_t header = FindSection(section);
    Line line;
    line.kind = Line::Key;
    line.name = std::string(Trim(key));
    line.value = std::string(Trim(value));
    // The line is written with the value as given, outer blanks included, though Get returns it
    // trimmed until the file is parsed again, when it is trimmed too.
    line.text = line.name + "=" + std::string(value);
    const size_t at = FindKey(header, key);
    if (at != std::string::npos) {
        // Replaces the whole line, so any spacing around the old '=' is lost, but the key keeps
        // its place.
        lines_[at] = std::move(line);
        return;
    }
    // After the section's last key, so that blank lines and comments that
    // separate it from the next section stay where they are.
    size_t insert = header + 1;
    const size_t end = SectionEnd(header);
    // With the header at 3, keys at 4 and 6 and a blank line at 7, the new key goes in at 7 and
    // the blank moves down. A section without keys takes it right below the header.
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key) insert = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
}

bool ProfileDocument::RemoveKey(std::string_view section, std::string_view key) {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    const size_t at = FindKey(header, key);
    if (at == std::string::npos) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool ProfileDocument::RemoveSection(std::string_view section) {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    // Everything up to the next header goes, comments and blank lines included.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    return true;
}

std::filesystem::path ResolveProfilePath(std::string_view fileName) {
    // A name with a slash is used as it stands, without the search by case.
    if (fileName.find('/') != std::string_view::npos) return std::filesystem::path(fileName);
    const std::filesystem::path folder = SettingsFolder();
    std::error_code ec;
    // Given ec, a missing or unreadable folder yields no entries instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (ProfileNamesEqual(entry.path().filename().string(), fileName)) return entry.path();
    }
    // No file matches yet, so this is where a write creates it, spelled as the caller gave it.
    return folder / std::string(fileName);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::string_view fileName,
                                    size_t maxChars) {
    const std::optional<std::string> raw =
        ProfileDocument::Load(ResolveProfilePath(fileName)).Get(section, key);
    std::string value;
    if (raw) {
        value = *raw;
        // One matching pair of quotes is removed. The size test keeps a lone quote, which would
        // otherwise match itself.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
    } else {
        value = std::string(def);
        // The default loses its trailing spaces but keeps any quotes, unlike a value from the
        // file.
        const size_t last = value.find_last_not_of(' ');
        value.resize(last == std::string::npos ? 0 : last + 1);
    }
    // The limit counts bytes of text, with no place set aside for a terminating zero.
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t def,
                             std::string_view fileName) {
    const std::optional<std::string> raw =
        ProfileDocument::Load(ResolveProfilePath(fileName)).Get(section, key);
    // The default serves only for a missing key; a value without leading digits, such as "abc",
    // gives 0.
    if (!raw) return def;
    std::string_view text = *raw;
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Capped at 2147483648 on each step, so a long row of digits cannot overflow. The cap is
        // one above INT32_MAX so that "-2147483648" still comes out exactly.
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) value = -value;
    // Without a minus sign the capped value is one too large, and the clamp brings it to
    // INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool WritePrivateProfileString(std::string_view section, const char* key, const char* value,
                               std::string_view fileName) {
    // Resolved once, so that loading and saving use the same file.
    const std::filesystem::path file = ResolveProfilePath(fileName);
    ProfileDocument doc = ProfileDocument::Load(file);
    // A null key removes the whole section, whatever the value; a null value removes just the key.
    if (key == nullptr)
        doc.RemoveSection(section);
    else if (value == nullptr)
        doc.RemoveKey(section, key);
    else {
        // A line break would end the entry early and make the rest of the
        // text a line of its own: keep only the first line.
        std::string_view text(value);
        doc.Set(section, key, text.substr(0, text.find_first_of("\r\n")));
    }
    // Saved even when there was nothing to remove, so the result tells whether the write worked,
    // not whether anything changed.
    return doc.Save(file);
}

}  // namespace orv
