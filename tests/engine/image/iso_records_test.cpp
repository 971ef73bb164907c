// The on-disc records byte by byte: directory records (ISO, Joliet, the XA
// field), the boot catalog, the El Torito record file, the descriptors and
// their order, and the lookup of a file by its path in the image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/image/byte_cursor.h"
#include "engine/image/db_bytes.h"
#include "engine/image/iso_build.h"
#include "engine/image/iso_records.h"
#include "engine/image/vcd_context.h"
#include "tests/engine/image/fixture_tree.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An entry on a previous track: its record needs no space table.
FileEntry PreviousTrackFile(const char* name) {
    // The name is given without a version, yet the records built from it end in ";1". The sector
    // 0x12345 has different bytes in each place, so swapped byte orders show up in the comparison.
    FileEntry e;
    VcdInitEntry(e, true);
    strcpy(e.isoName, name);
    e.kind = kKindPlain | kKindPreviousFile;
    e.startSector = 0x12345;
    e.size = 5000;
    const uint8_t date[7] = {121, 3, 4, 5, 6, 8, 0};
    memcpy(e.date, date, 7);
    return e;
}

Bytes Record(const FileEntry& e, bool mode2, bool joliet) {
    IsoGen gen;
    gen.mode2 = mode2;
    // The buffer is filled with 0xEE so that a byte the builder fails to write stands out, then
    // cut to the length it returned.
    Bytes out(255, 0xEE);
    uint32_t n = IsoBuildDirRecord(gen, e, 1024, out.data(), out.size(), kIsoRecordEntry, joliet);
    out.resize(n);
    return out;
}

TEST(IsoRecords, DirectoryRecordOfSevenCharacterNameHasNoPadByte) {
    const Bytes want = {
        42, 0,                                           // length, extended attribute length
        0x45, 0x23, 0x01, 0x00, 0x00, 0x01, 0x23, 0x45,  // extent, both byte orders
        0x88, 0x13, 0x00, 0x00, 0x00, 0x00, 0x13, 0x88,  // data length 5,000
        121, 3, 4, 5, 6, 8, 0,                           // 2021-03-04 05:06:08, GMT
        0, 0, 0,                                         // flags, unit size, gap
        1, 0, 0, 1,                                      // volume sequence 1
        9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', ';', '1',  // name of 9 bytes, no pad
    };
    EXPECT_EQ(Record(PreviousTrackFile("ABCDEFG"), false, false), want);
}

TEST(IsoRecords, EvenNameGetsAPadAndMode2AddsTheXaField) {
    Bytes r = Record(PreviousTrackFile("ABCDEFGH"), false, false);
    // 33 fixed bytes, 10 for the name with ";1" and 1 pad make 44. The XA field adds 14 more,
    // which gives the 58 below.
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(r[32], 10);
    EXPECT_EQ(r[43], 0);  // pad
    Bytes x = Record(PreviousTrackFile("ABCDEFGH"), true, false);
    ASSERT_EQ(x.size(), 58u);
    const Bytes xa = {0, 0, 0, 0, 0x0D, 0x55, 'X', 'A', 1, 0, 0, 0, 0, 0};  // owner, attributes, "XA", file 1
    EXPECT_EQ(Bytes(x.begin() + 44, x.end()), xa);
    // An XA source numbers its file from the digits before the dot.
    FileEntry av = PreviousTrackFile("AVSEQ07.DAT");
    // These bits turn the entry into an XA source: the record changes its attribute word, its file
    // number and its size.
    av.kind |= kKindSectors2336 | 0x2000;
    Bytes y = Record(av, true, false);
    size_t at = 33 + 13 + 0;  // 13-byte name, odd: no pad
    EXPECT_EQ(y[at + 4] << 8 | y[at + 5], 0x1555);  // Form 2 attribute
    // The 7 comes from the digits in "AVSEQ07", where the plain file above got 1.
    EXPECT_EQ(y[at + 8], 7);
    // 5,000 bytes fill three source sectors when rounded up: 7,335 / 2,336 = 3. The recorded size
    // is then 3 * 2,048 = 6,144.
    EXPECT_EQ(y[10] | y[11] << 8, (5000 + 2335) / 2336 * 2048);  // 2,048 bytes per source sector
}

