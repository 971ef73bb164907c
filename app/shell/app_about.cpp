/*
 * Builds the about details in one pass: a line for the engine, a line and a closing text for each
 * recorder in the table, then one text for the driver. The wording comes from the string table by
 * id, and some of those strings serve as printf formats. The number, order and types of the
 * arguments passed here must therefore match the conversions in the strings, which nothing checks
 * at build time.
 */
#include "app/shell/app_about.h"

#include <cstdio>
#include <cstring>

#include "app/framework/string_table.h"

namespace orv {
namespace {

constexpr unsigned kStrAboutEngine = 61503;
constexpr unsigned kStrAboutRecorder = 61504;
constexpr unsigned kStrAboutRecorderEnd = 61505;
constexpr unsigned kStrAboutDriverLoaded = 61506;
constexpr unsigned kStrAboutDriverAbsent = 61507;

// Stops at the first NUL or after n bytes, so a field filled to its last byte needs no terminator.
std::string Field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// The texts come from the string table; the formats are the program's own,
// so the format-nonliteral warning has nothing to check.
template <typename... Args>
std::string Format(unsigned id, Args... args) {
    const std::string format = LoadString(id);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // This call only measures. For a text of 12 characters, out gets 12 bytes and the second call
    // may write 13, the last being the terminator std::string already has room for. A zero or
    // negative result gives an empty string.
    const int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, format.c_str(), args...);
#pragma GCC diagnostic pop
    return out;
}

}  // namespace

std::string BuildAboutDetails(const EngineVersion& v, const std::vector<RecorderEntry>& table,
                              std::optional<std::array<int, 3>> driverVersion) {
    // The casts give the variadic call one fixed argument type, whatever type std::uint32_t is on
    // the platform.
    std::string text = Format(kStrAboutEngine, v.name.c_str(), static_cast<unsigned long>(v.major),
                              static_cast<unsigned long>(v.minor), static_cast<unsigned long>(v.build),
                              v.modulePath.c_str());
    for (const RecorderEntry& e : table) {
        text += Format(kStrAboutRecorder, Field(e.displayName, sizeof e.displayName).c_str(),
                       Field(e.productId, sizeof e.productId).c_str());
        text += LoadString(kStrAboutRecorderEnd);
    }
    if (driverVersion)
        text += Format(kStrAboutDriverLoaded, (*driverVersion)[0], (*driverVersion)[1],
                       (*driverVersion)[2]);
    else
        text += LoadString(kStrAboutDriverAbsent);
    return text;
}

}  // namespace orv
