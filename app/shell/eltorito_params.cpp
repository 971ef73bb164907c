/*
 * Reads a boot parameter file key by key into a fixed-size record and gives up at the first value
 * it cannot use. ReadElToritoParamFile clears the record, lets ReadInto walk the file through a
 * ParamReader, and shows the same message whatever the failure was. ParamReader answers nullopt
 * for a value it cannot supply, which ReadInto turns into false. The two counts are read before
 * the numbered sections and entries because they bound the loops and the check of section numbers.
 * After a failure the record may be partly filled, so its contents count only when the result is
 * true.
 */
#include "app/shell/eltorito_params.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "app/shell/format_helpers.h"
#include "app/workflow/ui_services.h"
#include "platform/win/profile.h"

namespace orv {
namespace {

// Each value was read into a 256-byte buffer.
constexpr size_t kValueBuffer = 255;

// Gives 0 to 15 for a digit in either case and -1 for any other character, which is what ends the
// digit loop in ParseHexValue.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Copies at most size - 1 bytes and a terminating zero.
template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
    // A text of 30 characters for a 24-byte field gives 23 bytes and one zero. As n is at most N -
    // 1, the memset writes at least the terminator, and it clears the rest of the field as well.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

// Changes a to z and nothing else, so UTF-8 sequences pass through intact and the result does not
// depend on the locale, as toupper's would.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Gives typed access to one file. It holds nothing but the file name, so the keys can be asked for
// in any order.
class ParamReader {
public:
    explicit ParamReader(std::string_view file) : file_(file) {}

    std::optional<std::string> Text(std::string_view section, std::string_view key) const {
        // With "" as the default, a missing file, section or key looks the same as an empty value,
        // and each ends as nullopt.
        std::string value = GetPrivateProfileString(section, key, "", file_, kValueBuffer);
        if (value.empty()) return std::nullopt;
        return value;
    }
    // Answers nullopt when there is no text, not when the text is no number: "none" has no leading
    // hexadecimal digit and reads as 0.
    std::optional<uint32_t> Hex(std::string_view section, std::string_view key) const {
        const auto text = Text(section, key);
        if (!text) return std::nullopt;
        return ParseHexValue(*text);
    }
    // A count must lie in 1 to what the record has room for. The whole
    // number counts: a 65,538 must not pass as its low 16 bits, 2.
    std::optional<uint16_t> Count(std::string_view section, std::string_view key,
                                  int32_t max) const {
        const auto text = Text(section, key);
        int32_t value = 0;
        // Int stops at the first character that is no digit, so "3 entries" counts as 3. A number
        // beyond 32 bits saturates and then fails against max.
        if (!text || !ScanCursor(*text).Int(value) || value < 1 || value > max)
            return std::nullopt;
        return static_cast<uint16_t>(value);
    }

