// The test's own ECMA-130 check agrees with the engine's formatter on
// sectors of every data form, and finds one changed byte wherever it is.
#include <gtest/gtest.h>

#include <vector>

#include "engine/device/sector_format.h"
#include "tests/engine/device/raw_sector_check.h"

namespace {

TEST(RawSectorCheck, AcceptsFormattedSectorsAndFindsOneChangedByte) {
    struct Case {
        SectorType type;
        uint8_t submode;
        std::vector<size_t> flips;  // header, user data, EDC, P parity, Q parity
    } cases[] = {
        {kSectorMode1Raw, 0, {13, 100, 2065, 2100, 2300}},
        {kSectorForm1Raw, 0x08, {14, 24, 2073, 2200, 2350}},
        {kSectorForm2Raw, 0x20, {12, 30, 2349}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        std::vector<uint8_t> raw(2352);
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7 + 3);
        raw[18] = raw[22] = c.submode;
        raw[16] = raw[20] = 1;
        raw[17] = raw[21] = 2;
        raw[19] = raw[23] = 0;
        SectEncodeRaw(raw.data(), c.type, 1, 1234 + 150, kSectEncode);
        ASSERT_EQ(rawcheck::Check(raw.data(), 1234), "");
        EXPECT_NE(rawcheck::Check(raw.data(), 1235), "");
        for (size_t at : c.flips) {
            std::vector<uint8_t> changed = raw;
            changed[at] ^= 0x40;
            EXPECT_NE(rawcheck::Check(changed.data(), 1234), "") << "byte " << at;
        }
    }
}

}  // namespace
