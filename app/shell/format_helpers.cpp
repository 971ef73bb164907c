/*
 * Turns sizes, sector counts, times, paths and Wave formats into text, and reads numbers and dates
 * back. ScanCursor is the scanner underneath: ParseDateTime chains its steps with &&, so the first
 * one that fails ends the parse. FormatByteSize uses the process-wide separator unless the caller
 * passes one, so SetDecimalSeparator has to run before sizes are shown. Dates depend on the
 * process's time zone, through localtime_r one way and mktime the other. CheckTempDir differs from
 * the rest in writing to disk and in replacing its argument.
 */
#include "app/shell/format_helpers.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace orv {
namespace {

// Stays '.' until SetDecimalSeparator is called. It is a plain char without a lock, so it should
// be set before other threads format sizes.
char g_decimalSeparator = '.';

constexpr std::string_view kScanBlanks = " \t\r\n\v\f";

bool IsBlank(char c) { return kScanBlanks.find(c) != std::string_view::npos; }

// An empty text becomes "/", the root folder, so callers have to deal with an empty folder
// beforehand.
void EnsureTrailingSlash(std::string& folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
}

}  // namespace

bool ScanCursor::Int(int32_t& out, size_t width) {
    // Scans a copy; rest_ moves at the end, once a number has been found.
    std::string_view s = rest_;
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    // Blanks do not count towards the width but a sign does: with width 2, "  -15" gives -1 and
    // leaves "5".
    if (width == 0) width = s.size();
    size_t i = 0;
    bool negative = false;
    if (i < width && i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    const size_t digitsStart = i;
    int64_t value = 0;
    while (i < width && i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Capping at 2^31 after each digit keeps a long run of digits from overflowing 64 bits.
        // The cap is one above INT32_MAX so that -2147483648 can still be reached; the clamp below
        // brings a positive 2^31 back to INT32_MAX.
        value = std::min<int64_t>(value * 10 + (s[i] - '0'), int64_t{INT32_MAX} + 1);
        ++i;
    }
    // No digits, or a sign alone, is a failure, and out keeps its value.
    if (i == digitsStart) return false;
    if (negative) value = -value;
    out = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    rest_ = s.substr(i);
    return true;
}

bool ScanCursor::Literal(char c) {
    // A blank succeeds even where the text has none, so it works as an optional gap.
    if (IsBlank(c)) {
        while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
        return true;
    }
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
}

void SetDecimalSeparator(char separator) { g_decimalSeparator = separator ? separator : '.'; }

char DecimalSeparator() { return g_decimalSeparator; }

std::string ReadLocaleDecimalSeparator() {
    // A locale object of its own, so that the process's locale stays as the
    // toolkit set it.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return ".";
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // Copied into a string before freelocale, because radix points into data of the locale object.
    std::string sep = radix != nullptr && radix[0] != 0 ? std::string(1, radix[0]) : ".";
    freelocale(loc);
    return sep;
}

std::string FormatByteSize(int64_t n) { return FormatByteSize(n, g_decimalSeparator); }

std::string FormatByteSize(int64_t n, char decimalSeparator) {
    // Negative numbers end here too and are shown as bytes.
    if (n < 1000) return std::to_string(n) + " bytes";
    double value;
    const char* suffix;
    // The unit changes at 1000 of the smaller one rather than at 1024, which keeps the number
    // short: 1,023,999 bytes are 999.999 and show as 999.9KB, one byte more shows as 0.9MB.
    if (n <= 1023999) {
        value = static_cast<double>(n) / 1024.0;
        suffix = "KB";
    } else if (n > 1048575999) {
        value = static_cast<double>(n) / 1073741824.0;
        suffix = "GB";
    } else {
        value = static_cast<double>(n) / 1048576.0;
        suffix = "MB";
    }
    // "%g" without the process locale's say in the decimal point.
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    std::string number(text, result.ptr);
    const size_t point = number.find('.');
    if (point != std::string::npos) {
        // Keeps the point and one digit: 1000 / 1024 comes out as 0.976562 and is cut to 0.9. A
        // whole value such as 1024 / 1024 has no point and gives 1KB.
        number.resize(std::min(number.size(), point + 2));
        number[point] = decimalSeparator;
    }
    return number + suffix;
}

bool FormatSectors(uint32_t n, int style, std::string& out) {
    const unsigned long sectors = n;
    const unsigned long mb = n / 512;
    // A tenth of 512 sectors is taken as 51, so remainders of 510 and 511 would give 10; the
    // minimum holds them at 9.
    const unsigned long tenths = std::min<unsigned long>((n % 512) / 51, 9);
    const unsigned long minutes = n / 4500;
    // 4500 sectors make a minute at 75 a second. 333,000 sectors are 74:00, and as megabytes 650
    // with a remainder of 200, which gives 650.3MB.
    const unsigned long seconds = (n % 4500) / 75;
    char text[96];
    switch (style) {
    case 1: std::snprintf(text, sizeof text, "%lu.%luMB (%lu)", mb, tenths, sectors); break;
    case 2:
        std::snprintf(text, sizeof text, "%02lu:%02lu (%lu)", minutes, seconds, sectors);
        break;
    case 3: std::snprintf(text, sizeof text, "%06lu   %lu.%luMB", sectors, mb, tenths); break;
    case 4:
        std::snprintf(text, sizeof text, "%06lu   %02lu:%02lu", sectors, minutes, seconds);
        break;
    case 5:
        std::snprintf(text, sizeof text, "%06lu   %lu.%luMB   (%02lu:%02lu)", sectors, mb,
                      tenths, minutes, seconds);
        break;
    default: return false;
    }
    out = text;
    return true;
}

std::string FormatDateTime(int64_t t) {
    if (t == 0) return {};
    const time_t when = static_cast<time_t>(t);
    struct tm local {};
    // Fails when the year does not fit into tm_year, which a 64-bit time can bring about.
    if (localtime_r(&when, &local) == nullptr) return {};
    char text[64];
    // The hour has no leading zero, as in "1996/09/06 9:05"; ParseDateTime reads that back, since
    // its widths are upper limits.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

bool ParseDateTime(std::string_view text, uint32_t& out) {
    ScanCursor scan(text.substr(0, 256));
    int32_t year, month, day, hour, minute;
    // The widths let fields end without a separator: in "1996/09/0614:05" the day takes "06", the
    // blank matches nothing and the hour takes "14". Text after the minutes is ignored.
    if (!(scan.Int(year, 4) && scan.Literal('/') && scan.Int(month, 2) && scan.Literal('/') &&
          scan.Int(day, 2) && scan.Literal(' ') && scan.Int(hour, 2) && scan.Literal(':') &&
          scan.Int(minute, 2)))
        return false;
    if (year < 1970 || year > 2035 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return false;
    struct tm local {};
    // struct tm counts years from 1900 and months from 0.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = 0;
    // The fields are taken as local time, so east of Greenwich 1970/01/01 00:00 comes out negative
    // and is refused below.
    const time_t t = mktime(&local);
    // The original conversion knew no time before 1970 or beyond 32 bits.
    if (t == static_cast<time_t>(-1) || t < 0 || t > INT32_MAX) return false;
    out = static_cast<uint32_t>(t);
    return true;
}

uint32_t ClampTime32(int64_t t) {
    return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, INT32_MAX));
}

// The sum is made in 64 bits before the clamp: 1,900,000,000 + 315,360,000 = 2,215,360,000 is
// above INT32_MAX and becomes 2,147,483,647.
uint32_t ExpirationTimeFrom(int64_t now) { return ClampTime32(now + 315360000); }

std::string GetPathRoot(std::string_view path) {
    return !path.empty() && path.front() == '/' ? "/" : "";
}

// Drops the whole run of leading slashes, so "//a/b" and "a/b" both give "\a\b". A trailing slash
// is kept as a backslash.
std::string BuildCdPath(std::string_view sourcePath, [[maybe_unused]] bool folder) {
    size_t start = 0;
    while (start < sourcePath.size() && sourcePath[start] == '/') ++start;
    std::string out = "\\";
    for (char c : sourcePath.substr(start)) out += c == '/' ? '\\' : c;
    return out;
}

std::string SystemTempPath() {
    std::error_code ec;
    // The error_code overload reports a missing or unusable folder through ec instead of throwing,
    // so the fallback below can take over.
    std::string path = std::filesystem::temp_directory_path(ec).string();
    if (ec || path.empty()) path = "/tmp";
    EnsureTrailingSlash(path);
    return path;
}

bool CheckTempDir(std::string& folder) {
    bool usable = false;
    // An empty text must not be probed: EnsureTrailingSlash would turn it into "/" and the test
    // would run against the root folder.
    if (!folder.empty()) {
        std::string probe = folder;
        EnsureTrailingSlash(probe);
        probe += "~CHKTEMP.TMP";
        // Without O_EXCL a probe file left by an interrupted run is truncated and reused instead
        // of counting as a failure.
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            usable = true;
        }
    }
    if (!usable) folder = SystemTempPath();
    EnsureTrailingSlash(folder);
    return usable;
}

