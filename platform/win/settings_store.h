// The main program's registry: keys holding named string and 32-bit values,
// kept in one settings file under $XDG_CONFIG_HOME (default ~/.config),
// orvpro/settings.ini.
//
// A key is written as its whole path with the root's name first, e.g.
// "HKEY_CURRENT_USER\Software\Velnor\Orvale Pro 95"; key and value names are
// compared without regard to case, as the registry compares them. The file
// is an INI file, one section per key:
//
//     [HKEY_CURRENT_USER\Software\Velnor\Orvale Pro 95]
//     Position="10,700,20,500"
//     Count=dword:0000002a
//
// Strings are quoted with C-style escapes, so blanks, quotes and line breaks
// survive. Every change is written at once, through a temporary file and a
// rename; every read looks at the file as it is now, so two stores on the
// same file agree. Not thread-safe; the main program calls it from one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// $XDG_CONFIG_HOME/orvpro, or ~/.config/orvpro.
std::filesystem::path SettingsFolder();

// Replaces `file` by `bytes` through a temporary file in the same folder and a
// rename (the folder is created when missing; a symbolic link is followed).
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

class SettingsStore {
public:
    // The program's own settings file.
    SettingsStore();
    explicit SettingsStore(std::filesystem::path file);

    static std::filesystem::path DefaultFile();
    const std::filesystem::path& File() const { return file_; }

    // Opens the key, creating it (and writing the file) when missing.
    bool CreateKey(std::string_view key);
    bool KeyExists(std::string_view key) const;
    // Removes the key with its values and every key below it.
    bool DeleteKey(std::string_view key);
    // Names of the keys directly below `key`.
    std::vector<std::string> SubKeys(std::string_view key) const;

    // nullopt when the key or value is missing or holds the other type.
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
    std::optional<uint32_t> ReadDword(std::string_view key, std::string_view name) const;
    // Creates the key when missing. False for a name the file cannot hold
    // (line breaks, '=', '[' or ';' first, blanks around it) or a failed write.
    bool WriteString(std::string_view key, std::string_view name, std::string_view value);
    bool WriteDword(std::string_view key, std::string_view name, uint32_t value);
    bool DeleteValue(std::string_view key, std::string_view name);

private:
    bool WriteRaw(std::string_view key, std::string_view name, const std::string& raw);
    std::filesystem::path file_;
};

}  // namespace orv
