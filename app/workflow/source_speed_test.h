// The wizard's source speed test: how fast the chosen files can be read,
// as a raw speed class for the wizard to map onto the recorder's speeds.
//
// Items are read grouped by the kind of file system that holds them: CD
// and DVD file systems first, then network file systems (which mark the
// source as slow), then local ones. Like the system speed test it walks
// on totals of its own: the project's counts and the items' sizes stay as
// they are. User-interface thread only; the general progress dialog shows
// each file and the bytes read, and its messages are pumped between files
// and pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

class COrvProApp;
class CProgressDlg;

enum class SourceKind { CdRom, Remote, Fixed };

// The kind of file system that holds the path.
SourceKind GetPathSourceKind(const std::string& path);

struct SourceSpeedResult {
    // -1 open failed, -2 read failed (lastPath names the file), -3 the test
    // could not run; otherwise the speed class 0, 1, 2, 4 or 6.
    int result = -3;
    bool slowSource = false;  // a network item took part
    std::string lastPath;
};

// dataBytes: the project's data size, which scales the dialog's bar.
SourceSpeedResult RunSourceSpeedTest(COrvProApp& app, const std::vector<std::string>& items,
                                     std::uint64_t dataBytes, CProgressDlg& dialog);

}  // namespace orv