TEST(IsoRecords, JolietRecordCarriesTheUcs2NameAndSuffix) {
    FileEntry e = PreviousTrackFile("APPLE.TXT");
    strcpy(e.jolietName, "apple.txt");
    Bytes r = Record(e, false, true);
    // Eleven characters of two bytes each make 22, an even length, so one pad byte follows.
    ASSERT_EQ(r.size(), 33u + 22 + 1);
    EXPECT_EQ(r[32], 22);
    const char* text = "apple.txt;1";
    for (size_t i = 0; i < 11; ++i) {
        // UCS-2 is stored high byte first, so for these letters the zero comes before the
        // character.
        EXPECT_EQ(r[33 + 2 * i], 0);
        EXPECT_EQ(r[34 + 2 * i], uint8_t(text[i]));
    }
}

ElToritoParams CatalogParams(const char* criteria) {
    ElToritoParams p;
    // Clearing the whole structure first gives the unused text bytes a known value, which the
    // round trip of the record file relies on when it compares structures with memcmp.
    memset(&p, 0, sizeof p);
    p.platformId = 0;
    strcpy(p.identifier, "ORV");
    // In order: the section index, boot indicator, media type, load segment, system type, sector
    // count, selection type, criteria and path of the image.
    p.defaultEntry = {0, 0x88, 0, 0x07C0, 0, 4, 0, {}, "\\BOOT.IMG"};
    p.sectionCount = 1;
    p.sections[0].platformId = 0xEF;
    strcpy(p.sections[0].identifier, "SECTION");
    p.entryCount = 1;
    p.entries[0] = {0, 0x88, 2, 0, 6, 8, 1, {}, "\\B\\OTHER.IMG"};
    strcpy(p.entries[0].selCriteria, criteria);
    return p;
}

// The builder gets its path lookup as an argument, so the catalog can be tested without an image.
// A path it does not know gives -1, the same answer as VcdResolvePath gives.
int64_t FakeSectors(const char* path) {
    if (!strcmp(path, "\\BOOT.IMG")) return 30;
    if (!strcmp(path, "\\B\\OTHER.IMG")) return 0x1234;
    return -1;
}

TEST(IsoRecords, BootCatalogEntriesAndChecksum) {
    Bytes cat(32768, 0xEE);
    ASSERT_EQ(IsoBuildBootCatalogFrom(CatalogParams("0123456789012345678"), FakeSectors, cat.data()), 0);
    const Bytes validation = {1, 0, 0, 0, 'O', 'R', 'V'};
    EXPECT_EQ(Bytes(cat.begin(), cat.begin() + 7), validation);
    uint16_t sum = 0;
    // The sixteen little-endian words of the validation entry, its checksum among them, must add
    // up to 0 modulo 65,536.
    for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + (cat[i] | cat[i + 1] << 8));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(cat[30], 0x55);
    EXPECT_EQ(cat[31], 0xAA);
    const Bytes defaultEntry = {0x88, 0, 0xC0, 0x07, 0, 0, 4, 0, 30, 0, 0, 0};
    EXPECT_EQ(Bytes(cat.begin() + 32, cat.begin() + 44), defaultEntry);
    // 0x91 marks the last section header; 0x90 would announce another one after it.
    const Bytes header = {0x91, 0xEF, 1, 0, 'S', 'E', 'C', 'T', 'I', 'O', 'N', 0};  // one entry in section 0
    EXPECT_EQ(Bytes(cat.begin() + 64, cat.begin() + 76), header);
    // This entry starts at 96. Its selection type is at byte 12 and the criteria start at byte 13,
    // which leaves 19 bytes up to 127.
    const Bytes entry = {0x88, 2, 0, 0, 6, 0, 8, 0, 0x34, 0x12, 0, 0, 1, '0', '1'};
    EXPECT_EQ(Bytes(cat.begin() + 96, cat.begin() + 111), entry);
    EXPECT_EQ(cat[127], '8');  // 19 characters fill the entry
    EXPECT_EQ(cat[128], 0);    // and need no extension
}

