// Listing folders and drives for the wizard's browser, checked against
// find(1) and against a throwaway tree that holds what a home folder holds:
// hidden files, special files, links that loop and names too long for the
// image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "app/shell/test_support.h"
#include "app/wizard/browser/folder_contents.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Lists throwaway folders, mount tables and hidden-name files through the browser's listing code
// and compares the results with find(1) or with fixed expectations. Folder listings are reduced to
// sets of names, because their order is not what is tested here; drives are compared in order.
// FolderFixture builds one tree with the awkward entries, and its tests list different parts of
// it. The path and parsing helpers are checked on plain strings, without that tree.
std::set<std::string> Names(const CFolderContents& c) {
    std::set<std::string> out;
    for (const CFolderEntry& e : c.m_entries) out.insert(e.m_name);
    return out;
}

// What find(1) lists of a folder the way the browser should: files and
// folders, links followed, no hidden names.
std::set<std::string> FindNames(const fs::path& dir) {
    // With -L the type tested is that of a link's target, so links to files and folders are
    // listed. A broken link stays a link and a pipe is neither type, so both drop out.
    const std::string cmd = "find -L '" + dir.string() +
                            "' -mindepth 1 -maxdepth 1 ! -name '.*' \\( -type f -o -type d \\) -printf '%f\\n' 2>/dev/null";
    std::set<std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    char line[4096];
    // If find cannot be started the set stays empty and the comparison in the test fails, instead
    // of the test crashing on a null stream.
    while (p && fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.insert(s);
    }
    if (p) pclose(p);
    return out;
}

TEST(JoinSourcePath, BuildsWholePathsAndRefusesWhatTheImageCannotRecord) {
    // "/abc/" is 5 bytes, so this name reaches the limit exactly. Below "/abcd" the same name
    // makes the path one byte longer, which must give no path at all.
    const std::string longName(kMaxSourcePath - 5, 'n');  // "/abc/" + name is exactly the limit
    struct Case {
        std::string parent, name;
        std::optional<std::string> want;
    } cases[] = {
        {"/", "etc", "/etc"},
        {"/home/ann", "notes.txt", "/home/ann/notes.txt"},
        {"/home/ann/", "notes.txt", "/home/ann/notes.txt"},
        {"/abc", longName, "/abc/" + longName},
        {"/abcd", longName, std::nullopt},  // one byte over: never cut to a shorter path
        {"/home/ann", "", std::nullopt},
        {"/m", "na\xc3\xafve file", "/m/na\xc3\xafve file"},  // names pass through as they are
    };
    for (const Case& c : cases) EXPECT_EQ(JoinSourcePath(c.parent, c.name), c.want) << c.parent << " + " << c.name;
}

// The extension comes back in upper case with its dot. Only the last dot of the file name counts,
// so "a.tar.gz" gives ".GZ", and a name that ends in a dot gives just ".".
TEST(FileExtension, IsTakenAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/home/ann/MY.DIR/README", ""},  // the folder's dot is not the file's
        {"/home/ann/readme.txt", ".TXT"},
        {"/src/a.tar.gz", ".GZ"},
        {"/src/Makefile", ""},
        {"/src/trailing.", "."},
        {"plain.Wav", ".WAV"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExtension(c.path), c.want) << c.path;
}

class FolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("docs/letter.txt", "hello");
        dir.Write("docs/sub/deep.txt", "x");
        dir.Write("empty_only_files/a.bin", std::string(1000, 'a'));
        // The 123 bytes are looked for again in the listing, both for the file itself and for the
        // link to it.
        dir.Write("photo.jpg", std::string(123, 'p'));
        dir.Write(".profile", "hidden");
        dir.Write(".config/app.conf", "hidden folder");
        dir.Write("Case", "upper");
        dir.Write("case", "lower");
        // A named pipe is neither a file nor a folder, and opening one for reading can block until
        // a writer appears, so a listing has to leave it out.
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        fs::create_directory_symlink(dir.Path(), dir / "loop_to_top");      // holds itself
        // The link sits in docs/sub and leads to docs, the parent of the folder that holds it.
        // Following it would go round without end.
        fs::create_directory_symlink(dir / "docs", dir / "docs/sub/up");   // back up the tree
        fs::create_directory_symlink(dir / "docs/sub", dir / "to_sub");     // elsewhere: followed
        // The target is never created, so the link leads nowhere and must not be listed.
        fs::create_symlink(dir / "gone", dir / "broken");
        fs::create_symlink(dir / "photo.jpg", dir / "photo_link.jpg");
    }
    TempDir dir;
};

