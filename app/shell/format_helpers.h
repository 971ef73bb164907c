// Formatting and parsing shared by the pages, lists and dialogs of the main
// program: byte sizes, sector counts, dates, paths, Wave formats, and the
// check of the temporary folder a write puts its files in.
//
// Times are the project's 32-bit seconds since 1970, shown and read in local
// time. Paths on the computer are POSIX paths; paths on the CD keep the
// backslash form. Plain functions; the decimal separator is the one
// process-wide value (set once at start-up by LoadSettings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/include/zor_wave_info.h"

namespace orv {

// Reads numbers the way the original's "%d" scans did: blanks skipped, an
// optional sign, at most `width` characters (0: no limit); values beyond 32
// bits saturate. A failed step leaves the cursor where it was.
class ScanCursor {
public:
    explicit ScanCursor(std::string_view text) : rest_(text) {}
    bool Int(int32_t& out, size_t width = 0);
    // A literal character; a blank matches any run of blanks, none included.
    bool Literal(char c);
    std::string_view Rest() const { return rest_; }

private:
    std::string_view rest_;
};

void SetDecimalSeparator(char separator);
char DecimalSeparator();
// The first character of the user's locale's decimal separator, "." when
// none can be read.
std::string ReadLocaleDecimalSeparator();

// "999 bytes", "0,9KB", "1.5KB", "1MB", "1GB": one digit after the point at
// most, cut rather than rounded.
std::string FormatByteSize(int64_t n);
std::string FormatByteSize(int64_t n, char decimalSeparator);

// Styles 1-5 of a sector count (2,048-byte sectors as megabytes, 75 a
// second as minutes and seconds). Any other style leaves `out` untouched
// and answers false.
bool FormatSectors(uint32_t n, int style, std::string& out);

// "1996/09/06 14:05" in local time; empty for 0 and for a time that has no
// local time. Takes the project's stored times as they are.
std::string FormatDateTime(int64_t t);
// "YYYY/MM/DD hh:mm", year 1970-2035, as local time; false on any bad field.
bool ParseDateTime(std::string_view text, uint32_t& out);

// A time brought into what a 32-bit time of the original could hold:
// 1970 to 2038-01-19 03:14:07.
uint32_t ClampTime32(int64_t t);
// A new project's expiration date: ten years of 365 days after `now`,
// computed in 64 bits and held at the last 32-bit second rather than
// wrapping round.
uint32_t ExpirationTimeFrom(int64_t now);

// "/" for an absolute path, "" otherwise.
std::string GetPathRoot(std::string_view path);
// The path on the CD of a file or folder: "\" and the path after its root,
// separators turned into backslashes ("/data/a.txt" gives "\data\a.txt",
// "/" gives "\"). The folder flag changes nothing.
std::string BuildCdPath(std::string_view sourcePath, bool folder = false);

// The system's temporary folder with a trailing '/'.
std::string SystemTempPath();
// Probes `folder` by creating and removing "~CHKTEMP.TMP" in it. True when
// it could: `folder` keeps its value. False otherwise (and for an empty
// text): `folder` becomes the system's temporary folder. A trailing '/' is
// added either way.
bool CheckTempDir(std::string& folder);

// strtok-style split: skips leading delimiters, answers the next token and
// moves `rest` past it (and past the one delimiter ending it); empty at the end.
std::string_view NextToken(std::string_view& rest, std::string_view delimiters);
// Positions of a character, npos when absent.
size_t FindChar(std::string_view text, char c);
size_t FindLastChar(std::string_view text, char c);

// "(PCM, 44100Hz, 16Bit, Stereo)".
std::string FormatWaveFormat(const WaveFormatInfo& info);

}  // namespace orv
