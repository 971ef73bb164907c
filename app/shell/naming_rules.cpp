/*
 * Decides whether names fit the chosen CD naming scheme, proposes substitutes, and checks exclude
 * lists, volume texts and folder paths. MakeCompliantName is the centre of the naming part: its
 * result feeds the prompt, the edited answer is written back into it, and the check on each edit
 * runs the same rules again. Exclude entries are stored in upper case by the parser, and the path
 * is raised to upper case before it is compared. Names are handled as UTF-8 bytes, and letter case
 * is changed for ASCII alone.
 */
#include "app/shell/naming_rules.h"

#include <algorithm>
#include <array>

#include "app/workflow/ui_services.h"

namespace orv {
namespace {

constexpr size_t kMaxExcludeEntries = 199;
// The two length limits use different units: Joliet counts UTF-16 units, while the one for Ostrel
// counts UTF-8 bytes.
constexpr size_t kJolietMaxUnits = 64;
constexpr size_t kOstrelMaxBytes = 128;
constexpr size_t kMaxReparentText = 299;

bool IsAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Bytes outside a to z pass unchanged, so UTF-8 sequences survive and the locale has no influence.
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ToUpper);
    return out;
}

// In UTF-8, the bytes after the first of a character have the form 10xxxxxx.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the name part of a CD path starts.
size_t NamePartStart(std::string_view path) {
    // Without a backslash the whole path is the name; with one at the very end the name part is
    // empty.
    const size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Bytes of `name` that fit into `maxUnits` units, each character counted as
// `units(lead byte)`; a cut never splits a character.
template <typename Units>
size_t FitUtf8(std::string_view name, size_t maxUnits, Units units) {
    size_t used = 0;
    size_t i = 0;
    while (i < name.size()) {
        // Takes in the lead byte and the continuation bytes that follow it, so the character is
        // counted and kept as a whole.
        size_t len = 1;
        while (i + len < name.size() && IsContinuationByte(name[i + len])) ++len;
        const size_t cost = units(static_cast<unsigned char>(name[i]), len);
        // With 63 of 64 units used, a character that costs 2 does not fit, and the cut falls in
        // front of it at 63 units.
        if (used + cost > maxUnits) break;
        used += cost;
        i += len;
    }
    return i;
}

// Characters of four UTF-8 bytes start at 0xF0 and lie beyond the 16-bit range, so UTF-16 needs a
// pair of units for them.
size_t Utf16Units(unsigned char lead, size_t) { return lead >= 0xF0 ? 2 : 1; }
size_t Utf8Bytes(unsigned char, size_t len) { return len; }

// Cuts the name part of `sub`, starting at `at`, to what fits; true when it
// fitted already.
template <typename Units>
bool CutToFit(std::string& sub, size_t at, size_t maxUnits, Units units) {
    // The folder part in front of `at` does not count towards the limit and is never cut.
    const size_t fit = FitUtf8(std::string_view(sub).substr(at), maxUnits, units);
    if (at + fit == sub.size()) return true;
    sub.resize(at + fit);
    return false;
}

// Mode 0 rules on the name part of `sub`, which starts at `at`.
bool MendIsoLevel1(std::string& sub, size_t at, std::string_view name) {
    // Reads from `name` and writes to `sub`, so `name` must not be a view into `sub`. Replacements
    // are one byte for one byte, which keeps index i valid in both.
    bool conforms = true;
    bool dotSeen = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Twelve characters is the most that remains: eight, a dot and three. LONGFILENAME.TXT
        // gets a dot in place of its ninth character and is cut to LONGFILE.AME.
        if (i > 11) {
            sub.resize(at + i);
            return false;
        }
        if (IsAsciiAlnum(c) || c == '_' || c == '\\') {
            // A ninth character without a dot before it is overwritten by the dot, not moved
            // behind it, so that character is lost.
            if (i == 8 && !dotSeen) {
                sub[at + i] = '.';
                dotSeen = true;
                conforms = false;
            }
        } else if (c == '.') {
            // The first dot may stand at index 8 at the latest. Later dots become underscores:
            // A.B.C turns into A.B_C.
            if (i <= 8 && !dotSeen) {
                dotSeen = true;
            } else {
                sub[at + i] = '_';
                conforms = false;
            }
        } else {
            // This works byte by byte, so a two-byte character normally leaves two underscores. MY
            // FILE.TXT becomes MY_FILE.TXT.
            sub[at + i] = (i == 8 && !dotSeen) ? '.' : '_';
            conforms = false;
        }
    }
    return conforms;
}

bool AllOf(std::string_view text, bool (*allowed)(char)) {
    return std::all_of(text.begin(), text.end(), allowed);
}

