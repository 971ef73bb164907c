// The error parameters that some code texts name. Written by whoever fails,
// read by ZorGetErrorInfo; each stays until overwritten. Every text is cut
// to its field (kErrParamTextSize bytes with the zero) on a character
// boundary.
//
// Process-wide, guarded by a lock (the writer thread may set a sector).
#pragma once

#include <cstdint>
#include <string>

constexpr int kErrParamTextSize = 1024;

void ErrParamSetDiskPath(const char* path);   // codes 28, 48, 102
void ErrParamSetImageName(const char* name);  // codes 28, 138
void ErrParamSetFilePath(const char* path);   // codes 109, 110, 111
void ErrParamSetSector(uint32_t sector);      // codes 133, 175
void ErrParamSetTrack(uint32_t track);        // codes 187, 188
void ErrParamSetFileIndex(uint32_t index);    // code 253
void ErrParamSetItemIndex(uint32_t index);    // code 253
// Why the SCSI interface library is not usable, as the library tells it
// (220 with status 17, parameter 3); empty when it does not tell.
void ErrParamSetInterfaceReason(const char* reason);

std::string ErrParamDiskPath();
std::string ErrParamImageName();
std::string ErrParamFilePath();
uint32_t ErrParamSector();
uint32_t ErrParamTrack();
uint32_t ErrParamFileIndex();
uint32_t ErrParamItemIndex();
std::string ErrParamInterfaceReason();

// Empties every parameter.
void ErrParamsClear();
