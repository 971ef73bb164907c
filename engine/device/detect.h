// File and track detection: the search for an ISO 9660 or CD-i volume
// descriptor in the first sectors and what it tells (sector layout, read
// mode, identifiers, creation date). Stateless apart from the device reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_detect.h"

enum DetectSource : int32_t {
    kDetectFile = 0,
    kDetectRecorder = 1,
    kDetectSourceDrive = 2,
};

// Fills the outputs of `info` from the first sectors of a file (`file`
// open for reading) or of the track at info->startSector, with `buffer` of
// `bufferSize` bytes as work space. 0 unless a read failed.
EngineError DetectTrackContent(EngineHandle handle, DetectInfo* info, int32_t source, int file,
                               size_t bufferSize, uint8_t* buffer);

// Takes the candidate identifier at `data[candidate]` ("CD001" or "CD-I ",
// its type byte before it): the sector size is the distance to the same
// identifier again within the first 2,400 bytes, and the outputs come from
// the descriptor, counting only descriptors inside the `length` bytes read.
// `filePosition` is the type byte's place in a file, -1 for a track (whose
// XA rule is the buffer position). False when the candidate is none.
bool DetectDescriptor(const uint8_t* data, size_t length, size_t candidate, int64_t filePosition,
                      DetectInfo* info);