// Upper-case letters only, unlike the name rules above, which let lower case through.
bool IsDChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool IsAChar(char c) {
    return IsDChar(c) || std::string_view(" !\"%&'()*+,-./:;<=>?").find(c) != std::string_view::npos;
}

// Adds the two separators of a file identifier, the dot before the extension and the semicolon
// before the version.
bool IsFileIdChar(char c) { return IsDChar(c) || c == '.' || c == ';'; }

bool IsShortNameChar(char c) {
    return IsAsciiAlnum(c) || std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool IsReservedDeviceName(std::string_view name) {
    // Only the part before the first dot counts, so con.txt is as reserved as CON.
    const std::string base = Upper(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
    // The port names run from 1 to 9; COM0 and COM10 are not reserved here.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

// Starts with both substitutes as full copies, then mends the name part of the one the mode is
// about: the long path for Joliet, the short path for the other two modes. The remaining copy
// comes back as given. A mode outside the three leaves both copies and the initial value of
// `conforms` alone.
CompliantNames MakeCompliantName(std::string_view shortPath, std::string_view longPath,
                                 int mode) {
    CompliantNames result;
    result.shortSubstitute = std::string(shortPath);
    result.longSubstitute = std::string(longPath);
    // Offsets are taken from the inputs and hold for the copies too, as these are identical at
    // this point.
    const size_t shortAt = NamePartStart(shortPath);
    const size_t longAt = NamePartStart(longPath);
    const std::string_view shortName = shortPath.substr(shortAt);

    switch (mode) {
    case kFileNamesIso9660:
        result.conforms = MendIsoLevel1(result.shortSubstitute, shortAt, shortName);
        break;
    case kFileNamesJoliet:
        result.conforms = CutToFit(result.longSubstitute, longAt, kJolietMaxUnits, Utf16Units);
        break;
    case kFileNamesLong:
        result.conforms = CutToFit(result.shortSubstitute, shortAt, kOstrelMaxBytes, Utf8Bytes);
        break;
    default: break;
    }
    return result;
}

// Returns 0 on success, or the number of the first refused line. Entries read before that line
// stay in the list, so a caller must look at the result before it uses the list.
int ParseExcludeList(std::string_view text, ExcludeList& list) {
    list.clear();
    const std::string upper = Upper(text);
    constexpr std::string_view kSkip = " \t\r\n";
    size_t pos = upper.find_first_not_of(kSkip);
    int line = 0;
    // Reading ends without an error once 199 entries are stored; the rest of the text is not
    // examined.
    while (pos != std::string::npos && list.size() < kMaxExcludeEntries) {
        // The last line may lack a line break. The search then gives npos, and the minimum turns
        // that into the end of the text.
        const size_t end = std::min(upper.find_first_of("\r\n", pos), upper.size());
        std::string entry = upper.substr(pos, end - pos);
        // Trailing blanks and slashes go together, so "/tmp/ " is stored as "/TMP". A line of
        // slashes alone shrinks to nothing and is refused below.
        const size_t keep = entry.find_last_not_of(" \t\r\n/");
        entry.resize(keep == std::string::npos ? 0 : keep + 1);
        pos = upper.find_first_not_of(kSkip, end);
        // Blank lines were skipped with the white space and are not counted: if an empty line
        // separates a good entry from a bad one, the result is 2, not 3.
        ++line;

        // An entry is a name pattern without a folder part, or an absolute
        // path. A line that was only a root ("/") would leave an empty entry
        // that ends the list and hides every entry after it: refuse it.
        const bool bad = entry.empty() ||
                         entry.find_first_of("\\:?<>|") != std::string::npos ||
                         (entry.front() != '/' && entry.find('/') != std::string::npos);
        if (bad) return line;
        list.push_back(std::move(entry));
    }
    return 0;
}

// Tests a path against the entries in order and stops at the first hit. An absolute path can match
// an entry as a whole, or through a pattern in the same folder; a bare pattern is compared with
// the last component.
bool IsExcludedPath(const ExcludeList& list, std::string_view path, bool foldersOnly) {
    const std::string p = Upper(path);
    const bool absolute = !p.empty() && p.front() == '/';
    const size_t pSlash = p.rfind('/');
    const std::string_view pName =
        pSlash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(pSlash + 1);
    for (const std::string& stored : list) {
        // An empty entry marks the end of the list, whatever follows it.
        if (stored.empty()) break;
        std::string_view entry = stored;
        if (absolute) {
            std::string_view whole = entry;
            if (whole.size() > 1 && whole.back() == '/') whole.remove_suffix(1);
            if (whole == p) return true;
            const size_t eSlash = entry.rfind('/');
            if (entry.find('*') != std::string_view::npos && eSlash != std::string_view::npos &&
                pSlash != std::string::npos && entry.substr(0, eSlash) == p.substr(0, pSlash) &&
                MatchWildcard(entry.substr(eSlash + 1), pName))
                return true;
        }
        // When only folders are asked about, bare name patterns do not count, and a path that is
        // not absolute can match nothing.
        if (foldersOnly) continue;
        if (MatchWildcard(entry, absolute ? pName : std::string_view(p))) return true;
    }
    return false;
}

// The comparison is exact in case, so both arguments must already be in the same case;
// IsExcludedPath passes both in upper case.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
    // An empty name is no file's name; a lone "*" must not take it.
    if (pattern.empty() || name.empty()) return false;
    size_t p = 0;
    size_t n = 0;
    bool afterStar = false;
    while (p < pattern.size() && n < name.size()) {
        // A run of stars counts as one. The star is only noted here and takes effect with the next
        // pattern character.
        if (pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            afterStar = true;
            continue;
        }
        if (afterStar) {
            const size_t found = name.find(pattern[p], n);
            if (found == std::string_view::npos) return false;
            n = found + 1;
            afterStar = false;
        } else {
            if (pattern[p] != name[n]) return false;
            ++n;
        }
        ++p;
    }
    // The pattern is used up. Left-over name characters are accepted if it ended in a star: AB*
    // takes ABCD, AB does not.
    if (p == pattern.size()) return n == name.size() || pattern.back() == '*';
    // The name ran out first, so what is left of the pattern may be nothing but stars: AB* also
    // takes AB.
    return pattern.find_first_not_of('*', p) == std::string_view::npos;
}

bool IsIsoDChars(std::string_view text) { return AllOf(text, IsDChar); }
bool IsIsoAChars(std::string_view text) { return AllOf(text, IsAChar); }
bool IsIsoFileIdChars(std::string_view text) { return AllOf(text, IsFileIdChar); }

bool CheckVolumeDescriptorChars(const VolumeDescriptorTexts& t, int mode) {
    // The character sets bind in the ISO 9660 mode alone; the other modes accept any text.
    if (mode != kFileNamesIso9660) return true;
    // Three sets apply: the strictest for the two volume identifiers, a wider one for the
    // descriptive texts, and one for the file identifiers. An empty field passes, as it holds no
    // character to refuse.
    const bool fits = IsIsoDChars(t.volumeId) && IsIsoDChars(t.volumeSetId) &&
                      IsIsoAChars(t.systemId) && IsIsoAChars(t.publisherId) &&
                      IsIsoAChars(t.preparerId) && IsIsoAChars(t.applicationId) &&
                      IsIsoFileIdChars(t.copyrightFile) && IsIsoFileIdChars(t.abstractFile) &&
                      IsIsoFileIdChars(t.biblioFile);
    if (!fits)
        ShowMessage("One or more of the fields in the Volume Info tab contains characters that "
                    "are incompatible with the current File Names setting.",
                    "", MsgButtons::Ok, MsgIcon::Information);
    return fits;
}

bool IsValidFolderName(std::string_view name) {
    // The length is counted in bytes, so a name with characters outside ASCII reaches 255 sooner.
    if (name.empty() || name.size() > 255) return false;
    // Refuses "." and ".." along with names made up of nothing but dots and blanks.
    if (name.find_first_not_of(". ") == std::string_view::npos) return false;
    // The cast to unsigned keeps UTF-8 bytes from counting as negative, and so as control
    // characters, where char is signed.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    return !IsReservedDeviceName(name);
}

// Gives a short name in the 8.3 form. A name that already fits comes back in upper case; otherwise
// it is built from up to six characters of the base, "~1" and up to three of the extension. My
// Documents gives MYDOCU~1. The number is always 1, so two long names can get the same result.
std::string SystemShortName(std::string_view name) {
    const std::string upper = Upper(name);
    const size_t dot = upper.rfind('.');
    // A dot in first place starts no extension: .profile is all base and gives PROFIL~1.
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string_view base = std::string_view(upper).substr(0, hasExt ? dot : upper.size());
    const std::string_view ext = hasExt ? std::string_view(upper).substr(dot + 1) : "";
    // A name that ends in a dot has an empty extension and does not count as short, so NAME.
    // becomes NAME~1.
    const bool isShort = !base.empty() && base.size() <= 8 && ext.size() <= 3 &&
                         (!hasExt || !ext.empty()) && AllOf(base, IsShortNameChar) &&
                         AllOf(ext, IsShortNameChar);
    if (isShort) return upper;

    auto clean = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            // Blanks and dots are dropped, while other characters that are not allowed become
            // underscores, one for each byte.
            if (c == ' ' || c == '.') continue;
            out += IsShortNameChar(c) ? c : '_';
        }
        return out;
    };
    std::string shortBase = clean(base).substr(0, 6);
    // A base of nothing but dots and blanks is empty after cleaning, and the name still needs a
    // character before the tilde.
    if (shortBase.empty()) shortBase = "_";
    const std::string shortExt = clean(ext).substr(0, 3);
    return shortBase + "~1" + (shortExt.empty() ? "" : "." + shortExt);
}

