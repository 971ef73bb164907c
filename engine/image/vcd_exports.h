// The open image as the image exports keep it (its context, its path, the
// fixed-up and mounted marks, a pending system use) and the helpers they
// share with the modules that open an image another way (the saved
// container, the import of a recorded track).
//
// Process-wide, used from the caller's thread.
#pragma once

#include <cstdint>
#include <string>

struct VcdContext;

struct VcdOpenImage {
    VcdContext* ctx = nullptr;
    std::string path;
    bool fixedUp = false;
    bool mounted = false;
    bool sysUsePending = false;
    uint8_t sysUseLength = 0;
    uint8_t sysUse[20] = {};
};
VcdOpenImage& VcdImageState();
// Both marks cleared: the layout no longer matches the image.
void VcdClearMarks();
// The mounted mark cleared: the descriptors, boot area or boot catalog the
// mount generated are stale, while the sizes fix-up settled still hold.
void VcdClearMountMark();
// Makes `ctx` the open image at `path`, marks cleared.
void VcdAdoptImage(VcdContext* ctx, const std::string& path);

// The layout files M and N of the image.
void VcdMakeLayoutNames(const VcdContext* ctx, std::string* m, std::string* n);
void VcdDeleteLayoutFiles(const VcdContext* ctx);
// True when the image holds no entry but the root.
bool VcdIsEmpty(const VcdContext* ctx);
// Volume dates: sixteen digits of local time and a zero offset byte.
void VcdEncodeVolumeDate(int64_t seconds, uint8_t out[17]);
int64_t VcdDecodeVolumeDate(const uint8_t in[17]);
// An entry date (years since 1900 ... seconds rounded down to even, and the
// offset from GMT in 15-minute units) from seconds since 1970, and back.
void VcdEntryDate(int64_t seconds, uint8_t out[7]);
int64_t VcdEntrySeconds(const uint8_t date[7]);