TEST_F(FolderFixture, ListsFilesAndFoldersAsFindDoesWithoutHiddenSpecialOrLoopingEntries) {
    CFolderContents c;
    const int n = c.ListFolder(dir.Path().string());
    // The listing is checked twice: against find on the same tree, and against a written-out list,
    // so a mistake shared with the find command would still show.
    std::set<std::string> expected = FindNames(dir.Path());
    expected.erase("loop_to_top");  // find -L follows it once; the browser never does
    EXPECT_EQ(Names(c), expected);
    EXPECT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(Names(c), (std::set<std::string>{"Case", "case", "docs", "empty_only_files", "photo.jpg",
                                                "photo_link.jpg", "to_sub"}));
    // The three are docs, empty_only_files and to_sub; a followed link to a folder counts as a
    // folder.
    EXPECT_EQ(c.GetFolderCount(), 3);

    for (const CFolderEntry& e : c.m_entries) {
        // The parent path ends in a separator although the folder was passed without one, so path
        // and name can simply be joined.
        EXPECT_EQ(e.m_parentPath, dir.Path().string() + "/");
        EXPECT_EQ(e.GetPath(), (dir / e.m_name).string());
        EXPECT_EQ(e.GetText(), e.m_name);  // the display name is the real name
        // A link reports the size of the file it leads to, not its own.
        if (e.m_name == "photo.jpg" || e.m_name == "photo_link.jpg") { EXPECT_EQ(e.m_size, 123u); }
        if (e.m_name == "docs") { EXPECT_TRUE(e.m_hasSubfolders); }
        if (e.m_name == "empty_only_files") { EXPECT_FALSE(e.m_hasSubfolders); }  // no expand button
    }
}

TEST_F(FolderFixture, NamesInTheFoldersHiddenFileAreHiddenAsTheDesktopHidesThem) {
    // Each line names one entry to hide. The blank line and the name that matches nothing have no
    // effect. Both entries of docs are named, so the listing is empty and HasSubfolders must say
    // no too, or the tree would offer an expand button with nothing behind it.
    dir.Write("docs/.hidden", "letter.txt\nsub\n\nnot-there\n");
    CFolderContents c;
    c.ListFolder((dir / "docs").string());
    EXPECT_TRUE(Names(c).empty());
    EXPECT_FALSE(CFolderContents::HasSubfolders((dir / "docs").string()));
    dir.Write("docs/.hidden", "sub");  // the last line needs no line end
    c.ListFolder((dir / "docs").string());
    EXPECT_EQ(Names(c), std::set<std::string>{"letter.txt"});
}

TEST_F(FolderFixture, TheTreesListingHoldsTheSameFoldersWithoutTheFiles) {
    CFolderContents all, folders;
    all.ListFolder(dir.Path().string());
    // The null pointer means there is no stop flag; the last argument limits the listing to
    // folders.
    folders.ListFolder(dir.Path().string(), nullptr, true);
    std::set<std::string> want;
    for (const CFolderEntry& e : all.m_entries)
        if (e.IsFolder()) want.insert(e.m_name);
    EXPECT_EQ(Names(folders), want);
    EXPECT_EQ(want, (std::set<std::string>{"docs", "empty_only_files", "to_sub"}));
}

TEST_F(FolderFixture, ALinkBackUpTheTreeIsNotFollowedButOneElsewhereIs) {
    CFolderContents viaLink;
    // The path text "to_sub" does not mention docs, so the loop shows only once the link is
    // resolved to docs/sub. Comparing path texts alone would let "up" through here.
    viaLink.ListFolder((dir / "to_sub").string());
    EXPECT_EQ(Names(viaLink), (std::set<std::string>{"deep.txt"}));  // "up" leads back to docs, above to_sub's target
    CFolderContents real;
    real.ListFolder((dir / "docs/sub").string());
    EXPECT_EQ(Names(real), (std::set<std::string>{"deep.txt"}));
    // The only folder in docs/sub is the link back up, and that does not count as a subfolder.
    EXPECT_FALSE(CFolderContents::HasSubfolders((dir / "docs/sub").string()));
    EXPECT_TRUE(CFolderContents::HasSubfolders(dir.Path().string()));
}

TEST_F(FolderFixture, NamesTooLongForTheImageAreRefusedNotCut) {
    dir.Write("long/placeholder", "");
    const std::string folder = dir.Path().string() + "/long/";
    // The folder path already ends in its separator, so a name of this length brings the full path
    // exactly to kMaxSourcePath.
    const std::size_t fits = kMaxSourcePath - folder.size();
    // Keeps both names below the usual 255-byte limit for a file name. The subtraction is
    // unsigned, so a temporary path that is itself too long would wrap to a huge number and stop
    // the test here as well.
    ASSERT_LT(fits, 250u);
    dir.Write("long/" + std::string(fits, 'f'), "fits");
    dir.Write("long/" + std::string(fits + 1, 'g'), "one byte over");
    CFolderContents c;
    c.ListFolder(folder);
    EXPECT_EQ(Names(c), (std::set<std::string>{"placeholder", std::string(fits, 'f')}));
    // A refused name is missing from the entries but still counted.
    EXPECT_EQ(c.GetRefusedCount(), 1);
}

