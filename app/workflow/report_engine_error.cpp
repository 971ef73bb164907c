/*
 * Turns an engine code into a message and shows it. ReportEngineError has EngineErrorText build
 * the text: the engine supplies the parameters, EngineErrorStringId picks a message number from
 * the code and those parameters, and FillParameters puts them into the stored string. The text
 * then goes to the Read Error callback for the two read styles, or to a plain message box for the
 * others. The callbacks and the engine handle live in one shared structure, which
 * InstallEngineErrorReporting must fill before texts can come from the right engine.
 */
#include "app/workflow/report_engine_error.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/workflow/ui_services.h"
#include "engine/include/zor_instance.h"

namespace orv {
namespace {

// Shared by the functions below without a lock, so installation and reports belong on the same
// thread. A second installation replaces the whole structure, including callbacks the new one
// leaves empty.
EngineErrorReporting g_reporting;

// One message under its string-table number; the view points at a literal, so an entry owns
// nothing.
struct StringEntry {
    int id;
    std::string_view text;
};

// The program's own messages for engine codes, as stored (double blanks and
// all).
constexpr StringEntry kStrings[] = {
    {236, "SCSI initialization failed. In order to run this program you must have "
          "WNHBLX32.DLL installed and started."},
    {237, "Low on memory to complete the operation. Try closing any open applications (other "
          "than Orvale Pro 95)."},
    {238, "Operation generic error. Contact technical support."},
    {239, "SCSI communication error."},
    {240, "The total number of tracks exceeds 99. A disc may not contain more than 99 tracks. "
          "Please remove some tracks from the list."},
    {241, "Error reading the Table of Contents (TOC) or Program Memory Area (PMA) from the CD."},
    {242, "No disc in the CD-Writer."},
    {243, "Recordable media error."},
    {244, "Writing error."},
    {245, "Buffer underrun at sector %s."},
    {246, "CD-Writer not ready or in the process of becoming ready. Please wait a moment and "
          "try again."},
    {247, "CD-Writer error."},
    {248, "Toolkit or virtual CD error."},
    {249, "Operation cancelled."},
    {250, "El Torito bootable CD definition file not found."},
    {251, "Sharing violation on file  %s  Make sure it is not open in another application or "
          "being used by someone via network."},
    {252, "Error accessing file in virtual CD."},
    {253, "Error accessing file  %s"},
    {254, "Error accessing file  %s  (it is supposed to be in  %s)."},
    {255, "Error writing the virtual CD database structures. The temporary drive may be full."},
    {256, "Virtual CD database error."},
    {258, "The track cannot be loaded. Be sure you have not changed the CD."},
    {293, "Error writing the output file  %s"},
    {294, "Error accessing the image file  %s"},
    {295, "Verify failed at sector %s."},
    {296, "The selected CD track is shorter than the image file."},
    {297, "The selected CD track is longer than the image file."},
    {298, "The specified SCSI source is not supported, or it is a  CD-Writer not currentlly "
          "selected."},
    {299, "Reading error."},
    {300, "The current destination CD does not have enough free space."},
    {301, "The current CD is not recordable. Please insert a recordable CD into the current "
          "CD-R unit."},
    {311, "The file  %s  is not found or not accessible."},
    {312, "The file  %s  is not found in the internal data base."},
    {321, "The requested function is not supported."},
};

// Searches from the first entry on; an unknown number gives an empty text, and the report then
// shows just the code bytes. Each number EngineErrorStringId returns has an entry, so a new number
// there needs one in the table too.
std::string_view StringText(int id) {
    for (const StringEntry& s : kStrings)
        if (s.id == id) return s.text;
    return {};
}

// Puts the texts into the message's "%s" places in order ("%%" is a '%');
// places without a text stay empty. The texts are never read as formats.
std::string FillParameters(std::string_view format, const std::array<std::string, 3>& texts) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // The length test comes before the look at the next character, so a '%' at the very end is
        // copied as it stands. With "1234" as the first text, "Buffer underrun at sector %s."
        // becomes "Buffer underrun at sector 1234."
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next < texts.size()) out += texts[next];
            // Counts on even past the third text, so further places stay empty instead of starting
            // again from the first.
            ++next;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

MsgButtons ButtonsOf(int style) {
    // The low four bits hold the buttons and the next four the icon, so 0x2035 reads as Retry and
    // Cancel here and as a warning in IconOf. Unknown values fall back to a single OK button.
    switch (style & 0xF) {
    case kMbOkCancel: return MsgButtons::OkCancel;
    case kMbAbortRetryIgnore: return MsgButtons::AbortRetryIgnore;
    case kMbYesNoCancel: return MsgButtons::YesNoCancel;
    case kMbYesNo: return MsgButtons::YesNo;
    case kMbRetryCancel: return MsgButtons::RetryCancel;
    default: return MsgButtons::Ok;
    }
}

MsgIcon IconOf(int style) {
    // The icon is a number within these four bits, not a set of flags: 0x30 is a warning, not stop
    // and question together. Unknown values show no icon.
    switch (style & 0xF0) {
    case kMbIconStop: return MsgIcon::Stop;
    case kMbIconQuestion: return MsgIcon::Question;
    case kMbIconWarning: return MsgIcon::Warning;
    case kMbIconInformation: return MsgIcon::Information;
    default: return MsgIcon::None;
    }
}

bool In(uint32_t value, std::initializer_list<uint32_t> set) {
    for (uint32_t v : set)
        if (v == value) return true;
    return false;
}

}  // namespace

void InstallEngineErrorReporting(EngineErrorReporting reporting) {
    g_reporting = std::move(reporting);
}

