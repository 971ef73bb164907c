// What the copy tests on the emulated bus share: every track of the source
// device at a target copied track at once onto the selected recorder, and
// the check that the recorder's disc holds the mixed disc of the reader
// media (the ISO, then two audio tracks) byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine/include/zor_copy.h"
#include "engine/include/zor_source.h"
#include "tests/engine/device/reader_e2e_support.h"
#include "tests/engine/device/record_e2e_support.h"

namespace record_e2e {

// The source at `target` is found by the scan (as a supported recorder
// when `recorder`), its table of contents read, each track copied.
inline void CopyEveryTrack(EngineHandle handle, uint32_t target, bool recorder) {
    SourceDevice found[4] = {};
    uint32_t count = 4;
    ASSERT_EQ(ZorScanSCSIDevices(handle, found, &count), 0u);
    SourceDevice* source = nullptr;
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 4); ++i)
        if (found[i].target == target) source = &found[i];
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->isRecorder, recorder ? 1 : 0);
    SourceToc toc;
    ASSERT_EQ(ZorReadTOCSCSIDevices(handle, source, &toc), 0u);
    ASSERT_EQ(+toc.tracks, 3);
    for (int i = 0; i < toc.tracks; ++i) {
        SCOPED_TRACE("track " + std::to_string(i + 1));
        CopyRequest rq{};
        rq.trackMode = toc.track[i].mode;
        rq.startSector = toc.track[i].startSector;
        rq.lengthSectors = toc.track[i].lengthSectors;
        rq.sessionFormat = kSessionCdRom;
        ProgressProbe probe;
        ProgressBlock block = probe.Block();
        ASSERT_EQ(ZorCopy(handle, source, &rq, &block), 0u);
        EXPECT_EQ(+rq.readErrors, 0);
        EXPECT_GT(probe.calls[kStageWrite], 0);
    }
    ASSERT_EQ(ZorCloseSession(handle, kCloseAudioOrCdRom, 1, nullptr), 0u);
}

inline void ExpectMixedDiscCopied(const hblx::Medium& disc, const reader_e2e::Media& media) {
    ASSERT_EQ(disc.tracks.size(), 3u);
    const uint32_t blocks = media.isoBlocks();
    // What each track must start with, and how long it is at least (the
    // 150-sector track is padded with silence to the 300-sector minimum).
    struct Expect {
        hblx::TrackMode mode;
        const uint8_t* bytes;
        uint32_t sectors;
        int32_t minimum;
    } expect[] = {
        {hblx::TrackMode::Mode1, media.isoBytes.data(), blocks, int32_t(std::max(blocks, 300u))},
        {hblx::TrackMode::Audio, media.mixedAudioBytes.data(), 225, 300},
        {hblx::TrackMode::Audio, media.mixedAudioBytes.data() + 225 * 2352, 150, 300},
    };
    std::array<uint8_t, hblx::kRawSector> raw;
    for (size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        const hblx::MediumTrack& track = disc.tracks[t];
        const Expect& e = expect[t];
        EXPECT_EQ(track.mode, e.mode);
        EXPECT_GE(track.length(), e.minimum);
        const bool audio = e.mode == hblx::TrackMode::Audio;
        const size_t size = audio ? 2352 : 2048;
        for (int32_t s = 0; s < track.length(); ++s) {
            ASSERT_TRUE(disc.ReadRaw(track.start + s, raw)) << "sector " << s;
            const uint8_t* got = raw.data() + (audio ? 0 : 16);
            const bool equal = uint32_t(s) < e.sectors
                                   ? std::equal(got, got + size, e.bytes + size_t(s) * size)
                                   : std::all_of(got, got + size, [](uint8_t b) { return b == 0; });
            if (!equal) {
                ADD_FAILURE() << "sector " << s << " of the copy differs";
                break;
            }
        }
    }
}

}  // namespace record_e2e