TEST(IsoRecords, LongSelectionCriteriaGoIntoExtensions) {
    std::string fifty;
    // Fifty characters split into 19 in the entry, 30 in a first extension and 1 in a second, so
    // both the full and the nearly empty extension are covered.
    for (int i = 0; i < 50; ++i) fifty += char('A' + i % 26);
    Bytes cat(32768);
    ASSERT_EQ(IsoBuildBootCatalogFrom(CatalogParams(fifty.c_str()), FakeSectors, cat.data()), 0);
    EXPECT_EQ(std::string(cat.begin() + 96 + 13, cat.begin() + 128), fifty.substr(0, 19));
    // An extension is 32 bytes: the mark 0x44, a flag byte and 30 bytes of criteria.
    EXPECT_EQ(cat[128], 0x44);
    EXPECT_EQ(cat[129], 0x20);  // another follows
    EXPECT_EQ(std::string(cat.begin() + 130, cat.begin() + 160), fifty.substr(19, 30));
    EXPECT_EQ(cat[160], 0x44);
    EXPECT_EQ(cat[161], 0);
    EXPECT_EQ(cat[162], uint8_t(fifty[49]));
    // The next slot is unused, so no third extension was written.
    EXPECT_EQ(cat[192], 0);
}

TEST(IsoRecords, CatalogRefusesBadCountsAndMissingImages) {
    Bytes cat(32768);
    // The error state outlives a call, so it is cleared before each attempt; otherwise a code
    // could come from an earlier one.
    VcdErrReset();
    ElToritoParams p = CatalogParams("");
    p.entryCount = 9;
    EXPECT_EQ(IsoBuildBootCatalogFrom(p, FakeSectors, cat.data()), -1);
    EXPECT_EQ(VcdErrorCode(), 115u);
    // An entry of a section the record does not hold.
    VcdErrReset();
    p = CatalogParams("");
    p.entryCount = 2;
    p.entries[1] = {5, 0x88, 0, 0, 0, 1, 0, {}, "\\BOOT.IMG"};
    EXPECT_EQ(IsoBuildBootCatalogFrom(p, FakeSectors, cat.data()), -1);
    EXPECT_EQ(VcdErrorCode(), 115u);
    VcdErrReset();
    p = CatalogParams("");
    // The lookup answers -1 for this path. The builder turns that into 49 and keeps the path as an
    // error parameter, so a message can name the missing image.
    strcpy(p.entries[0].imagePath, "\\NOT\\THERE.IMG");
    EXPECT_EQ(IsoBuildBootCatalogFrom(p, FakeSectors, cat.data()), -1);
    EXPECT_EQ(VcdErrorCode(), 49u);
    EXPECT_EQ(ErrParamImageName(), "\\NOT\\THERE.IMG");
    // Unterminated texts stay inside their fields.
    VcdErrReset();
    p = CatalogParams("");
    // With every byte set there is no terminating zero, so the builder has to stop at the size of
    // the field.
    memset(p.entries[0].selCriteria, 'Z', sizeof p.entries[0].selCriteria);
    memset(p.sections[0].identifier, 'Q', sizeof p.sections[0].identifier);
    ASSERT_EQ(IsoBuildBootCatalogFrom(p, FakeSectors, cat.data()), 0);
    // The identifier takes bytes 68 to 79 of the catalog; byte 80 must not receive anything from
    // the field behind it.
    EXPECT_EQ(cat[64 + 4 + 11], 'Q');
    EXPECT_EQ(cat[64 + 4 + 12], 0);
}

