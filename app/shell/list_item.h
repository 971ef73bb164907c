// The two kinds of item a project lists: data items (files and folders)
// and audio tracks, as project files store them, and the CD track files
// (".cda") that audio tracks of an audio CD are read from.
//
// Both are archive objects of schema 1; ProjectItemClasses() is the set of
// classes a project file may hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/framework/archive.h"

namespace orv {

class CListItem {
public:
    static const RuntimeClass kRuntimeClass;

    enum Kind : std::uint32_t { kFolder = 1, kFile = 2 };

    std::string m_strSource;    // path on disk; the trailing entry's placeholder text
    std::string m_strDest;      // path on the CD
    std::uint32_t m_nKind = 0;  // Kind
    std::string m_strReserved;
    // Bytes, a folder's files summed. Files store 32 bits: larger sizes are
    // stored as 0xFFFFFFFF and counted again when the list recounts.
    std::uint64_t m_nSize = 0;
    std::uint32_t m_nReserved = 0;

    void Store(ArchiveWriter& ar) const;
    void Load(ArchiveReader& ar);
    bool operator==(const CListItem&) const = default;
};

class CAudioItem {
public:
    static const RuntimeClass kRuntimeClass;

    enum Kind : int { kCdTrack = 0, kWave = 1 };

    int m_nKind = kWave;
    std::string m_strPath;         // Wave file, or the CD track's ".cda" file
    std::int16_t m_nTrack = -1;    // CD track number; -1 for Wave files (not stored)
    std::uint32_t m_nSectors = 0;  // length
    std::uint32_t m_dwDiscId = 0;  // identity of the source CD; 0 for Wave files

    void Store(ArchiveWriter& ar) const;
    // Also sets the track number from the path.
    void Load(ArchiveReader& ar);
    bool operator==(const CAudioItem&) const = default;
};

const ObjectRegistry& ProjectItemClasses();

// The two characters in front of the last '.' read as a decimal number
// ("Track07.cda" is 7), or -1 when they are not two digits.
std::int16_t TrackNumberFromPath(std::string_view path);

// A path names a CD track file when the text from its last '.' begins with
// ".cda" in any case; a path without '.' is a Wave file.
bool IsCdaPath(std::string_view path);

// Fills item from a CD track file: path, track number, kind 0, the disc
// identity at offset 24 and the length in sectors at offset 32. False when
// the file cannot be opened or is too short.
bool ReadCdaHeader(const std::string& path, CAudioItem& item);

}  // namespace orv
