// Which pages the project sheet holds for a CD type, in tab order, which
// of them is active first, and where files dropped anywhere on the sheet go.
#pragma once

#include <vector>

namespace orv {

enum class PageKind {
    Sleeve,
    General,
    FileNames,
    ImageFile,
    VolumeInfo,
    DataTrack,
    LoadContents,
    AudioTracks,
    DiscCopy,
};

struct SheetLayout {
    std::vector<PageKind> pages;
    int active = 0;
};

SheetLayout PagesForCdType(int cdType, bool loadContentsPage);

// A drop on the sheet: the page to make active first (-1: ignore the drop)
// and which list takes the files.
struct SheetDrop {
    int page = -1;
    bool audio = false;
};
SheetDrop DropTargetFor(int cdType, int pageCount);

}  // namespace orv
