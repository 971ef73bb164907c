/*
 * Converts file entries between the in-memory struct and a fixed little-endian record, builds the
 * index keys from that record and computes how long a directory record will be. The key builders
 * read encoded bytes, so an entry passes through FileEntryEncode first, as in VcdSelectIndex. Each
 * key opens with the parent number, which keeps the entries of one directory together in every
 * index. Encoder, decoder and builders share one set of offsets and must change together.
 */
#include "engine/image/file_entry.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/port.h"
#include "engine/image/db_bytes.h"
#include "engine/image/iso_records.h"

using namespace vcddb;

namespace {
// Field offsets of the record.
enum : int {
    // Several fields touch: the 11 bytes of the version end at the date, whose 7 end at oSuLen,
    // and the 36 bytes at oSu end at oSource. Widening one moves the rest.
    oParent = 0, oStart = 4, oSize = 8, oJSize = 12, oExtAttr = 16, oFlags = 17, oGap = 18,
    oUnit = 19, oSession = 20, oIso = 24, oJoliet = 156, oVersion = 288, oDate = 299,
    oSuLen = 306, oSu = 307, oSource = 343, oKind = 612, oType = 616, oCreator = 620,
    oXaOwner = 624, oXaAttr = 628,
};
}  // namespace

void FileEntryEncode(const FileEntry& e, uint8_t* p) {
    memset(p, 0, kFileEntrySize);
    PutLE16(p + oParent, uint16_t(e.parent));
    PutLE16(p + 2, e.reserved2);
    PutLE32(p + oStart, e.startSector);
    PutLE32(p + oSize, e.size);
    PutLE32(p + oJSize, e.jolietSize);
    p[oExtAttr] = e.extAttrLength;
    p[oFlags] = e.isoFlags;
    p[oGap] = e.interleaveGap;
    p[oUnit] = e.fileUnitSize;
    PutLE16(p + oSession, e.sessionSlot);
    PutLE16(p + 22, e.zero22);
    PutText(p + oIso, kIsoNameField, e.isoName);
    PutText(p + oJoliet, kIsoNameField, e.jolietName);
    PutText(p + oVersion, 11, e.version);
    memcpy(p + oDate, e.date, 7);
    p[oSuLen] = e.systemUseLength > 36 ? 36 : e.systemUseLength;
    memcpy(p + oSu, e.systemUse, 36);
    PutText(p + oSource, kSourcePathField, e.sourcePath);
    PutLE16(p + oKind, e.kind);
    PutLE16(p + 614, e.reserved614);
    PutLE32(p + oType, e.fileType);
    PutLE32(p + oCreator, e.creator);
    PutLE32(p + oXaOwner, e.xaOwner);
    PutLE32(p + oXaAttr, e.xaAttributes);
}

void FileEntryDecode(const uint8_t* p, FileEntry& e) {
    e.parent = int16_t(GetLE16(p + oParent));
    e.reserved2 = GetLE16(p + 2);
    e.startSector = GetLE32(p + oStart);
    e.size = GetLE32(p + oSize);
    e.jolietSize = GetLE32(p + oJSize);
    e.extAttrLength = p[oExtAttr];
    e.isoFlags = p[oFlags];
    e.interleaveGap = p[oGap];
    e.fileUnitSize = p[oUnit];
    e.sessionSlot = GetLE16(p + oSession);
    e.zero22 = GetLE16(p + 22);
    GetText(p + oIso, kIsoNameField - 1, e.isoName);
    GetText(p + oJoliet, kIsoNameField - 1, e.jolietName);
    GetText(p + oVersion, 10, e.version);
    memcpy(e.date, p + oDate, 7);
    // Capped on reading as well as on writing, so the length stays within the 36 bytes copied.
    e.systemUseLength = p[oSuLen] > 36 ? 36 : p[oSuLen];
    memcpy(e.systemUse, p + oSu, 36);
    GetText(p + oSource, kSourcePathField - 1, e.sourcePath);
    e.kind = GetLE16(p + oKind);
    e.reserved614 = GetLE16(p + 614);
    e.fileType = GetLE32(p + oType);
    e.creator = GetLE32(p + oCreator);
    e.xaOwner = GetLE32(p + oXaOwner);
    e.xaAttributes = GetLE32(p + oXaAttr);
}

