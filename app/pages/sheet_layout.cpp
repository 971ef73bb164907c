/*
 * Maps a CD type to the sheet's pages and to the page that takes dropped files. The two functions
 * depend on each other: DropTargetFor counts back from the end of the list PagesForCdType builds,
 * so a change of page order there must be matched here.
 */
#include "app/pages/sheet_layout.h"

#include "app/shell/project_types.h"

namespace orv {

SheetLayout PagesForCdType(int cdType, bool loadContentsPage) {
    using P = PageKind;
    SheetLayout s;
    s.pages = {P::Sleeve, P::General};
    auto add = [&s](std::initializer_list<P> more) { s.pages.insert(s.pages.end(), more); };
    switch (cdType) {
    case kCdTypeMultisession:
        if (loadContentsPage) add({P::LoadContents});
        add({P::FileNames, P::VolumeInfo, P::DataTrack});
        break;
    case kCdTypeCdRom: add({P::FileNames, P::VolumeInfo, P::DataTrack}); break;
    case kCdTypeAudio: add({P::AudioTracks}); break;
    case kCdTypeCopy: add({P::DiscCopy}); break;
    case kCdTypeMixedMode: add({P::FileNames, P::VolumeInfo, P::DataTrack, P::AudioTracks}); break;
    case kCdTypeMixedFromImage: add({P::ImageFile, P::AudioTracks}); break;
    case kCdTypeFromImage: add({P::ImageFile}); break;
    case kCdTypeCdExtra: add({P::FileNames, P::VolumeInfo, P::AudioTracks, P::DataTrack}); break;
    default: break;
    }
    // The last page starts active: a CD-ROM project has five pages and opens on index 4, Data
    // Track. An unknown type opens on General, index 1.
    s.active = static_cast<int>(s.pages.size()) - 1;
    return s;
}

SheetDrop DropTargetFor(int cdType, int pageCount) {
    switch (cdType) {
    case kCdTypeMultisession:
    case kCdTypeCdRom:
    case kCdTypeCdExtra: return {pageCount - 1, false};
    case kCdTypeMixedMode: return {pageCount - 2, false};
    case kCdTypeAudio: return {pageCount - 1, true};
    default: return {};
    }
}

}  // namespace orv
