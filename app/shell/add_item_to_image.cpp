#include "app/shell/add_item_to_image.h"

#include <locale.h>
#include <wctype.h>

#include <string>

#include "app/framework/dialog_services.h"
#include "app/framework/string_table.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/ui_services.h"
#include "engine/include/zor_vcd.h"

namespace orv {
namespace {

constexpr EngineError kCancelled = 107;
constexpr EngineError kEntryPresent = 45;
constexpr EngineError kInvalidFileName = 116;
// The image walk builds every entry's path in this many bytes; an entry
// below a longer path could be added but never written.
constexpr size_t kMaxImagePath = ZOR_VCD_PATH_SIZE - 1;

CompliantNamingRunner g_namingRunner;

// One UTF-8 character at `i`: its code point and byte count; a stray byte
// stands for itself with a count of 1 and no code point.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return *cp = 0, 1;
    char32_t v = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return *cp = 0, 1;
        v = (v << 6) | (c & 0x3F);
    }
    *cp = v;
    return len;
}

void EncodeUtf8(char32_t v, std::string& out) {
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

// Upper case as the system converts it: every letter, not only A-Z. Text is
// UTF-8 here, so the old conversion to the OEM character set before the
// Ostrel names' upper-casing has nothing left to do.
std::string SystemUpper(std::string_view s) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t len = DecodeUtf8(s, i, &cp);
        if (cp == 0) {
            out += s[i];
        } else if (cp < 0x80 || !utf8) {
            out += (cp >= 'a' && cp <= 'z') ? static_cast<char>(cp - 'a' + 'A') : s[i];
            if (cp >= 0x80) out.append(s.substr(i + 1, len - 1));
        } else {
            EncodeUtf8(static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8)), out);
        }
        i += len;
    }
    return out;
}

}  // namespace

void InstallCompliantNamingDialog(CompliantNamingRunner runner) { g_namingRunner = std::move(runner); }

EngineError AddItemToImage(COrvProApp& app, int32_t dirId, std::string_view imageName,
                           std::string_view longName, std::string_view sourcePath, uint32_t kind,
                           uint32_t replace, uint32_t attributes, int32_t* newDirId, int itemKind) {
    const int mode = app.Document()->Project().m_nFileNameMode;
    // The bit that leaves out the ";1" suffix asks for no replacement.
    const uint32_t replaceFlags = replace & (ZOR_VCD_REPLACE_ALWAYS | ZOR_VCD_REPLACE_NEWER);
    const uint32_t versionFlag = replace & ZOR_VCD_NO_VERSION;
    for (;;) {
        CompliantNames names = MakeCompliantName(imageName, longName, mode);
        if (!names.conforms && !app.m_bYesToAll) {
            CompliantNamingPrompt prompt = MakeCompliantNamingPrompt(mode, imageName, longName, names);
            const int end = DoModalDialog(kIddCompliantNaming, [&] {
                return g_namingRunner ? g_namingRunner(mode, prompt) : kIdCancel;
            });
            if (end != kNamingResultYes && end != kNamingResultYesToAll) return kCancelled;
            if (end == kNamingResultYesToAll) app.m_bYesToAll = 1;
            ApplyEditedSubstitute(mode, prompt.substitute, names);
        }
        const bool substituted = !names.conforms;
        const std::string image = SystemUpper(substituted ? names.shortSubstitute : std::string(imageName));
        const std::string longPath = substituted ? names.longSubstitute : std::string(longName);
        if (image.size() > kMaxImagePath || longPath.size() > kMaxImagePath) return kInvalidFileName;

        EngineError result = 0;
        if (itemKind == kItemFile) {
            const std::string source(sourcePath);
            result = ZorAddFileToVcd(app.m_hEngine, dirId, image.c_str(), longPath.c_str(), source.c_str(), kind,
                                     (substituted ? 0 : replaceFlags) | versionFlag, attributes);
        } else {
            result = ZorAddDirToVcd(app.m_hEngine, dirId, image.c_str(), longPath.c_str(), attributes, newDirId);
        }
        if ((result & 0xFF) != kEntryPresent) return result;
        if (replaceFlags == 0) return 0;  // the entry already there stays
        if (!substituted) return result;  // the caller asked to replace it
        // A renamed file met another one of that name: ask for a new name,
        // also after Yes to All.
        const std::string& shown = mode == kFileNamesJoliet ? names.longSubstitute : names.shortSubstitute;
        std::string text = LoadString(kStrRenamedFilePresent);
        if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, shown);
        ShowMessage(text, {}, MsgButtons::Ok, MsgIcon::Warning);
        app.m_bYesToAll = 0;
    }
}

}  // namespace orv
