/*
 * Checks which pages the sheet shows for each CD type, which one is active at first, and which one
 * takes dropped files. The drop test looks up its result in the layout for the same type, so both
 * functions have to agree on page positions.
 */
#include "app/pages/sheet_layout.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using P = PageKind;

// `active` is a zero-based index and in each row names the last page. Type 0 shows this best:
// without Load Contents it drops from 5 to 4 and still means Data Track. The flag changes nothing
// in the rows of the other types, though it is true there.
TEST(SheetLayoutTest, PagesByCdType) {
    struct Case {
        int cdType;
        bool loadContents;
        std::vector<P> pages;
        int active;
    } cases[] = {
        {0, true, {P::Sleeve, P::General, P::LoadContents, P::FileNames, P::VolumeInfo, P::DataTrack}, 5},
        {0, false, {P::Sleeve, P::General, P::FileNames, P::VolumeInfo, P::DataTrack}, 4},
        {1, true, {P::Sleeve, P::General, P::FileNames, P::VolumeInfo, P::DataTrack}, 4},
        {2, true, {P::Sleeve, P::General, P::AudioTracks}, 2},
        {3, true, {P::Sleeve, P::General, P::DiscCopy}, 2},
        {4, true, {P::Sleeve, P::General, P::FileNames, P::VolumeInfo, P::DataTrack, P::AudioTracks}, 5},
        {5, true, {P::Sleeve, P::General, P::ImageFile, P::AudioTracks}, 3},
        {6, true, {P::Sleeve, P::General, P::ImageFile}, 2},
        {7, true, {P::Sleeve, P::General, P::FileNames, P::VolumeInfo, P::AudioTracks, P::DataTrack}, 5},
        {9, true, {P::Sleeve, P::General}, 1},
    };
    for (const Case& c : cases) {
        const SheetLayout s = PagesForCdType(c.cdType, c.loadContents);
        EXPECT_EQ(s.pages, c.pages) << c.cdType;
        EXPECT_EQ(s.active, c.active) << c.cdType;
    }
}

// Drops go to the Data Track page (Audio Tracks for an audio CD); the
// other types ignore them.
TEST(SheetLayoutTest, DropsGoToTheDataOrAudioPage) {
    for (int type = 0; type <= 7; ++type) {
        const SheetLayout s = PagesForCdType(type, true);
        // The function sees the type and the page count, not the pages. The count alone would not
        // do: types 4 and 7 both have six pages, with Data Track at index 4 in one and 5 in the
        // other.
        const SheetDrop d = DropTargetFor(type, static_cast<int>(s.pages.size()));
        if (type == 3 || type == 5 || type == 6) {
            EXPECT_EQ(d.page, -1) << type;
            continue;
        }
        ASSERT_GE(d.page, 0) << type;
        EXPECT_EQ(s.pages[static_cast<std::size_t>(d.page)], d.audio ? P::AudioTracks : P::DataTrack) << type;
        EXPECT_EQ(d.audio, type == 2) << type;
    }
}

}  // namespace
}  // namespace orv
