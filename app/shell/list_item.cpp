/*
 * Saves and restores the two item classes in a project archive and reads a CD track file into an
 * audio item. Each Load reads the fields in the order and width its Store wrote them, so the two
 * must be changed together. The track number is not archived: both Load and ReadCdaHeader derive
 * it from the path.
 */
#include "app/shell/list_item.h"

#include <algorithm>

#include <fstream>
#include <strings.h>

namespace orv {

const RuntimeClass CListItem::kRuntimeClass{"CListItem", 1};
const RuntimeClass CAudioItem::kRuntimeClass{"CAudioItem", 1};

// The set is built on the first call and the same object is returned from then on.
const ObjectRegistry& ProjectItemClasses() {
    static const ObjectRegistry registry{&CListItem::kRuntimeClass, &CAudioItem::kRuntimeClass};
    return registry;
}

void CListItem::Store(ArchiveWriter& ar) const {
    ar.PutString(m_strSource);
    ar.PutString(m_strDest);
    ar.PutU32(m_nKind);
    ar.PutString(m_strReserved);
    // The size is capped, not truncated: 5,000,000,000 is stored as 4294967295, where a plain cast
    // would keep 705032704.
    ar.PutU32(static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nSize, UINT32_MAX)));
    ar.PutU32(m_nReserved);
}

void CListItem::Load(ArchiveReader& ar) {
    m_strSource = ar.String();
    m_strDest = ar.String();
    m_nKind = ar.U32();
    m_strReserved = ar.String();
    m_nSize = ar.U32();
    m_nReserved = ar.U32();
}

void CAudioItem::Store(ArchiveWriter& ar) const {
    ar.PutU16(static_cast<std::uint16_t>(m_nKind));
    ar.PutString(m_strPath);
    ar.PutU32(m_nSectors);
    ar.PutU32(m_dwDiscId);
}

void CAudioItem::Load(ArchiveReader& ar) {
    m_nKind = ar.U16();
    m_strPath = ar.String();
    m_nSectors = ar.U32();
    m_dwDiscId = ar.U32();
    m_nTrack = TrackNumberFromPath(m_strPath);
}

std::int16_t TrackNumberFromPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // With fewer than two characters before the dot, the indexes below would wrap round: "7.cda"
    // has its dot at 1 and gives -1.
    if (dot == std::string_view::npos || dot < 2) return -1;
    const char tens = path[dot - 2];
    const char units = path[dot - 1];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return -1;
    return static_cast<std::int16_t>((tens - '0') * 10 + (units - '0'));
}

bool IsCdaPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = path.substr(dot);
    // The length test keeps the comparison inside the view, which need not end in a null. Text
    // after the four characters is ignored, so ".cdax" passes too.
    return ext.size() >= 4 && strncasecmp(ext.data(), ".cda", 4) == 0;
}

namespace {

bool ReadU32At(std::ifstream& in, std::streamoff offset, std::uint32_t& value) {
    unsigned char b[4];
    in.seekg(offset);
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    // Low byte first, whatever the machine's byte order: 10 27 00 00 in hex gives 10000.
    value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
}

}  // namespace

bool ReadCdaHeader(const std::string& path, CAudioItem& item) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    item.m_strPath = path;
    item.m_nTrack = TrackNumberFromPath(path);
    item.m_nKind = CAudioItem::kCdTrack;
    // On false the item is already partly filled: path, track and kind are set, and the disc
    // identity too when only the length could not be read.
    return ReadU32At(in, 24, item.m_dwDiscId) && ReadU32At(in, 32, item.m_nSectors);
}

}  // namespace orv
