// ZorGetErrorInfo: the one place where an EngineError becomes text. Every
// buffer receives at most ZOR_ERROR_TEXT_SIZE bytes with the zero.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/error_texts.h"
#include "engine/core/port.h"
#include "engine/include/zor_instance.h"

namespace {

// Turns an EngineError into a message and up to three parameter texts. The parameters are emptied
// first, then the low byte of the code picks the message and the stored error parameters that go
// with it, and last a non-zero transport status replaces the message. Placeholders such as %s are
// copied to the message as they stand; their values travel separately in the parameter buffers. A
// null parameter buffer is skipped, while a null message ends the call once the parameters are
// emptied.
void Put(char* buffer, const std::string& text) {
    if (buffer) OsCopyText(buffer, ZOR_ERROR_TEXT_SIZE, text.c_str());
}

std::string Decimal(uint32_t value) { return std::to_string(value); }

// The format must consume exactly two uint32_t values. A result of 128 bytes or more would be cut
// by snprintf.
std::string Format(const char* format, uint32_t a, uint32_t b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

ZOR_API EngineError ZorGetErrorInfo(EngineHandle, EngineError code, char* message,
                                    char* parameter1, char* parameter2, char* parameter3) {
    Put(parameter1, "");
    Put(parameter2, "");
    Put(parameter3, "");
    if (!message) return 0;

    uint32_t engineCode = EngineCode(code);
    std::string text;
    if (engineCode == kErrDbFileNotFound) {
        // Both are copies, so the tests and the Put calls below see the same text even if another
        // thread sets a new one meanwhile.
        std::string name = ErrParamImageName(), disk = ErrParamDiskPath();
        if (!name.empty() && !disk.empty()) {
            text = EngineCodeText(engineCode);
            Put(parameter1, name);
            Put(parameter2, disk);
        } else if (!name.empty() || !disk.empty()) {
            // With one of the two names known, the message has one placeholder, and parameter 1
            // takes whichever name is not empty.
            text = "Data Base Error accessing file %s.";
            Put(parameter1, name.empty() ? disk : name);
        } else {
            text = "Data Base Error accessing file in virtual CD image.";
        }
    } else if (const char* row = EngineCodeText(engineCode)) {
        text = row;
        switch (engineCode) {
            case 48:
            case 102: Put(parameter1, ErrParamDiskPath()); break;
            case 109:
            case 110:
            case 111: Put(parameter1, ErrParamFilePath()); break;
            case 133:
            case 175: Put(parameter1, Decimal(ErrParamSector())); break;
            case 138: Put(parameter1, ErrParamImageName()); break;
            case 187:
            case 188: Put(parameter1, Decimal(ErrParamTrack())); break;
            case 253:
                Put(parameter1, Decimal(ErrParamFileIndex()));
                Put(parameter2, Decimal(ErrParamItemIndex()));
                break;
            default: break;
        }
    } else {
        // Shows the whole packed value, so that the upper bytes are not lost to the reader.
        text = Format("String not available for ZOR error no.%" PRIu32 " (0x%08" PRIx32 ").", code, code);
    }

    // The library's own word on why it failed to start, where it gave one.
    if ((code & 0xFFFF) == kErrScsiFailedInit)
        Put(parameter3, ErrParamInterfaceReason());

    // Replaces only the message; parameters filled above stay. For 4572 the message is that of
    // status 17, and parameter 3 holds the library's reason.
    if (uint32_t status = EngineTransportStatus(code)) {
        const char* statusText = TransportStatusText(status);
        text = statusText ? statusText
                          : Format("String not available for SCSI error no.%" PRIu32 " (0x%02" PRIx32 ").",
                                   status, status);
    }
    Put(message, text);
    return 0;
}