bool GetShortDirPath(std::string& path, std::string* shortPath, const ShortNameMapper& mapper) {
    std::string out;
    if (!path.empty()) {
        if (path.front() != '\\') path.insert(0, 1, '\\');
        if (path == "\\") {
            out = "\\";
        } else {
            // One trailing backslash is taken off. A second one leaves an empty last component,
            // which is refused below.
            if (path.back() == '\\') path.pop_back();
            std::string longSoFar;
            size_t start = 1;
            // The comparison includes the size itself, so that an empty component after a final
            // backslash is still visited and refused.
            while (start <= path.size()) {
                const size_t end = std::min(path.find('\\', start), path.size());
                const std::string component = path.substr(start, end - start);
                if (!IsValidFolderName(component)) return false;
                longSoFar += "\\" + component;
                const std::string shortName = SystemShortName(component);
                // A component that is already short needs no mapping. For the others, the mapper
                // gets the long path up to this point and the proposed piece; its result is
                // appended as it is, so it must bring its own backslash.
                if (Upper(component) == shortName)
                    out += "\\" + shortName;
                else
                    out += mapper ? mapper(longSoFar, "\\" + shortName) : "\\" + shortName;
                start = end + 1;
            }
        }
    }
    if (shortPath != nullptr) *shortPath = std::move(out);
    return true;
}