// With ";" as delimiter, ";;a;b" gives "a" and leaves "b". Runs of delimiters never yield an empty
// token, so an empty result means the end. Tokens are views into the caller's text, which has to
// outlive them.
std::string_view NextToken(std::string_view& rest, std::string_view delimiters) {
    const size_t start = rest.find_first_not_of(delimiters);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    const size_t end = rest.find_first_of(delimiters, start);
    // When no delimiter follows, end is npos and the length becomes huge; substr cuts it to what
    // is left.
    const std::string_view token = rest.substr(start, end - start);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return token;
}

size_t FindChar(std::string_view text, char c) { return text.find(c); }

size_t FindLastChar(std::string_view text, char c) { return text.rfind(c); }

// The rate is printed as thousands and a three-digit rest, which pads low rates: 8000 gives
// "08000Hz". Tags other than PCM are shown as ADPCM, and channel counts other than 1 as Stereo.
std::string FormatWaveFormat(const WaveFormatInfo& info) {
    char text[96];
    std::snprintf(text, sizeof text, "(%s, %02u%03uHz, %uBit, %s)",
                  info.formatTag == kWaveFormatPcm ? "PCM" : "ADPCM",
                  static_cast<unsigned>(info.samplesPerSec / 1000),
                  static_cast<unsigned>(info.samplesPerSec % 1000),
                  static_cast<unsigned>(info.bitsPerSample),
                  info.channels == 1 ? "Mono" : "Stereo");
    return text;
}

}  // namespace orv