    // The keys an entry shares with the default entry.
    bool BootFields(std::string_view section, ElToritoEntry& entry) const {
        const auto indicator = Hex(section, "BootIndicator");
        if (!indicator) return false;
        const auto media = Hex(section, "BootMediaType");
        if (!media) return false;
        const auto segment = Hex(section, "LoadSegment");
        if (!segment) return false;
        const auto system = Hex(section, "SystemType");
        if (!system) return false;
        const auto sectors = Hex(section, "SectorCount");
        if (!sectors) return false;
        // Assigned after the five values have been found, so a section that lacks one leaves these
        // fields of the entry as they were.
        entry.bootIndicator = static_cast<uint8_t>(*indicator);
        entry.mediaType = static_cast<uint8_t>(*media);
        entry.loadSegment = static_cast<uint16_t>(*segment);
        entry.systemType = static_cast<uint8_t>(*system);
        entry.sectorCount = static_cast<uint16_t>(*sectors);
        return true;
    }
    bool ImagePath(std::string_view section, ElToritoEntry& entry) const {
        const auto path = Text(section, "ImageFileName");
        if (!path) return false;
        CopyField(entry.imagePath, UpperAscii(*path));
        return true;
    }

private:
    std::string file_;
};

// Fills the record in the order of the checks below and returns at the first failure, without
// undoing what it has already stored.
bool ReadInto(const ParamReader& in, ElToritoParams& p) {
    const auto platform = in.Hex("ElTorito", "Platform");
    if (!platform) return false;
    p.platformId = static_cast<uint8_t>(*platform);
    const auto validation = in.Text("ElTorito", "ValidationString");
    if (!validation) return false;
    CopyField(p.identifier, *validation);
    // The limit is the number of section slots, which keeps the index of the loop below within
    // p.sections; EntryCount does the same for p.entries.
    const auto sections = in.Count("ElTorito", "SectionCount", ZOR_ELTORITO_MAX_SECTIONS);
    if (!sections) return false;
    p.sectionCount = *sections;
    const auto entries = in.Count("ElTorito", "EntryCount", ZOR_ELTORITO_MAX_ENTRIES);
    if (!entries) return false;
    p.entryCount = *entries;

    if (!in.BootFields("DefEntry", p.defaultEntry) || !in.ImagePath("DefEntry", p.defaultEntry))
        return false;

    for (uint16_t i = 0; i < p.sectionCount; ++i) {
        // Names in the file count from 1 and the array from 0, so "Section1" fills sections[0].
        const std::string name = "Section" + std::to_string(i + 1);
        const auto sectionPlatform = in.Hex(name, "Platform");
        if (!sectionPlatform) return false;
        p.sections[i].platformId = static_cast<uint8_t>(*sectionPlatform);
        const auto id = in.Text(name, "IDString");
        if (!id) return false;
        CopyField(p.sections[i].identifier, *id);
    }

    for (uint16_t i = 0; i < p.entryCount; ++i) {
        const std::string name = "Entry" + std::to_string(i + 1);
        ElToritoEntry& e = p.entries[i];
        const auto number = in.Hex(name, "SectionNumber");
        // Compared as the whole number: 0 wraps round and fails, and no high
        // bits can alias a valid section.
        if (!number || *number - 1 >= p.sectionCount) return false;
        // Stored from 0, to match p.sections: SectionNumber 2 becomes index 1.
        e.sectionIndex = static_cast<uint16_t>(*number - 1);
        if (!in.BootFields(name, e)) return false;
        const auto criteriaType = in.Hex(name, "SelCriteriaType");
        if (!criteriaType) return false;
        e.selCriteriaType = static_cast<uint8_t>(*criteriaType);
        const auto criteria = in.Text(name, "SelCriteriaString");
        if (!criteria) return false;
        CopyField(e.selCriteria, *criteria);
        if (!in.ImagePath(name, e)) return false;
    }
    return true;
}

}  // namespace

uint32_t ParseHexValue(std::string_view text) {
    if (text.size() > 1) {
        // The position found is relative to substr(1), hence the + 2 to get past the x. In "0x7C0"
        // it is 0 and leaves "7C0"; in "h7c0x7C0" it is 3 and leaves the same. A bare "0x" leaves
        // an empty text, which gives 0.
        const size_t x = text.substr(1).find_last_of("xX");
        if (x != std::string_view::npos) text = text.substr(x + 2);
    }
    // "%x": blanks, a sign, then digits.
    size_t i = text.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
    // Each digit shifts the value by four bits, so digits beyond eight push out the highest:
    // "123456789" gives 0x23456789.
    uint32_t value = 0;
    for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i)
        value = value << 4 | static_cast<uint32_t>(HexDigitValue(text[i]));
    // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

bool ReadElToritoParamFile(std::string_view fileName, ElToritoParams& params) {
    // Also leaves the sections and entries beyond the counts at zero. This needs ElToritoParams to
    // stay plain data without constructors or owning members.
    std::memset(&params, 0, sizeof params);
    if (ReadInto(ParamReader(fileName), params)) return true;
    ShowMessage("El Torito (Bootable CD) parameters file is not found or contains invalid "
                "entries.",
                "", MsgButtons::Ok, MsgIcon::Information);
    return false;
}

}  // namespace orv
