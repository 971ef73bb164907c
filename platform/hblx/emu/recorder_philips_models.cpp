/*
 * Holds the table of recorder models as a compile-time array and hands it out read-only. A row
 * joins the INQUIRY strings to a model code, and that code, through the Ph predicates of the
 * header, decides behaviour: cdd2000 and cdr4220 both carry code 6 and differ only in name and
 * strings. A new row must pad product to 16 characters and revision to 4, as the rows here do.
 */
#include "platform/hblx/emu/recorder_philips_models.h"

namespace hblx {
namespace {

// Product identifications keep the blanks the engine's table matches on.
constexpr PhilipsModel kModels[] = {
    {"cdd521", "PHILIPS", "CDD521/10       ", "2.06", 1, '1', 512},
    {"pcd200", "KODAK", "CDD521/02       ", "1.04", 1, '1', 512},
    {"rf4100", "PLASMON", "RF4100          ", "1.10", 4, '1', 512},
    {"cdr2000", "SAF", "CD-R2000        ", "1.10", 4, '1', 512},
    {"cdd522", "PHILIPS", "CDD522/10       ", "1.26", 5, '2', 512},
    {"pcd225", "KODAK", "PCD225          ", "1.26", 5, '2', 512},
    {"cdd2000", "PHILIPS", "CDD2000         ", "1.26", 6, '2', 1024},
    {"cdr100ipw", "GRUNDIG", "CDR100IPW       ", "1.26", 6, '2', 1024},
    {"cdr240", "KODAK", "CDR-240         ", "1.26", 6, '2', 1024},
    {"cr2401ts", "MITSUMI", "CD-R CR-2401TS  ", "1.26", 6, '2', 1024},
    {"cdr4220", "PLASMON", "CDR4220         ", "1.26", 6, '2', 1024},
    {"cdr432", "WPI", "CDR-432         ", "1.26", 6, '2', 1024},
    {"pcd600", "KODAK", "KHSW/OB-01      ", "1.00", 7, '2', 1024},
    {"dws114x", "PIONEER", "CD-WO DW-S114X  ", "1.00", 8, '2', 2048},
    {"drr504x", "PIONEER", "CD-WO DR-R504X  ", "1.00", 1000, '2', 2048},
    {"cdd2600", "PHILIPS", "CDD2600         ", "1.07", 9, '3', 512},
    {"crdr24s", "SANYO", "CD-WO CRD-R24S  ", "1.00", 110, '2', 1024},
    {"ew50", "TYUDEN", "CD-WO EW-50     ", "1.00", 110, '2', 1024},
};

}  // namespace

// The span points into a static array, so a caller may keep it or its rows for the whole run.
std::span<const PhilipsModel> PhilipsModels() { return kModels; }

}  // namespace hblx