// Accepts empty text and leaves it empty. The limit of 299 bytes applies to the text as entered,
// before a leading backslash is added.
bool CheckReparentText(std::string& text) {
    if (text.size() > kMaxReparentText) return false;
    // Works on a copy because GetShortDirPath may alter its argument before it fails; the caller's
    // text changes on success only.
    std::string normalised = text;
    if (!GetShortDirPath(normalised)) return false;
    text = std::move(normalised);
    return true;
}

CompliantNamingPrompt MakeCompliantNamingPrompt(int mode, std::string_view imageName,
                                                std::string_view longName,
                                                const CompliantNames& names) {
    CompliantNamingPrompt prompt;
    const bool joliet = mode == kFileNamesJoliet;
    // Must pick the same substitute that MakeCompliantName mended for this mode, and that
    // ApplyEditedSubstitute later writes to.
    const std::string& sub = joliet ? names.longSubstitute : names.shortSubstitute;
    prompt.givenName = std::string(joliet ? longName : imageName);
    // The user sees and edits the name alone; the folder part stays behind in `names`.
    prompt.substitute = sub.substr(NamePartStart(sub));
    switch (mode) {
    case kFileNamesIso9660:
        prompt.message = "The filename is not ISO 9660 Level 1 compliant.\nPlease confirm or "
                         "edit the suggested substitute name.";
        break;
    case kFileNamesJoliet:
        prompt.message = "The filename length is not Joliet compliant.\nThe maximum allowed is "
                         "64 characters.\nPlease confirm or edit the suggested substitute name.";
        break;
    case kFileNamesLong:
        prompt.message = "The filename length is not Ostrel compliant.\nThe maximum allowed is "
                         "128 characters.\nPlease confirm or edit the suggested substitute name.";
        break;
    default: break;
    }
    return prompt;
}

void ApplyEditedSubstitute(int mode, std::string_view edited, CompliantNames& names) {
    std::string& sub = mode == kFileNamesJoliet ? names.longSubstitute : names.shortSubstitute;
    // Keeps everything up to and including the last backslash, then adds the edited name:
    // \DIR\OLD.TXT with NEW.TXT gives \DIR\NEW.TXT.
    sub.resize(NamePartStart(sub));
    sub += edited;
}

// Gives the most characters the edit field should take, where 0 stands for no limit. The 12 for
// ISO 9660 is the eight, dot and three that MendIsoLevel1 leaves.
size_t CompliantNamingEditLimit(int mode) {
    switch (mode) {
    case kFileNamesIso9660: return 12;
    case kFileNamesJoliet: return kJolietMaxUnits;
    case kFileNamesLong: return kOstrelMaxBytes;
    default: return 0;
    }
}

bool CompliantNamingAcceptsEdit(int mode, std::string_view text) {
    switch (mode) {
    // A text is accepted when the rules would change nothing in it. The text goes in as the short
    // or the long path, whichever the mode looks at, and the other stays empty.
    case kFileNamesIso9660: return MakeCompliantName(text, {}, mode).conforms;
    case kFileNamesJoliet: return MakeCompliantName({}, text, mode).conforms;
    default: return true;  // mode 3: the edit's own limit holds it
    }
}

}  // namespace orv