TEST(IsoRecords, ElToritoRecordFileIsLittleEndianFieldByField) {
    ElToritoParams p = CatalogParams("CRIT");
    // The offsets checked below add up to this size: the default entry takes 346 bytes from 18 to
    // 364, eight sections of 13 bytes run from 366 to 470, and eight entries of 346 bytes from 472
    // to 3,240.
    uint8_t raw[3240];
    ElToritoParamsEncode(p, raw);
    EXPECT_EQ(raw[0], 0);
    // Four bytes are compared, so the zero that ends the identifier counts too.
    EXPECT_EQ(memcmp(raw + 1, "ORV", 4), 0);
    EXPECT_EQ(raw[18 + 2], 0x88);
    EXPECT_EQ(raw[18 + 4] | raw[18 + 5] << 8, 0x07C0);
    EXPECT_EQ(raw[364] | raw[365] << 8, 1);
    EXPECT_EQ(raw[366], 0xEF);
    EXPECT_EQ(raw[470] | raw[471] << 8, 1);
    EXPECT_EQ(memcmp(raw + 472 + 10, "CRIT", 5), 0);
    EXPECT_EQ(memcmp(raw + 472 + 90, "\\B\\OTHER.IMG", 13), 0);
    ElToritoParams back;
    ElToritoParamsDecode(raw, back);
    EXPECT_EQ(memcmp(&back, &p, sizeof p), 0);
}

TEST(IsoRecords, CursorRefusesWritesPastItsEndAndReaderChecksBothHalves) {
    uint8_t buf[6] = {};
    ByteCursor c(buf, sizeof buf);
    // 4 bytes for both byte orders and 2 for the little-endian value fill the buffer exactly, so
    // one more byte must turn Ok false.
    c.PutBoth16(0x1234).PutLE16(1);
    EXPECT_TRUE(c.Ok());
    c.Put8(9);
    EXPECT_FALSE(c.Ok());
    // The first four bytes agree on 0x1234. In the second four the high-byte-first half says
    // 0x1235, which the reader must report.
    const uint8_t both[] = {0x34, 0x12, 0x12, 0x34, 0x34, 0x12, 0x12, 0x35};
    ByteReader r(both, sizeof both);
    EXPECT_EQ(r.GetBoth16(), 0x1234);
    EXPECT_TRUE(r.Ok());
    r.GetBoth16();
    EXPECT_FALSE(r.Ok());
}

// Descriptors of images built through the exports.
class IsoImage : public ::testing::Test {
protected:
    void SetUp() override { h_ = fixture::Engine(); }
    // Build has normally closed the image already. The result is ignored, so this call matters
    // only for a test that stopped early.
    void TearDown() override { ZorCloseVcd(h_); }
    // Runs the whole chain from an empty image to the written track. Files, boot record and user
    // area must be in place before ZorFixUp and ZorMount, and the write comes last. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    Bytes Build(uint32_t flags, bool elTorito, const uint8_t* userArea = nullptr) {
        EXPECT_EQ(ZorCreateVcd(h_, 333000, flags, 0, tmp_.File("i.vcd").c_str(), nullptr), 0u);
        std::string src = tmp_.File("boot.img");
        fixture::WriteFile(src, 2048, 1);
        int32_t d = 0;
        EXPECT_EQ(ZorAddDirToVcd(h_, 0, "BOOT", "Boot", 0, &d), 0u);
        EXPECT_EQ(ZorAddFileToVcd(h_, d, "BOOT.IMG", "boot.img", src.c_str(), 0, 0, 0), 0u);
        if (elTorito) {
            ElToritoParams p = CatalogParams("");
            // Only the default entry stays, since the section entry of CatalogParams names a file
            // that this image does not have.
            p.sectionCount = 0;
            p.entryCount = 0;
            // The directory is in lower case and the file carries a version on purpose: the lookup
            // has to find the entry all the same.
            strcpy(p.defaultEntry.imagePath, "\\boot\\BOOT.IMG;1");
            EXPECT_EQ(ZorSetElTorito(h_, &p), 0u);
        }
        if (userArea) {
            EXPECT_EQ(ZorSetPVDUserArea(h_, userArea), 0u);
        }
        EXPECT_EQ(ZorFixUp(h_, nullptr), 0u);
        EXPECT_EQ(ZorMount(h_, 0, nullptr), 0u);
        std::string out = tmp_.File("i.iso");
        EXPECT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 0u);
        ZorCloseVcd(h_);
        Bytes raw = fixture::ReadAll(out);
        // A Mode 2 track is unwrapped to 2,048 bytes per sector, so the tests can use the same
        // offsets for both modes.
        return (flags & ZOR_VCD_MODE1) ? raw : fixture::UnwrapMode2(raw);
    }
    EngineHandle h_ = 0;
    fixture::TempDir tmp_;
};