namespace {

// The name of the keys: the Joliet name when there is one, else the ISO
// name; 128 bytes followed by the 129th.
const uint8_t* KeyName(const uint8_t* r) { return r[oJoliet] ? r + oJoliet : r + oIso; }
// Turns the number round for byte-wise comparison: 258 is stored as 02 01 in the record and as 01
// 02 in the key.
void PutParent(const uint8_t* r, uint8_t* k) { PutBE16(k, GetLE16(r + oParent)); }
// Flipping the bit makes entries that have it sort before those that differ only in lacking it.
uint8_t FlagsAssocFirst(const uint8_t* r) { return uint8_t(r[oFlags] ^ kIsoAssociated); }

// Subtracting puts higher versions first: ";1" gives 499, ";3" gives 497, and no semicolon gives
// 500.
uint16_t VersionNumber(const uint8_t* r) {
    char v[12];
    GetText(r + oVersion, 11, v);
    const char* semi = strchr(v, ';');
    if (!semi) return 500;
    return uint16_t(500 - atoi(semi + 1));
}

// Bytes 131 to 133, 135, 138 and 139 are not written, so the caller must zero the key first.
bool BuildNum(const uint8_t* r, uint8_t* k) {
    PutParent(r, k);
    memcpy(k + 2, KeyName(r), 129);
    k[134] = FlagsAssocFirst(r);
    PutBE16(k + 136, VersionNumber(r));
    PutBE16(k + 140, GetLE16(r + oSession));
    return true;
}
// The session comes before the name, so a directory's entries are grouped by session.
bool BuildVol(const uint8_t* r, uint8_t* k) {
    PutParent(r, k);
    PutBE16(k + 2, GetLE16(r + oSession));
    memcpy(k + 4, KeyName(r), 129);
    k[134] = r[oFlags];
    return true;
}
bool BuildDate(const uint8_t* r, uint8_t* k) {
    PutParent(r, k);
    memcpy(k + 2, r + oDate, 7);
    memcpy(k + 9, r + oIso, 129);
    return true;
}
// No name is included: files of equal size in one directory get equal keys.
bool BuildSize(const uint8_t* r, uint8_t* k) {
    PutParent(r, k);
    PutBE32(k + 4, GetLE32(r + oSize));
    return true;
}
bool BuildExt(const uint8_t* r, uint8_t* k) {
    PutParent(r, k);
    const uint8_t* name = KeyName(r);
    size_t len = strnlen(reinterpret_cast<const char*>(name), 129);
    const uint8_t* dot = static_cast<const uint8_t*>(memchr(name, '.', len));
    // Splits at the first dot: "A.TAR.GZ" gives extension "TAR" and stem "A". Without a dot the
    // extension bytes stay as the caller zeroed them.
    size_t stem = dot ? size_t(dot - name) : len;
    if (dot) {
        size_t ext = len - stem - 1;
        memcpy(k + 2, dot + 1, ext < 3 ? ext : 3);
    }
    memcpy(k + 5, name, stem < 128 ? stem : 128);
    k[133] = r[oFlags];
    return true;
}
bool BuildTypeOr(const uint8_t* r, uint8_t* k, int field) {
    PutParent(r, k);
    // Copied as stored, least significant byte first, so equal values group together but do not
    // sort numerically.
    memcpy(k + 4, r + field, 4);
    memcpy(k + 8, KeyName(r), 129);
    k[138] = FlagsAssocFirst(r);
    return true;
}
bool BuildType(const uint8_t* r, uint8_t* k) { return BuildTypeOr(r, k, oType); }
bool BuildCreat(const uint8_t* r, uint8_t* k) { return BuildTypeOr(r, k, oCreator); }

// VcdKey indexes this table by id without a check, so the rows must follow the order of the key
// ids.
const VcdKeyInfo kKeys[kVcdKeyCount] = {
    {"NUM__KEY", 142, true, BuildNum},   {"VOL__KEY", 138, false, BuildVol},
    {"DATE_KEY", 140, false, BuildDate}, {"SIZE_KEY", 8, false, BuildSize},
    {"EXT__KEY", 134, false, BuildExt},  {"TYPE_KEY", 140, false, BuildType},
    {"CREATKEY", 140, false, BuildCreat},
};

}  // namespace

const VcdKeyInfo& VcdKey(int id) { return kKeys[id]; }

uint32_t VcdRecordLength(const FileEntry& e, bool joliet, bool mode2) {
    uint32_t id;
    if (joliet) {
        const char* name = e.jolietName[0] ? e.jolietName : e.isoName;
        id = uint32_t(AnsiUcs2Length(name) + AnsiUcs2Length(e.version)) * 2;
    } else {
        id = uint32_t(strlen(e.isoName) + strlen(e.version));
    }
    if (id == 0) id = 1;  // "." and ".." records carry one byte
    // An even identifier gets a pad byte: "A.TXT" with ";1" has 7 characters and gives 40,
    // "AB.TXT" with ";1" has 8 and gives 42.
    uint32_t len = 33 + id + ((id & 1) == 0 ? 1 : 0);
    if (mode2) len += kXaFieldLength;
    if (!joliet) len += e.systemUseLength;
    return len + (len & 1);  // ECMA-119 9.1.1: a record's length is even
}