// The low byte of the code picks a range and then the message; the second byte matters for 220
// alone. Thus 0x000003DC, which is 220 with status 3, gives 246, while 220 with status 0 gives
// 239.
int EngineErrorStringId(EngineError code, const std::string& parameter1,
                        const std::string& parameter2) {
    const uint32_t c = code & 0xFF;
    const uint32_t status = (code >> 8) & 0xFF;
    if (c >= 1 && c <= 99) {
        if (In(c, {4, 9, 33})) return 255;
        if (c == 27) return 258;
        // The wording follows the names the engine gave: without a first name 252, with the first
        // alone 253, with both 254. A message with "%s" is thus chosen when there is a name to
        // fill it.
        if (c == 28) return parameter1.empty() ? 252 : parameter2.empty() ? 253 : 254;
        if (c == 48) return 251;
        if (c == 49) return 250;
        if (c == 51) return 249;
        return 256;
    }
    if (c >= 100 && c <= 139) {
        switch (c) {
        case 102: return 311;
        case 107: return 249;
        case 108:
        case 109: return 293;
        case 110:
        case 111: return 294;
        case 127: return 250;
        case 128: return 258;
        case 133: return 295;
        case 134: return 296;
        case 135: return 297;
        case 137: return 298;
        case 138: return 312;
        default: return 248;
        }
    }
    // Codes 241 to 255 are treated like 140 to 159: 245 gives 237, 250 gives 321, and 150 or 255
    // gives the general 247.
    if ((c >= 140 && c <= 159) || c >= 241) {
        if (c == 146) return 246;
        if (c == 245) return 237;
        if (c == 250) return 321;
        return 247;
    }
    // The listed codes are reported as reading errors, although the rest of this range is about
    // writing: 160 gives 299, 161 gives 244.
    if (c >= 160 && c <= 199) {
        if (In(c, {160, 164, 166, 167, 179, 180, 188, 192})) return 299;
        if (c == 175) return 245;
        return 244;
    }
    if (c >= 200 && c <= 219) {
        switch (c) {
        case 201: return 242;
        case 202: return 300;
        case 203: return 301;
        case 210: return 241;
        case 212: return 240;
        default: return 243;
        }
    }
    if (c >= 220 && c <= 229) {
        if (c == 220 && status == 3) return 246;
        if (c == 220 && status == 17) return 236;
        if (c == 221) return 301;
        return 239;
    }
    return 238;  // 0 and 230-240
}

std::string EngineErrorText(EngineError code) {
    // Zeroed first, so a buffer the engine leaves untouched reads as an empty text.
    char message[ZOR_ERROR_TEXT_SIZE] = {};
    char p1[ZOR_ERROR_TEXT_SIZE] = {};
    char p2[ZOR_ERROR_TEXT_SIZE] = {};
    char p3[ZOR_ERROR_TEXT_SIZE] = {};
    // The engine's own message is fetched but not used; the wording comes from kStrings, and the
    // parameters are what the report takes from here.
    ZorGetErrorInfo(g_reporting.engine, code, message, p1, p2, p3);
    // A buffer the engine filled to the brim still ends here.
    p1[sizeof p1 - 1] = p2[sizeof p2 - 1] = p3[sizeof p3 - 1] = 0;
    const std::array<std::string, 3> params = {p1, p2, p3};

    const std::string text =
        FillParameters(StringText(EngineErrorStringId(code, params[0], params[1])), params);
    // String 257, "%s (Code %ld-%02x-%02x-%02x)".
    char codeText[64];
    // The first byte is printed in decimal and the others in hex, lowest byte first: 0x000003DC
    // gives " (Code 220-03-00-00)". The longest result has 20 characters, well within the buffer.
    std::snprintf(codeText, sizeof codeText, " (Code %lu-%02x-%02x-%02x)",
                  static_cast<unsigned long>(code & 0xFF), (code >> 8) & 0xFF,
                  (code >> 16) & 0xFF, (code >> 24) & 0xFF);
    // The third text is the SCSI interface library's own reason for a failed
    // start (a bad bus file's "file:line: message"): it goes on a line of
    // its own below the message, which names the library as stored.
    if (!params[2].empty()) return text + codeText + "\n" + params[2];
    return text + codeText;
}

int ReportEngineError(EngineError code, int style) {
    // The whole value is compared, not the low byte, so another code ending in 0xFF is still
    // reported.
    if (code == kErrorAlreadyShown) return kMsgOk;
    const std::string text = EngineErrorText(code);

    // These two styles are whole numbers, not flags, and must be tested before ButtonsOf and
    // IconOf: 97 is 0x61 and would otherwise read as OK and Cancel without an icon.
    if (style == kReadErrorStyleWhileReading || style == kReadErrorStyleSkip) {
        const bool skip = style == kReadErrorStyleSkip ||
                          (g_reporting.sourceReadActive && g_reporting.sourceReadActive());
        // The user may want to change or clean the disc meanwhile.
        if (g_reporting.lockMedium) g_reporting.lockMedium(false);
        // Without a dialog callback the answer is Abort All, so a caller that retries on request
        // does not loop without the user.
        const int end = g_reporting.readErrorDialog ? g_reporting.readErrorDialog(text, skip)
                                                    : kReadErrorAbortAll;
        // Locked again whatever the answer was, before the caller goes on to retry, restart or
        // skip.
        if (g_reporting.lockMedium) g_reporting.lockMedium(true);
        return end;
    }
    return ShowMessage(text, "", ButtonsOf(style), IconOf(style), (style & kMbTaskModal) != 0);
}

}  // namespace orv
