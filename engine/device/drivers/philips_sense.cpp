// The Philips family's sense map, and the one place that recovers a drive
// that asks for it. The map itself is pure: it is also the writer thread's
// status callback and the completion of posted commands, where sending a
// recovery command on the busy request would be wrong, so recovery happens
// after mapping, in the caller's own command path, at most once.
#include <array>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/philips.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"

namespace {

struct AscCode {
    uint8_t asc;
    uint8_t code;
};

// ASC -> engine code; every ASC not named here is 244.
constexpr AscCode kSenseMap[] = {
    {0x00, 0}, {0x34, 0}, {0xB5, 0},
    {0xE2, 140},
    {0x3D, 143}, {0x44, 143}, {0xE0, 143},
    {0x40, 144}, {0x42, 144},
    {0x04, 146},
    {0x29, 147},
    {0x53, 148},
    {0x11, 160},
    {0x17, 161}, {0x18, 161},
    {0xA6, 164}, {0xA7, 164}, {0xB6, 164},
    {0x0C, 165},
    {0x15, 166},
    {0x21, 167}, {0xA1, 167}, {0xB2, 167},
    {0x63, 168}, {0xA0, 168}, {0xA2, 168}, {0xB3, 168},
    {0xA9, 169}, {0xE1, 169}, {0xEA, 169},
    {0xAA, 170},
    {0x50, 171},
    {0x65, 174},
    {0xAD, 175},
    {0xA8, 178}, {0xAC, 178},
    {0xC0, 179}, {0xC1, 179}, {0xE7, 179},
    {0xE9, 180},
    {0xB1, 183},
    {0xB8, 184},
    {0xD0, 185},  // recovery needed
    {0xE6, 186},
    {0xE8, 187},
    {0x64, 189}, {0xAE, 189},
    {0xBF, 192},
    {0x28, 200},
    {0x3A, 201},
    {0xA4, 203},
    {0x09, 204}, {0x30, 204}, {0x31, 204}, {0x33, 204}, {0x85, 204}, {0xA3, 204},
    {0x03, 205}, {0x84, 205},
    {0x5A, 206},
    {0x83, 207},
    {0x81, 208}, {0xAB, 208},
    {0xA5, 209},
    {0x57, 210},
    {0x1A, 221}, {0x20, 221}, {0x24, 221}, {0x26, 221}, {0x2C, 221}, {0x43, 221},
    {0x48, 221}, {0x82, 221}, {0xB9, 221},
    {0xB7, 222},
    {0x08, 223}, {0x47, 223},
    {0x25, 224},
    {0xAF, 240}, {0xB4, 240}, {0xD5, 240},
    {0xB0, 241},
    {0xE3, 243}, {0xEB, 243},
    {0xD1, 247}, {0xD2, 247}, {0xD3, 247}, {0xD4, 247}, {0xD6, 247},
    {0x2A, 248},
};

constexpr std::array<uint8_t, 256> MakeTable() {
    std::array<uint8_t, 256> table{};
    for (uint8_t& code : table) code = kPhErrSenseOther;
    for (const AscCode& entry : kSenseMap) table[entry.asc] = entry.code;
    return table;
}
constexpr std::array<uint8_t, 256> kCodeOfAsc = MakeTable();

// Only these models can repair themselves on request.
bool Recovers(int32_t model) { return model == kPhCdd2000 || model == kPhCdd2600; }

}  // namespace

EngineError PhilipsMapStatus(ScsiRequest* request) {
    const uint16_t status = ScsiLoadStatus(request);
    if (status == kTsOk) return kErrOk;
    if (status != kTsCheckCondition) return MakeEngineError(kErrScsi, status);
    const uint8_t asc = request->sense[12];
    const uint8_t code = kCodeOfAsc[asc];
    if (code == 0) return kErrOk;
    return MakeEngineError(code, 0, asc);
}

EngineError PhilipsRecover(uint32_t) {
    ScsiRequest* r = &g_drvSession.command;
    DrvBeginCommand(r, 0xEC, 10, 0, kScsiNoData);  // vendor RECOVER
    // Mapped only: a recovery that itself asks for recovery is not repeated.
    return DrvExecute(r, PhilipsMapStatus);
}

EngineError PhRecoverIfAsked(EngineError mapped) {
    if (EngineCode(mapped) != kPhErrRecoveryNeeded || !Recovers(PhModel())) return mapped;
    const EngineError recovered = PhilipsRecover(0);
    return recovered == kErrOk ? MakeEngineError(kErrUnitNotReady, 0, 0x04) : recovered;
}

EngineError PhExecute(ScsiRequest* request) {
    return PhRecoverIfAsked(DrvExecute(request, PhilipsMapStatus));
}
