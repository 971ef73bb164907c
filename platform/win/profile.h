// Private-profile (INI) files: "CDPLAYER.INI", El Torito parameter files.
//
// Files are read and written with the rules the program's users and its
// stored files rely on: section and key names compared without regard to
// case, values trimmed of blanks, one pair of matching quotes around a value
// taken off, the default given back when a section or key is missing, and
// every other line of the file (comments, unknown keys) kept on a write.
// Writes go to a temporary file that then replaces the original, so a
// crash never leaves half a file.
//
// A bare file name (no '/') lives in the program's settings folder
// ($XDG_CONFIG_HOME/orvpro, default ~/.config/orvpro) and is found there in
// any case of its letters, as the original found such files in its system
// folder. Not thread-safe; the main program calls it from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The parsed lines of one INI file. Raw values: no trimming of quotes.
class ProfileDocument {
public:
    // A missing or unreadable file gives an empty document.
    static ProfileDocument Load(const std::filesystem::path& file);
    static ProfileDocument Parse(std::string_view text);

    std::string Serialize() const;
    // Writes through a temporary file in the same folder and a rename; the
    // folder is created when missing.
    bool Save(const std::filesystem::path& file) const;

    // The text after '=' of the first matching key of the first matching
    // section, blanks around it removed; nullopt when either is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // Names in file order, as written in the file.
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Replaces the key's value in place, or appends the key at the end of its
    // section, or appends the section at the end of the file.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void AddSection(std::string_view section);
    bool RemoveKey(std::string_view section, std::string_view key);
    bool RemoveSection(std::string_view section);

private:
    struct Line {
        std::string text;     // the line as stored
        std::string name;     // section or key name, trimmed
        std::string value;    // key value, trimmed
        enum Kind { Other, Section, Key } kind = Other;
    };
    // Index of the section's header line, or npos; index one past its last line.
    size_t FindSection(std::string_view section) const;
    size_t SectionEnd(size_t header) const;
    size_t FindKey(size_t header, std::string_view key) const;

    std::vector<Line> lines_;
    bool crlf_ = false;  // written back with the line ends it was read with
};

// Where a profile file name leads: a bare name resolves into the settings
// folder (an existing file there matched without regard to case).
std::filesystem::path ResolveProfilePath(std::string_view fileName);

// Names compared as the profile rules compare them (ASCII case folded).
bool ProfileNamesEqual(std::string_view a, std::string_view b);

// The value, trimmed and without one pair of matching quotes; `def` with its
// trailing blanks removed when the section or key is missing. At most
// `maxChars` bytes are given back, as the original's buffer (its size less
// the terminating zero) allowed.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::string_view fileName,
                                    size_t maxChars = static_cast<size_t>(-1));

// The value's leading decimal number (sign allowed); 0 when it does not
// start with one; `def` when missing. Out-of-range values saturate.
int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t def,
                             std::string_view fileName);

// Sets the key; a null value removes the key, a null key the whole section.
// False when the file cannot be written.
bool WritePrivateProfileString(std::string_view section, const char* key, const char* value,
                               std::string_view fileName);

}  // namespace orv
