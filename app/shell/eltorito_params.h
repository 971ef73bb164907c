// The El Torito parameter file (".ELT") of a bootable CD project: an INI
// file whose [ElTorito], [DefEntry], [Section1..N] and [Entry1..M] sections
// fill the engine's ElToritoParams record.
//
// Every key is required and must not be empty; numbers are hexadecimal but
// for the two counts, which are decimal and lie in 1-8. Texts are cut to
// their fields, boot image paths upper-cased.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/include/zor_eltorito.h"

namespace orv {

// The hexadecimal digits after the last 'x' or 'X' of the text (its first
// character not examined), or of the whole text; 0 when none follow.
// "7C0", "0x7C0" and "h7c0x7C0" all give 0x7C0.
uint32_t ParseHexValue(std::string_view text);

// Fills `params` (cleared first) from the file. False after showing string
// 133 when the file is missing or a value is missing, empty or out of range.
bool ReadElToritoParamFile(std::string_view fileName, ElToritoParams& params);

}  // namespace orv
