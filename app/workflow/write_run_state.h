// The state of one write, created zeroed by WriteProject and handed to each
// of its steps: which pass is under way, which dialogs and files exist and
// what has reached the disc, so that the passes reuse what was built and
// the clean-up undoes exactly what was done.
#pragma once

namespace orv {

struct WriteRunState {
    int testPending = 0;     // the pass under way is a test write
    int progressShown = 0;   // the write progress dialog exists
    int actionShown = 0;     // the Action dialog of image building is open
    int imageOpen = 0;       // the virtual image was created by this write
    int imageBuilt = 0;      // every data item was added
    int imageMounted = 0;    // the image is laid out at its start address
    int tempIsoWritten = 0;  // "~ORV~PRO.ISO" exists in the temporary folder
    int discWritten = 0;     // sectors were sent to the recorder in this pass
    int isoForBlankDisc = 0; // the ISO image is laid out for a blank disc
    // Sectors that reached the disc in this pass: a session is closed only
    // over something written.
    long long sectorsOnDisc = 0;
    // The disc's tracks when the pass began (-1 unknown): a failed part
    // that left no track behind wrote nothing.
    int tracksAtPassStart = -1;
};

inline constexpr const char* kTempVcdName = "~ORV~PRO.VCD";
inline constexpr const char* kTempIsoName = "~ORV~PRO.ISO";
inline constexpr const char* kTempWaveName = "~ORV~PRO.WAV";

}  // namespace orv
