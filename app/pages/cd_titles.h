// Titles of audio-CD tracks from the CD Player's title file "CDPLAYER.INI":
// the disc's section is its identity in upper-case hexadecimal, track keys
// count from 0, and missing values have their defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

inline constexpr const char* kCdPlayerIni = "CDPLAYER.INI";

struct CdTrackTitles {
    std::string track;   // "Track %s" of the two digits by default
    std::string artist;  // "Unspecified Artist"
    std::string disc;    // "Unspecified Title"
};

// trackDigits: the two characters in front of the '.' of the track file's
// name ("02"); trackNumber: the track from 1.
CdTrackTitles LookupCdTitles(std::uint32_t discId, int trackNumber, std::string_view trackDigits);

// The two characters in front of the last '.' of a path ("" without).
std::string TrackDigitsOf(std::string_view path);

// `"%s" from "%s" - "%s"`.
std::string FormatCdTrackTitle(const CdTrackTitles& t);

}  // namespace orv