TEST_F(FolderFixture, AStopBeforeTheListingEndsItAtOnce) {
    std::atomic<bool> stop{true};
    CFolderContents c;
    EXPECT_EQ(c.ListFolder(dir.Path().string(), &stop), 0);
}

TEST(ParseMediaMounts, TakesTheMountPointsBelowTheMediaFolders) {
    // Mount tables write special characters in octal: \040 is a space and \134 a backslash. The
    // mount on "/media/" itself, the floppy and the line without fields give nothing, and the
    // closing slash of the CD's path is dropped.
    const std::string table =
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/sdb1 /media/ann/USB\\040STICK vfat rw 0 0\n"
        "/dev/fd0 /media/floppy vfat rw 0 0\n"
        "/dev/sr0 /run/media/ann/CD\\134x/ iso9660 ro 0 0\n"
        "/dev/sdc1 /media/ ext4 rw 0 0\n"
        "broken-line-without-fields\n"
        "/dev/sdd1 /mnt/backup";  // no line end, no further fields
    EXPECT_EQ(ParseMediaMounts(table, {"/media/", "/run/media/", "/mnt/"}),
              (std::vector<std::string>{"/media/ann/USB STICK", "/run/media/ann/CD\\x", "/mnt/backup"}));
    EXPECT_TRUE(ParseMediaMounts(table, {}).empty());
}

TEST(ParseHiddenNames, OneNameALineSorted) {
    // Sorting goes by byte value, so "A" comes before "a c". A space belongs to the name, and
    // blank lines are skipped.
    EXPECT_EQ(ParseHiddenNames("b\n\na c\nA"), (std::vector<std::string>{"A", "a c", "b"}));
    EXPECT_TRUE(ParseHiddenNames("").empty());
    EXPECT_EQ(ParseHiddenNames(std::string(70000, 'x')).front().size(), 64u * 1024);  // bounded
}

TEST(ListDrives, OffersTheRootHomeAndMountedMediaButNotTheRecorderOrFloppies) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path media = dir / "media";
    fs::create_directories(home / "Music");
    // The mount table below also names ann/unplugged, which is not created here, so that drive
    // must be left out.
    for (const char* m : {"ann/USB STICK/photos", "ann/CDROM", "floppy", "ann/only_files"})
        fs::create_directories(media / m);
    dir.Write("media/ann/only_files/a.txt", "a");
    const std::string m = media.string();
    const fs::path table = dir.Write("mounts",
                                     "sysfs /sys sysfs rw 0 0\n"
                                     "/dev/sda1 / ext4 rw 0 0\n"
                                     "/dev/sdb1 " + m + "/ann/USB\\040STICK vfat rw 0 0\n"
                                     "/dev/sr0 " + m + "/ann/CDROM iso9660 ro 0 0\n"
                                     "/dev/fd0 " + m + "/floppy vfat rw 0 0\n"
                                     "/dev/sdc1 " + m + "/ann/only_files ext4 rw 0 0\n"
                                     "/dev/sdd1 " + m + "/ann/unplugged ext4 rw 0 0\n"
                                     "tmpfs /run/user/1000 tmpfs rw 0 0\n");
    CFolderContents c;
    // The recorder's path ends in a slash while the table has it without one; the drive must be
    // recognized and left out all the same.
    const int n = c.ListDrives(m + "/ann/CDROM/", DriveSources{table.string(), home.string(), {m + "/"}});
    std::vector<std::string> roots;
    for (const CFolderEntry& e : c.m_entries) {
        roots.push_back(e.m_name);
        EXPECT_TRUE(e.m_isDrive && e.IsFolder());
        EXPECT_EQ(e.GetText(), "(" + e.m_name + ")");
        EXPECT_EQ(e.GetPath(), e.m_name);
        EXPECT_TRUE(e.m_parentPath.empty());
    }
    // The root comes first, then home, then the media in the order of the mount table.
    EXPECT_EQ(roots, (std::vector<std::string>{"/", home.string(), m + "/ann/USB STICK", m + "/ann/only_files"}));
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(c.m_entries[1].m_hasSubfolders);
    EXPECT_TRUE(c.m_entries[2].m_hasSubfolders);
    EXPECT_FALSE(c.m_entries[3].m_hasSubfolders);  // a drive of files only: no expand button
}

}  // namespace
}  // namespace orv
