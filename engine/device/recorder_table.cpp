// The recorder table and its lookup.
#include "engine/device/recorder_table.h"

#include <cstring>

namespace {
constexpr uint32_t kNone = 0xFFFFFFFFu;
// A literal shorter than the 20-byte productId leaves zero bytes after it, and DrvFindRecorder
// takes the length from them. Blanks inside the quotes count: they are compared like letters.
#define ROW(product, name, model, driver) \
    {product, name, {kNone, kNone, kNone}, model, driver}
}  // namespace

// The first matching row wins, so a new row must stand above any shorter one that its
// identification begins with, or it will not be reached. Row 0 and the 0xFF row must stay first
// and last, because the loops start at 1 and stop at 0xFF. A 16-character identification, blanks
// included, demands the whole product field; a shorter one such as "CD-R CR-22" leaves the rest
// open.
const RecorderTableEntry g_recorderTable[] = {
    ROW("                ", "No Driver Selected", 0, nullptr),
    ROW("CR-1420C        ", "Acer CR-1420C", 82, &RicohDriver),
    ROW("CDR-2X  TYPE II ", "Caravell CDR-2X Type II", 32, &JvcDriver),
    ROW("CDR2000         ", "Creative CDR2000", 81, &RicohDriver),
    ROW("CDR4210         ", "Creative CDR4210", 100, &MatsushitaDriver),
    ROW("CDR100IPW       ", "Grundig CDR 100 IPW", 6, &PhilipsDriver),
    ROW("WCD-ROM XR-W1001", "JVC XR-W1001", 30, &JvcDriver),
    ROW("XR-W2001        ", "JVC XR-W2001", 32, &JvcDriver),
    ROW("XR-W2010        ", "JVC XR-W2010", 35, &JvcDriver),
    ROW("CDR-240         ", "Kodak CDR-240", 6, &PhilipsDriver),
    ROW("CDD521/02       ", "Kodak PCD-200", 1, &PhilipsDriver),
    ROW("PCD225         ", "Kodak PCD-225", 5, &PhilipsDriver),
    ROW("KHSW/OB-01      ", "Kodak PCD-600", 7, &PhilipsDriver),
    ROW("CD-R   CW-7501  ", "Matsushita CW-7501", 100, &MatsushitaDriver),
    ROW("CD-R   LK-MW602 ", "Matsushita LK-MW602", 100, &MatsushitaDriver),
    ROW("CD-R CR-2401TS  ", "Mitsumi CD-R CR-2401TS", 6, &PhilipsDriver),
    ROW("CD-R CR-22", "Mitsumi CR-22xx", 90, &MitsumiDriver),
    ROW("CDS615E         ", "Olympus CDS615E", 60, &SonyDriver),
    ROW("CD-R 650        ", "Optima CD-R 650", 60, &SonyDriver),
    ROW("CDD2000", "Philips CDD-2000", 6, &PhilipsDriver),
    ROW("CDD2600", "Philips CDD-2600", 9, &PhilipsDriver),
    ROW("CDD521/10       ", "Philips CDD-521", 1, &PhilipsDriver),
    ROW("CDD522/10       ", "Philips CDD-522", 5, &PhilipsDriver),
    ROW("RCD 4X4         ", "Pinnacle RCD 4X4", 36, &JvcDriver),
    ROW("        RCD-200 ", "Pinnacle RCD-202", 30, &JvcDriver),
    ROW("RCD-1000        ", "Pinnacle RCD-1000", 32, &JvcDriver),
    ROW("RCD5020         ", "Pinnacle RCD-5020", 32, &JvcDriver),
    ROW("RCD5040         ", "Pinnacle RCD-5040", 35, &JvcDriver),
    ROW("CHANGR DRM-5004X", "Pioneer Changer DRM-5004X", 500, &ChangerDriver),
    ROW("CD-WO DR-R504X  ", "Pioneer Changer Internal Unit", 1000, &PhilipsDriver),
    ROW("CD-WO DW-S114X  ", "Pioneer DW-S114X", 8, &PhilipsDriver),
    ROW("RF4100          ", "Plasmon RF-4100", 4, &PhilipsDriver),
    ROW("CDR4220         ", "Plasmon CDR4220", 6, &PhilipsDriver),
    ROW("CD-R   PX-R24CS ", "Plextor PX-R24CS", 82, &RicohDriver),
    ROW("RS1060C         ", "Ricoh RS1060C", 81, &RicohDriver),
    ROW("RO1060C         ", "Ricoh RO1060C", 81, &RicohDriver),
    ROW("RO-1420C        ", "Ricoh RO-1420C", 82, &RicohDriver),
    ROW("CD-WO CRD-R24S  ", "Sanyo CRD-R24S", 110, &PhilipsDriver),
    ROW("CD-R2000        ", "Smart and Friendly CD-R 2000", 4, &PhilipsDriver),
    ROW("CD-R2004        ", "Smart and Friendly CD-R 2004", 64, &SonyDriver),
    ROW("CD-R   CDU920S  ", "Sony CDU-920S", 60, &SonyDriver),
    ROW("CD-R   CDU924S  ", "Sony CDU-924S", 64, &SonyDriver),
    ROW("CD-WO EW-50     ", "T.Yuden EW-50", 110, &PhilipsDriver),
    ROW("CD-R50S-000     ", "Teac CD-R50S-000", 36, &JvcDriver),
    ROW("CDR-432         ", "WPI CDR-432", 6, &PhilipsDriver),
    ROW("CDR100          ", "Yamaha CDR100", 70, &YamahaDriver),
    ROW("CDR102          ", "Yamaha CDR102", 72, &YamahaDriver),
    {"\xFF", "", {kNone, kNone, kNone}, 0, nullptr},
};
#undef ROW

// Returns a pointer into the static table, so there is nothing to free. For "CDD2600" followed by
// blanks, the CDD2000 row fails at its fifth character, then the CDD2600 row matches on all 7 and
// yields model code 9 with PhilipsDriver.
const RecorderTableEntry* DrvFindRecorder(const char* product, int32_t* rowIndex,
                                          uint32_t productLength) {
    if (!product) return nullptr;
    // The reported identification may be unterminated (raw INQUIRY bytes).
    size_t given = strnlen(product, productLength);
    for (int32_t row = 1; static_cast<uint8_t>(g_recorderTable[row].productId[0]) != 0xFF; ++row) {
        const RecorderTableEntry& entry = g_recorderTable[row];
        size_t length = strnlen(entry.productId, sizeof entry.productId);
        // An empty identification would match every product, since comparing 0 bytes succeeds. One
        // longer than the reported text cannot match and could make memcmp read past its end: a
        // product of 6 characters is not compared with a 16-character row.
        if (length == 0 || length > given) continue;
        if (std::memcmp(entry.productId, product, length) == 0) {
            // Written only on a match; when the result is null the caller's index keeps its old
            // value.
            if (rowIndex) *rowIndex = row;
            return &entry;
        }
    }
    return nullptr;
}
