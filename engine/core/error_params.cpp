// The error parameters (see error_params.h).
#include "engine/core/error_params.h"

#include <mutex>

#include "engine/core/port.h"

namespace {

// Holds one process-wide set of error parameters behind a single mutex. The public setters and
// getters pass their field to four small helpers, which do the locking; ErrParamsClear takes the
// lock itself. Each call is atomic on its own, but a series is not, so a reader that fetches two
// parameters can get them from different failures.
struct Params {
    char diskPath[kErrParamTextSize];
    char imageName[kErrParamTextSize];
    char filePath[kErrParamTextSize];
    char interfaceReason[kErrParamTextSize];
    uint32_t sector;
    uint32_t track;
    uint32_t fileIndex;
    uint32_t itemIndex;
};

std::mutex g_lock;
// Static storage is zeroed, so texts read as empty and numbers as 0 before the first set.
Params g_params;

// Taking the array by reference keeps its size: sizeof field is 1024 here, where a pointer
// parameter would give the size of a pointer. A null text is stored as an empty one.
void SetText(char (&field)[kErrParamTextSize], const char* text) {
    std::lock_guard<std::mutex> hold(g_lock);
    OsCopyText(field, sizeof field, text);
}

// The returned string is built before the lock is released, so the caller gets a complete copy and
// no pointer into the shared field.
std::string GetText(const char (&field)[kErrParamTextSize]) {
    std::lock_guard<std::mutex> hold(g_lock);
    return field;
}

void SetNumber(uint32_t& field, uint32_t value) {
    std::lock_guard<std::mutex> hold(g_lock);
    field = value;
}

uint32_t GetNumber(const uint32_t& field) {
    std::lock_guard<std::mutex> hold(g_lock);
    return field;
}

}  // namespace

void ErrParamSetDiskPath(const char* path) { SetText(g_params.diskPath, path); }
void ErrParamSetImageName(const char* name) { SetText(g_params.imageName, name); }
void ErrParamSetFilePath(const char* path) { SetText(g_params.filePath, path); }
void ErrParamSetInterfaceReason(const char* reason) { SetText(g_params.interfaceReason, reason); }
void ErrParamSetSector(uint32_t sector) { SetNumber(g_params.sector, sector); }
void ErrParamSetTrack(uint32_t track) { SetNumber(g_params.track, track); }
void ErrParamSetFileIndex(uint32_t index) { SetNumber(g_params.fileIndex, index); }
void ErrParamSetItemIndex(uint32_t index) { SetNumber(g_params.itemIndex, index); }

std::string ErrParamDiskPath() { return GetText(g_params.diskPath); }
std::string ErrParamImageName() { return GetText(g_params.imageName); }
std::string ErrParamFilePath() { return GetText(g_params.filePath); }
std::string ErrParamInterfaceReason() { return GetText(g_params.interfaceReason); }
uint32_t ErrParamSector() { return GetNumber(g_params.sector); }
uint32_t ErrParamTrack() { return GetNumber(g_params.track); }
uint32_t ErrParamFileIndex() { return GetNumber(g_params.fileIndex); }
uint32_t ErrParamItemIndex() { return GetNumber(g_params.itemIndex); }

void ErrParamsClear() {
    std::lock_guard<std::mutex> hold(g_lock);
    // Done under one lock, so no getter meets a half-cleared text.
    g_params = Params{};
}
