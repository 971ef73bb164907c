/*
 * Builds the display title of a CD track from the CD Player's title file, with a default text for
 * each value the file lacks.
 */
#include "app/pages/cd_titles.h"

#include <cstdio>

#include "platform/win/profile.h"

namespace orv {

std::string TrackDigitsOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A dot with fewer than two characters before it gives nothing. The two characters are not
    // checked to be digits.
    if (dot == std::string_view::npos || dot < 2) return {};
    return std::string(path.substr(dot - 2, 2));
}

CdTrackTitles LookupCdTitles(std::uint32_t discId, int trackNumber, std::string_view trackDigits) {
    char section[16];
    std::snprintf(section, sizeof section, "%X", discId);
    // Track 3 is read under key "2", while its default text uses the digits passed in, as in
    // "Track 03".
    const std::string key = std::to_string(trackNumber - 1);
    CdTrackTitles t;
    t.track = GetPrivateProfileString(section, key, "Track " + std::string(trackDigits), kCdPlayerIni, 255);
    t.artist = GetPrivateProfileString(section, "artist", "Unspecified Artist", kCdPlayerIni, 255);
    t.disc = GetPrivateProfileString(section, "title", "Unspecified Title", kCdPlayerIni, 255);
    return t;
}

std::string FormatCdTrackTitle(const CdTrackTitles& t) {
    return "\"" + t.track + "\" from \"" + t.artist + "\" - \"" + t.disc + "\"";
}

}  // namespace orv
