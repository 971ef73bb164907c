/*
 * Keeps named string and 32-bit values in an INI file, where a section is a key and the text of a
 * value tells its type: quotes for a string, a prefix for a number. A store holds nothing but the
 * file's path: a read loads and parses the file, and a change loads it, edits the ProfileDocument
 * and saves the whole. Names are checked before they are written, so that they cannot be mistaken
 * for other INI syntax. Quote and Unquote are a pair and have to change together, as do WriteDword
 * and ReadDword.
 */
#include "platform/win/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/win/profile.h"

namespace orv {
namespace {

constexpr std::string_view kDwordPrefix = "dword:";

// A ']' would end the section header early and a line break would split it. Blanks at the ends are
// refused because names are trimmed when the file is read, so the key would not be found again.
bool ValidKey(std::string_view key) {
    return !key.empty() && key.find_first_of("]\r\n") == std::string_view::npos &&
           key.front() != ' ' && key.back() != ' ';
}

bool ValidValueName(std::string_view name) {
    // The first '=' ends the name in the file, so a name cannot contain one.
    if (name.find_first_of("=\r\n") != std::string_view::npos) return false;
    if (name.empty()) return true;  // the key's unnamed value
    // A leading '[' would read as a section header and a leading ';' as a comment.
    return name.front() != '[' && name.front() != ';' && name.front() != ' ' &&
           name.back() != ' ' && name.front() != '\t' && name.back() != '\t';
}

std::string Quote(std::string_view value) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not negative and do not fall
    // under the c < 0x20 test; they are stored unchanged.
    for (unsigned char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[5];
                // Two digits each time, as Unquote expects: byte 7 becomes \x07. The five bytes of
                // hex are just enough with the ending zero.
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Without quotes around it the text is not a string value, which is how ReadString turns a dword
// away.
std::optional<std::string> Unquote(std::string_view raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
    raw = raw.substr(1, raw.size() - 2);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash with nothing after it stands for itself.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const char e = raw[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            // Here i is at the 'x', so both digits must lie inside the text. If they do not, the x
            // is kept as a plain letter.
            if (i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
                out += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
                i += 2;
            } else {
                out += e;
            }
            break;
        default: out += e;  // \\ and \" and anything a hand edit left
        }
    }
    return out;
}

// For the key A\B, the section A\B\C is below it, but A\BC and A\B itself are not.
bool StartsWithKeyBelow(std::string_view candidate, std::string_view key) {
    return candidate.size() > key.size() + 1 && candidate[key.size()] == '\\' &&
           ProfileNamesEqual(candidate.substr(0, key.size()), key);
}

}  // namespace

std::filesystem::path SettingsFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative path is passed over here, and the home folder is used instead.
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "orvpro";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && home[0] != 0 ? home : "/") / ".config" /
           "orvpro";
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::path target = file;
    // A rename onto a link would replace the link itself, so the file it points to becomes the
    // target. If that cannot be resolved, the given path is used.
    if (std::filesystem::is_symlink(target, ec)) {
        target = std::filesystem::canonical(target, ec);
        if (ec) target = file;
    }
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);

    // mkstemp creates its file for the owner alone; an existing target's permission bits are
    // carried over, and a new file gets 0644.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

    // The temporary file sits beside the target because rename does not work across file systems.
    std::string temp = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file. fsync and close stand before "&& ok" so that they run even after a failed
    // write and the descriptor is not leaked.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    // On failure the temporary file goes away and the target keeps its old contents.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

SettingsStore::SettingsStore() : file_(DefaultFile()) {}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path SettingsStore::DefaultFile() { return SettingsFolder() / "settings.ini"; }

bool SettingsStore::CreateKey(std::string_view key) {
    if (!ValidKey(key)) return false;
    ProfileDocument doc = ProfileDocument::Load(file_);
    // An existing key is success without a write.
    if (doc.HasSection(key)) return true;
    doc.AddSection(key);
    return doc.Save(file_);
}

bool SettingsStore::KeyExists(std::string_view key) const {
    return ProfileDocument::Load(file_).HasSection(key);
}

bool SettingsStore::DeleteKey(std::string_view key) {
    ProfileDocument doc = ProfileDocument::Load(file_);
    bool found = false;
    // SectionNames returns its own list, so removing sections does not disturb the loop.
    for (const std::string& name : doc.SectionNames()) {
        if (ProfileNamesEqual(name, key) || StartsWithKeyBelow(name, key)) {
            doc.RemoveSection(name);
            found = true;
        }
    }
    // When nothing matched, the file is not written and the result is false.
    return found && doc.Save(file_);
}

std::vector<std::string> SettingsStore::SubKeys(std::string_view key) const {
    std::vector<std::string> names;
    for (const std::string& name : ProfileDocument::Load(file_).SectionNames()) {
        if (!StartsWithKeyBelow(name, key)) continue;
        // Deeper keys name their parent only implicitly; list each child once.
        const std::string child = name.substr(key.size() + 1, name.find('\\', key.size() + 1) -
                                                                  (key.size() + 1));
        bool seen = false;
        for (const std::string& n : names) seen = seen || ProfileNamesEqual(n, child);
        if (!seen) names.push_back(child);
    }
    return names;
}

std::optional<std::string> SettingsStore::ReadString(std::string_view key,
                                                     std::string_view name) const {
    const std::optional<std::string> raw = ProfileDocument::Load(file_).Get(key, name);
    if (!raw) return std::nullopt;
    return Unquote(*raw);
}

std::optional<uint32_t> SettingsStore::ReadDword(std::string_view key,
                                                 std::string_view name) const {
    const std::optional<std::string> raw = ProfileDocument::Load(file_).Get(key, name);
    // Exactly 14 characters are accepted, the prefix and eight digits, so the value fills 32 bits
    // without overflowing: dword:0000002a gives 42.
    if (!raw || raw->size() != kDwordPrefix.size() + 8 ||
        !ProfileNamesEqual(std::string_view(*raw).substr(0, kDwordPrefix.size()), kDwordPrefix))
        return std::nullopt;
    uint32_t value = 0;
    for (char c : raw->substr(kDwordPrefix.size())) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// Both write methods end here. The text must already be quoted or prefixed, since it is stored as
// it comes.
bool SettingsStore::WriteRaw(std::string_view key, std::string_view name,
                             const std::string& raw) {
    if (!ValidKey(key) || !ValidValueName(name)) return false;
    ProfileDocument doc = ProfileDocument::Load(file_);
    doc.Set(key, name, raw);
    return doc.Save(file_);
}

bool SettingsStore::WriteString(std::string_view key, std::string_view name,
                                std::string_view value) {
    return WriteRaw(key, name, Quote(value));
}

bool SettingsStore::WriteDword(std::string_view key, std::string_view name, uint32_t value) {
    char text[16];
    // Padded with zeros to eight digits, the length ReadDword insists on.
    std::snprintf(text, sizeof text, "%08x", value);
    return WriteRaw(key, name, std::string(kDwordPrefix) + text);
}

bool SettingsStore::DeleteValue(std::string_view key, std::string_view name) {
    ProfileDocument doc = ProfileDocument::Load(file_);
    // A missing value gives false and leaves the file unwritten.
    if (!doc.RemoveKey(key, name)) return false;
    return doc.Save(file_);
}

}  // namespace orv
