// Value types of a CD project: the CD types, the naming and track-format
// settings, fonts and the jewel-case sleeve settings with the built-in
// sleeve style table.
//
// The numbers are the ones project files store; the Valid* checks say which
// of them a project may hold, so that a project file cannot bring in an
// index that later code uses to pick a table entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orv {

using COLORREF = std::uint32_t;

enum CdType : int {
    kCdTypeNone = -1,  // no project
    kCdTypeMultisession = 0,
    kCdTypeCdRom = 1,
    kCdTypeAudio = 2,
    kCdTypeCopy = 3,
    kCdTypeMixedMode = 4,
    kCdTypeMixedFromImage = 5,
    kCdTypeFromImage = 6,
    kCdTypeCdExtra = 7,
};
inline constexpr bool ValidCdType(int t) { return t >= kCdTypeNone && t <= kCdTypeCdExtra; }

// String-table number of each CD type's name, types 0-7.
inline constexpr std::array<unsigned, 8> kCdTypeNameStrings = {343, 335, 336, 337,
                                                               338, 339, 340, 341};

enum FileNameMode : int {
    kFileNamesIso9660 = 0,  // ISO 9660 level 1
    kFileNamesDos = 1,      // 8+3
    kFileNamesJoliet = 2,
    kFileNamesLong = 3,     // long names of up to 128 characters
};
inline constexpr bool ValidFileNameMode(int m) { return m >= kFileNamesIso9660 && m <= kFileNamesLong; }

enum TrackFormat : int {
    kTrackMode1 = 1,    // CD-ROM (Mode 1)
    kTrackXaMode2 = 2,  // CD-ROM XA (Mode 2)
    kTrackAudio = 3,    // audio, or raw data of an image that cannot be detected
    kTrackCdi = 4,      // CD-i
};
inline constexpr bool ValidTrackFormat(int f) { return f >= kTrackMode1 && f <= kTrackCdi; }

enum OverwriteMode : int {
    kOverwriteNever = 0,
    kOverwriteAlways = 1,
    kOverwriteNewer = 2,
};
inline constexpr bool ValidOverwriteMode(int m) { return m >= kOverwriteNever && m <= kOverwriteNewer; }

// Start of the write after a good test: seconds of countdown, -1 to ask.
inline constexpr std::array<int, 5> kCountdownValues = {0, 10, 30, 60, -1};
inline constexpr bool ValidCountdown(int seconds) {
    for (int v : kCountdownValues)
        if (v == seconds) return true;
    return false;
}

enum BackgroundKind : int {
    kBackgroundNone = 0,
    kBackgroundColour = 1,
    kBackgroundBitmap = 2,
};
inline constexpr bool ValidBackgroundKind(int k) { return k >= kBackgroundNone && k <= kBackgroundBitmap; }

inline constexpr int kSleeveStyleCount = 4;
inline constexpr bool ValidSleeveStyle(int s) { return s >= 0 && s < kSleeveStyleCount; }

// A font as project files store it: five i32, eight u8 and the face name.
struct LogFont {
    static constexpr std::size_t kMaxFaceName = 31;

    std::int32_t lfHeight = -13;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 400;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 3;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 2;
    std::uint8_t lfPitchAndFamily = 0x22;
    std::string lfFaceName = "Arial";

    bool operator==(const LogFont&) const = default;
};

// Placement bits of a sleeve picture.
enum SleevePlacement : std::uint8_t {
    kPlaceBottom = 4,     // else top
    kPlaceRight = 8,      // else left
    kPlaceCentred = 0x10,  // overrides the other two
};

// In twips from the top-left corner of the printed part; all zero = none.
struct SleeveRect {
    std::int32_t left, top, right, bottom;
    constexpr bool IsNone() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const SleeveRect&) const = default;
};

// One sleeve style's layout record (122 bytes in the style table).
struct SleeveLayout {
    std::uint16_t nameString;     // string number of the style's name
    std::uint16_t previewBitmap;  // bitmap resource of the preview picture
    std::uint8_t frontPlacement;  // SleevePlacement bits, front bitmap rectangle
    std::uint8_t backPlacement;   // the same for the back bitmap rectangle
    SleeveRect frontTitle;        // on the booklet, 13,710 x 6,795
    SleeveRect frontList1;
    SleeveRect frontList2;
    SleeveRect frontBitmap;
    SleeveRect backTitle;         // on the back inlay, 8,504 x 6,680
    SleeveRect backList;
    SleeveRect backBitmap;
    bool operator==(const SleeveLayout&) const = default;
};

inline constexpr SleeveRect kNoRect{0, 0, 0, 0};

inline constexpr std::array<SleeveLayout, kSleeveStyleCount> kSleeveStyles = {{
    // "Simple List"
    {387, 177, 0, 0, {7025, 170, 13540, 1025}, {7025, 1140, 13540, 6625},
     {170, 170, 6685, 6625}, kNoRect, {510, 2907, 7994, 4332}, kNoRect, kNoRect},
    // "Front Bitmap"
    {388, 178, 12, 0, {7025, 170, 13540, 1025}, kNoRect, {170, 170, 6685, 6625},
     {6855, 0, 13710, 6795}, kNoRect, {510, 170, 7994, 6510}, kNoRect},
    // "Centered Bitmap"
    {389, 179, 16, 0, kNoRect, {170, 170, 6685, 6625}, kNoRect, {6855, 0, 13710, 6795},
     {510, 170, 7994, 1425}, {510, 1595, 7994, 6510}, kNoRect},
    // "Two Side Bitmap"
    {390, 180, 3, 3, {7068, 5814, 13540, 6669}, {170, 170, 6685, 6625}, kNoRect,
     {6855, 0, 13710, 6795}, {510, 5700, 8037, 6555}, kNoRect, {340, 0, 8164, 6680}},
}};

// The jewel-case sleeve of a project, with the defaults of a sleeve reset
// (the title is the CD type's name and is set by the reset).
struct SleeveSettings {
    std::string m_strSleeveTitle;
    std::string m_strBackgroundBitmap;
    std::string m_strSleeveBitmap;
    LogFont m_lfTitle;
    COLORREF m_clrTitle = 9;
    int m_nTitleSize = 100;  // tenths of a point
    LogFont m_lfList;
    COLORREF m_clrList = 9;
    int m_nListSize = 100;
    int m_bFoldingLines = 1;
    int m_bBorders = 1;
    int m_nSleeveStyle = 0;
    std::string m_strCustomList;
    int m_bListArtist = 0;
    int m_bListCdTitle = 0;
    int m_bListAllTracks = 0;
    int m_bListCurrent = 1;
    int m_bCustomList = 0;
    std::string m_strPrevSessions;
    int m_nBackgroundKind = kBackgroundNone;
    COLORREF m_clrBackground = 0xFFFFFF;

    bool operator==(const SleeveSettings&) const = default;
};

}  // namespace orv