TEST_F(IsoImage, DescriptorOrderFollowsJolietAndElTorito) {
    struct Case {
        uint32_t flags;
        bool elTorito;
        // The types of sectors 16 to 19. The boot record takes 17 and the Joliet descriptor 18; a
        // place that neither needs holds another primary descriptor, so the terminator (255) stays
        // at 19.
        uint8_t types[4];
    } cases[] = {
        {ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, false, {1, 1, 2, 255}},
        {ZOR_VCD_MODE1, true, {1, 0, 1, 255}},
        {ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, true, {1, 0, 2, 255}},
        {ZOR_VCD_MODE1, false, {1, 1, 1, 255}},
    };
    for (const Case& c : cases) {
        Bytes img = Build(c.flags, c.elTorito);
        for (int s = 0; s < 4; ++s) {
            const uint8_t* d = img.data() + (16 + s) * 2048;
            EXPECT_EQ(d[0], c.types[s]) << "flags " << c.flags << " sector " << 16 + s;
            EXPECT_EQ(memcmp(d + 1, "CD001", 5), 0);
        }
        const uint8_t* pvd = img.data() + 16 * 2048;
        // Thirteen bytes are compared, so the zero after the twelve characters is checked as well.
        EXPECT_EQ(memcmp(pvd + 1383, "ZOR322.0.472", 13), 0);
        EXPECT_EQ(pvd[88], 0);  // no escape sequence in the primary descriptor
        if (c.flags & ZOR_VCD_JOLIET) {
            const uint8_t* svd = img.data() + 18 * 2048;
            // The bytes 0x25 0x2F 0x40 are the escape sequence that marks a Joliet descriptor as
            // UCS-2 level 1.
            EXPECT_EQ(svd[88], 0x25);
            EXPECT_EQ(svd[89], 0x2F);
            EXPECT_EQ(svd[90], 0x40);
            EXPECT_EQ(svd[1383], 0);  // no signature there
        }
        if (c.elTorito) {
            const uint8_t* br = img.data() + 17 * 2048;
            EXPECT_EQ(memcmp(br + 7, "EL TORITO SPECIFICATION", 23), 0);
            // Sector 0 is a valid catalog address here, so the first byte of the image is the 1
            // that starts the validation entry.
            EXPECT_EQ(vcddb::GetLE32(br + 71), 0u);  // the catalog fills the system area
            EXPECT_EQ(img[0], 1);
            EXPECT_EQ(img[30], 0x55);
            EXPECT_EQ(img[31], 0xAA);
        }
    }
}

// Regression: in Mode 2 the user area was copied over "CD-XA001".
TEST_F(IsoImage, XaSignatureSurvivesAFullUserArea) {
    // The user area runs from byte 883 to 1382 and ends right before the signature at 1383.
    // "CD-XA001" takes 1024 to 1031 inside it, so the checks look at both ends and at the first
    // byte after the XA text.
    uint8_t user[500];
    memset(user, 0xAB, sizeof user);
    Bytes xa = Build(0, false, user);
    const uint8_t* pvd = xa.data() + 16 * 2048;
    EXPECT_EQ(memcmp(pvd + 1024, "CD-XA001", 8), 0);
    EXPECT_EQ(pvd[883], 0xAB);
    EXPECT_EQ(pvd[1023], 0xAB);
    EXPECT_EQ(pvd[1032], 0xAB);
    EXPECT_EQ(pvd[1382], 0xAB);
    EXPECT_EQ(memcmp(pvd + 1383, "ZOR322.0.472", 13), 0);
    // Mode 1 has no XA signature: the user bytes stay.
    Bytes plain = Build(ZOR_VCD_MODE1, false, user);
    EXPECT_EQ(plain[16 * 2048 + 1024], 0xAB);
    // Mode 2 without a user area: the signature alone.
    Bytes bare = Build(0, false);
    EXPECT_EQ(memcmp(bare.data() + 16 * 2048 + 1024, "CD-XA001", 8), 0);
}

