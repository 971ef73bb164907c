// The sub-code item lists of an at-once recording: request positions turned
// into lengths, and a request's own list checked against the rules of
// pauses and track parts (see record_session.h).
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/device/record_session.h"

namespace {

// Turns each request's sub-code list into the lengths kept in its g_trackTable entry.
// ValidateSubcodeItems copies the list, PositionsToLengths converts it, and ItemRules then checks
// a list the caller marked as its own, if the recorder takes such lists; otherwise one item spans
// the track. The entries' totalSectors and writeMode must be set beforehand, because the lengths
// and the pause limits come from them.
constexpr uint32_t kDefaultItem = ZOR_SUBCODE_TRACK | ZOR_SUBCODE_INDEX;  // 0x05000000 at 0

// The error parameters count from 1, the arguments from 0: track 0, item 2 is reported as 1 and 3.
EngineError ItemFault(uint32_t track, uint32_t item) {
    ErrParamSetFileIndex(track + 1);
    ErrParamSetItemIndex(item + 1);
    return kErrSubcodeValue;
}

int ItemCount(const uint32_t* items) {
    int n = 0;
    while (n < kTrackSubcodeItems && items[n] != 0) ++n;
    // A zero word ends the list, so an item at position 0 counts only because its flag bits are
    // set.
    return n;
}

// Positions to lengths: each item without silence runs to the next one,
// the last to the track's end.
EngineError PositionsToLengths(uint32_t track, TrackTableEntry& entry) {
    const int n = ItemCount(entry.items);
    int previous = -1;
    for (int i = 0; i < n; ++i) {
        // A silence item already holds a length, not a position, so it neither moves nor bounds
        // its neighbours.
        if (entry.items[i] & ZOR_SUBCODE_SILENCE) continue;
        const uint32_t position = entry.items[i] & ZOR_SUBCODE_COUNT_MASK;
        // The first position must be 0 and each later one must be greater than the one before, so
        // no converted item ends up empty.
        if (previous < 0 ? position != 0
                         : position <= (entry.items[previous] & ZOR_SUBCODE_COUNT_MASK))
            return ItemFault(track, uint32_t(i));
        // A position past the track's end would give a negative length.
        if (int64_t(position) >= entry.totalSectors) return ItemFault(track, uint32_t(i));
        previous = i;
    }
    // Second pass from the end, so that each length is taken from the
    // position still stored in the next item.
    uint32_t end = uint32_t(entry.totalSectors);
    for (int i = n - 1; i >= 0; --i) {
        if (entry.items[i] & ZOR_SUBCODE_SILENCE) continue;
        const uint32_t flags = entry.items[i] & ~ZOR_SUBCODE_COUNT_MASK;
        const uint32_t position = entry.items[i] & ZOR_SUBCODE_COUNT_MASK;
        // For 1,000 sectors and positions 0 and 400, the last item becomes 1,000 - 400 = 600 and
        // the first 400 - 0 = 400.
        entry.items[i] = flags | (end - position);
        end = position;
    }
    return kErrOk;
}

// The rules a request's own list must keep, over all tracks in order.
struct ItemRules {
    bool pauseSeen = false;
    bool hasTrackPart = false;
    int64_t trackPart = 0;
    bool inPause = false;
    int64_t pause = 0;
    int32_t previousMode = -1;

    bool Check(const TrackTableEntry& entry, int index, const DriveCaps& caps, uint32_t* silence,
               int32_t* progressAdd) {
        const uint32_t item = entry.items[index];
        const uint32_t length = item & ZOR_SUBCODE_COUNT_MASK;
        if (item & ZOR_SUBCODE_SILENCE) {
            // Silence may only lengthen a pause. It counts towards the pause's minimum and the
            // progress total, but not towards the track's data.
            if (!inPause) return false;
            pause += length;
            *progressAdd += int32_t(length);
            *silence += length;
            return true;
        }
        const bool pauseItem = item & ZOR_SUBCODE_PAUSE;
        const bool trackItem = item & ZOR_SUBCODE_TRACK;
        const bool indexItem = item & ZOR_SUBCODE_INDEX;
        // Two pauses need at least kMinTrackData sectors of track between them; trackPart is 0
        // right after a pause, so a second pause item directly behind the first is refused.
        if (pauseItem && pauseSeen && trackPart < kMinTrackData) return false;
        if (trackItem && hasTrackPart && trackPart < kMinTrackData) return false;
        // Within a pause a track item without the pause flag is refused, so it takes an index item
        // to end the pause.
        if (trackItem && !pauseItem && inPause) return false;
        if (inPause && !pauseItem && (trackItem || indexItem)) {
            const int32_t from = previousMode >= 0 && previousMode < 6 ? previousMode : 0;
            const int32_t to = entry.writeMode >= 0 && entry.writeMode < 6 ? entry.writeMode : 0;
            // The least pause depends on the write modes before and after it. A mode outside 0 to
            // 5, or no earlier checked track, uses table index 0.
            if (pause < caps.identity.gapTable[1][from][to]) return false;
            inPause = false;
            trackPart = 0;
        }
        if (pauseItem) {
            inPause = true;
            pauseSeen = true;
            pause = 0;
            trackPart = 0;
            hasTrackPart = false;
        } else if (trackItem) {
            trackPart = 0;
        }
        if (inPause) {
            pause += length;
        } else {
            trackPart += length;
            hasTrackPart = true;
        }
        return true;
    }
};

}  // namespace

EngineError ValidateSubcodeItems(RecordRequest* requests, uint32_t count, uint32_t* silence,
                                 const DriveCaps& caps) {
    *silence = 0;
    const RecordRequest& first = requests[0];
    // The first request's flags speak for the whole run; without either, the entries' items stay
    // untouched.
    if (!first.discAtOnce && !first.sessionAtOnce) return kErrOk;
    // Kept outside the loop so that a pause at the end of one track carries on into the next.
    ItemRules rules;
    for (uint32_t t = 0; t < count; ++t) {
        RecordRequest& request = requests[t];
        TrackTableEntry& entry = g_trackTable[t];
        const bool own = request.itemsMarker == ZOR_SUBCODE_MARKER;
        if (!own) {
            std::memset(request.items, 0, sizeof request.items);
            request.items[0] = kDefaultItem;
        }
        std::memcpy(entry.items, request.items, sizeof entry.items);
        entry.items[kTrackSubcodeItems - 1] = 0;  // a list always ends
        // With the default item this also refuses a track of no sectors, since position 0 is not
        // below a total of 0.
        if (EngineError e = PositionsToLengths(t, entry)) return e;

        if (own && (caps.identity.subcodeItems & 1)) {
            const int n = ItemCount(entry.items);
            int64_t running = 0;
            int32_t progressAdd = 0;
            for (int i = 0; i < n; ++i) {
                if (!rules.Check(entry, i, caps, silence, &progressAdd)) return ItemFault(t, uint32_t(i));
                if (!(entry.items[i] & ZOR_SUBCODE_SILENCE)) {
                    running += entry.items[i] & ZOR_SUBCODE_COUNT_MASK;
                    if (running > entry.totalSectors) return ItemFault(t, uint32_t(i));
                }
            }
            // The data items must cover the track exactly. An empty list sums to 0 and is reported
            // as item 1.
            if (running != entry.totalSectors) return ItemFault(t, uint32_t(n > 0 ? n - 1 : 0));
            entry.progressSectors += progressAdd;
            entry.itemsGiven = 1;
            rules.previousMode = entry.writeMode;
        } else {
            std::memset(entry.items, 0, sizeof entry.items);
            // The default item starts at 0, so its length is the whole track: 1,000 sectors give
            // 0x050003E8.
            entry.items[0] = kDefaultItem | uint32_t(entry.totalSectors);
            entry.itemsGiven = 0;
        }
    }
    return kErrOk;
}