TEST_F(IsoImage, PathLookupIgnoresTheCaseOfDirectories) {
    ASSERT_EQ(ZorCreateVcd(h_, 333000, ZOR_VCD_MODE1, 0, tmp_.File("r.vcd").c_str(), nullptr), 0u);
    std::string src = tmp_.File("f.bin");
    fixture::WriteFile(src, 10, 1);
    int32_t d = 0;
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "DIR", nullptr, 0, &d), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, d, "F.BIN", nullptr, src.c_str(), 0, 0, 0), 0u);
    auto* ctx = static_cast<VcdContext*>(ZorReturnCdGroup());
    uint32_t sector = 0;
    // The expected sector comes from the entry itself, so the test does not depend on how sectors
    // are handed out.
    ASSERT_EQ(ZorGetFileInfo(h_, d, "F.BIN", &sector, nullptr, nullptr), 0u);
    EXPECT_EQ(VcdResolvePath(ctx, "\\dir\\F.BIN"), sector);
    EXPECT_EQ(VcdResolvePath(ctx, "\\DIR\\F.BIN;1"), sector);
    // A missing file and a missing directory on the way both give -1.
    EXPECT_EQ(VcdResolvePath(ctx, "\\DIR\\G.BIN"), -1);
    EXPECT_EQ(VcdResolvePath(ctx, "\\NONE\\F.BIN"), -1);
}

}  // namespace

namespace {

// The system area: a boot file's first sectors, read as plain or as
// 2,336-byte sectors.
TEST_F(IsoImage, BootFileFillsTheSystemArea) {
    struct Case {
        uint32_t kind;
        // unit is the sector size in the boot file and skip the bytes before its user data: a
        // 2,336-byte sector starts with an 8-byte subheader.
        uint32_t unit, skip;
    } cases[] = {{0, 2048, 0}, {4, 2336, 8}};
    for (const Case& c : cases) {
        std::string boot = tmp_.File("sysarea.bin");
        std::vector<uint8_t> raw(3 * c.unit);
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 13 + 5);
        fixture::WriteAll(boot, raw);
        ASSERT_EQ(ZorCreateVcd(h_, 333000, ZOR_VCD_MODE1, 0, tmp_.File("b.vcd").c_str(), nullptr), 0u);
        std::string f = tmp_.File("f.bin");
        fixture::WriteFile(f, 10, 1);
        ASSERT_EQ(ZorAddFileToVcd(h_, 0, "F.BIN", nullptr, f.c_str(), 0, 0, 0), 0u);
        ASSERT_EQ(ZorSetVcdBootFile(h_, boot.c_str(), c.kind), 0u);
        ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
        ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
        ASSERT_EQ(ZorWriteVcd(h_, tmp_.File("b.iso").c_str(), nullptr), 0u);
        std::vector<uint8_t> img = fixture::ReadAll(tmp_.File("b.iso"));
        // In the second case sector 1 of the image must equal bytes 2,344 to 4,391 of the boot
        // file.
        for (size_t s = 0; s < 3; ++s)
            ASSERT_EQ(memcmp(img.data() + s * 2048, raw.data() + s * c.unit + c.skip, 2048), 0) << c.kind << " " << s;
        // The system area ends at sector 16; what the three boot sectors leave of it has to be
        // zero.
        for (size_t i = 3 * 2048; i < 16 * 2048; ++i) ASSERT_EQ(img[i], 0) << i;
        // A boot file that went away fails the mount and names it.
        unlink(boot.c_str());
        // The mount needs the boot file again, even though the image was written once before.
        EXPECT_EQ(ZorMount(h_, 0, nullptr), 28u);
        EXPECT_EQ(ErrParamDiskPath(), boot);
        ZorCloseVcd(h_);
    }
}

}  // namespace
