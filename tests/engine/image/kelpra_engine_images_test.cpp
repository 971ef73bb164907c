// kelpra run on images the engine builds: the boot record and catalog it
// writes into them read back by dumpet, xorriso and isoinfo and by its own
// verifier, and the engine's own El Torito catalog read by that verifier.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "tests/engine/image/fixture_tree.h"
#include "tests/test_env.h"

namespace {

constexpr uint32_t kFloppyBytes = 1474560;

std::string Q(const std::string& s) { return "'" + s + "'"; }

std::string Kelpra() { return Q(orvtest::EnvDir("ORV_BIN_DIR") + "/kelpra"); }

// A boot image: the pattern of the fixture with the boot mark, and for a
// diskette the sector count of its BIOS parameter block.
void WriteBootImage(const std::string& path, uint32_t size, uint32_t seed) {
    fixture::WriteFile(path, size, seed);
    std::vector<uint8_t> b = fixture::ReadAll(path);
    b[510] = 0x55;
    b[511] = 0xAA;
    if (size == kFloppyBytes) {
        memcpy(&b[3], "ORVTEST ", 8);
        b[19] = 2880 & 0xFF;
        b[20] = 2880 >> 8;
    }
    fixture::WriteAll(path, b);
    fixture::SetTime(path);
}

// The engine's catalog: the no-emulation loader as the default entry, the
// diskette in one section.
EngineError SetEngineElTorito(EngineHandle h) {
    ElToritoParams p;
    memset(&p, 0, sizeof p);
    strcpy(p.identifier, "ORV ENGINE");
    p.defaultEntry.bootIndicator = 0x88;
    p.defaultEntry.loadSegment = 0x7C0;
    p.defaultEntry.sectorCount = 4;
    strcpy(p.defaultEntry.imagePath, "\\BOOT\\NOEMUL.BIN");
    p.sectionCount = 1;
    strcpy(p.sections[0].identifier, "DISKETTE");
    p.entryCount = 1;
    p.entries[0].bootIndicator = 0x88;
    p.entries[0].mediaType = 2;
    p.entries[0].sectorCount = 1;
    strcpy(p.entries[0].imagePath, "\\BOOT\\FLOPPY.IMG");
    return ZorSetElTorito(h, &p);
}

struct Variant {
    const char* name;
    bool joliet;
    bool engineElTorito;   // the engine lays out its own catalog first
    // Mounted behind earlier tracks, the file holds the session alone:
    // kelpra takes -M, isoinfo -N, xorriso -displacement; dumpet has no such
    // option and reads only images of a whole disc.
    uint32_t startSector;
};

// `xorriso -report_el_torito plain`: the catalog's sector and, per boot
// image, "platform bootable emulation segment systemtype loadsize" and LBA.
struct XorrisoReport {
    int status = -1;
    uint32_t catalog = 0;
    std::vector<std::pair<std::string, uint32_t>> images;
    std::string output;
};

XorrisoReport ReportElTorito(const std::string& img, uint32_t startSector) {
    std::string shift = startSector ? " -displacement -" + std::to_string(startSector) : "";
    fixture::CommandResult r = fixture::Run("xorriso" + shift + " -indev " + img + " -report_el_torito plain");
    XorrisoReport rep;
    rep.status = r.status;
    rep.output = r.output;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line.substr(line.find(':') + 1));
        if (line.rfind("El Torito catalog  :", 0) == 0) {
            f >> rep.catalog;
        } else if (line.rfind("El Torito boot img :", 0) == 0) {
            size_t n;
            std::string field[6];
            uint32_t lba;
            if (f >> n >> field[0] >> field[1] >> field[2] >> field[3] >> field[4] >> field[5] >> lba)
                rep.images.push_back({field[0] + " " + field[1] + " " + field[2] + " " + field[3] + " " + field[4] +
                                          " " + field[5],
                                      lba});
        }
    }
    return rep;
}

const Variant kVariants[] = {
    {"Joliet", true, false, 0},
    {"IsoOnly", false, false, 0},
    {"JolietWithEngineCatalog", true, true, 0},
    {"IsoOnlyWithEngineCatalog", false, true, 0},
    {"JolietBehindTracks", true, false, 11400},
    {"IsoOnlyWithEngineCatalogBehindTracks", false, true, 11400},
};

class KelpraEngineImages : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        src_ = tmp_.File("src");
        fixture::WriteFile(src_ + "/readme.txt", 300, 1);
        fixture::WriteFile(src_ + "/docs/Guide Book.txt", 5000, 2);
        WriteBootImage(src_ + "/boot/noemul.bin", 2048, 3);
        WriteBootImage(src_ + "/boot/floppy.img", kFloppyBytes, 4);
        fixture::WriteFile(src_ + "/boot/boot.cat", 2048, 5);
        for (const char* d : {"/docs", "/boot", ""}) fixture::SetTime(src_ + d);
    }

    // The image file: one session, starting at the variant's sector.
    std::string Build(const Variant& v) {
        fixture::BuildOptions o;
        o.joliet = v.joliet;
        o.startSector = v.startSector;
        if (v.engineElTorito) o.beforeFixUp = SetEngineElTorito;
        std::string img = tmp_.File(std::string(v.name) + ".iso");
        EXPECT_EQ(fixture::BuildIsoFromFolder(fixture::Engine(), src_, tmp_.File("image.vcd"), img, o), 0u);
        return img;
    }

    static std::string Offset(const Variant& v) { return v.startSector ? " -M" + std::to_string(v.startSector) : ""; }
    static std::string Isoinfo(const Variant& v, const std::string& img) {
        return "isoinfo" + (v.startSector ? " -N " + std::to_string(v.startSector) : "") + " -i " + img;
    }

    // A file's first sector on the disc, as the ISO tree of the image records it.
    static uint32_t Lba(const Variant& v, const std::string& img, const std::string& isoName) {
        std::string l = fixture::Run(Isoinfo(v, img) + " -l").output;
        std::smatch m;
        std::string name = std::regex_replace(isoName, std::regex(R"(\.)"), R"(\.)");
        if (!std::regex_search(l, m, std::regex(R"(\[ *(\d+) 00\]  )" + name + ";1 "))) {
            ADD_FAILURE() << isoName << " not listed:\n" << l;
            return 0;
        }
        return uint32_t(std::stoul(m[1]));
    }

    static void ExpectImageHolds(const std::string& img, uint32_t sector, const std::string& file) {
        std::vector<uint8_t> want = fixture::ReadAll(file);
        std::vector<uint8_t> all = fixture::ReadAll(img);
        ASSERT_LE(uint64_t(sector) * 2048 + want.size(), all.size()) << file;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), all.begin() + long(sector) * 2048)) << file;
    }

    fixture::TempDir tmp_{"kelpraeng"};
    std::string src_;
};

std::string Hex8(const char* label, uint32_t value) {
    char text[64];
    snprintf(text, sizeof text, "%s:0x%08x", label, value);
    return text;
}

TEST_P(KelpraEngineImages, BootRecordAndCatalogWrittenByKelpraReadEverywhere) {
    const Variant& v = GetParam();
    const uint32_t start = v.startSector;
    const std::string session = Build(v);
    const uint32_t cat = Lba(v, session, "BOOT.CAT"), noemul = Lba(v, session, "NOEMUL.BIN"),
                   floppy = Lba(v, session, "FLOPPY.IMG");
    ASSERT_FALSE(HasFailure());
    // The engine's catalog, when there is one, sits in the system area and
    // not in the file kelpra fills.
    ASSERT_GT(cat, start + 17);
    std::vector<uint8_t> before = fixture::ReadAll(session);

    auto make = fixture::Run(Kelpra() + " " + session + Offset(v) + " " + Q("\\BOOT\\BOOT.CAT") + " -T0 -C4 " +
                             Q("boot\\noemul.bin") + " -T -C1 " + Q("BOOT\\FLOPPY.IMG"));
    ASSERT_EQ(make.status, 0) << make.output;

    // Only the boot record and the catalog file changed.
    std::vector<uint8_t> after = fixture::ReadAll(session);
    ASSERT_EQ(after.size(), before.size());
    for (size_t s = 0; s < after.size() / 2048; ++s) {
        bool same = std::equal(after.begin() + long(s * 2048), after.begin() + long(s * 2048 + 2048),
                               before.begin() + long(s * 2048));
        if (s != 17 && s != cat - start) {
            EXPECT_TRUE(same) << "sector " << s;
        }
    }
    ExpectImageHolds(session, noemul - start, src_ + "/boot/noemul.bin");
    ExpectImageHolds(session, floppy - start, src_ + "/boot/floppy.img");

    if (start == 0) {
        auto d = fixture::Run("dumpet -i " + session);
        ASSERT_EQ(d.status, 0) << d.output;
        EXPECT_NE(d.output.find("Key bytes: 0x55aa"), std::string::npos) << d.output;
        EXPECT_NE(d.output.find("Final Section Header Entry"), std::string::npos) << d.output;
        EXPECT_NE(d.output.find("Load LBA: " + std::to_string(noemul) + " "), std::string::npos) << d.output;
        EXPECT_NE(d.output.find("Load LBA: " + std::to_string(floppy) + " "), std::string::npos) << d.output;
        EXPECT_EQ(d.output.find("Entry is not bootable"), std::string::npos) << d.output;
    }

    const XorrisoReport rep = ReportElTorito(session, start);
    ASSERT_EQ(rep.status, 0) << rep.output;
    EXPECT_EQ(rep.catalog, cat) << rep.output;
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"BIOS y none 0x07c0 0x00 4", noemul},
        {"BIOS y fd1.4 0x07c0 0x00 1", floppy},
    };
    EXPECT_EQ(rep.images, want) << rep.output;
    // xorriso names each boot image by the file that starts at its LBA.
    std::string out = rep.output;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(out.find("el torito img path :   1  /boot/noemul.bin"), std::string::npos) << rep.output;
    EXPECT_NE(out.find("el torito img path :   2  /boot/floppy.img"), std::string::npos) << rep.output;

    auto info = fixture::Run(Isoinfo(v, session) + " -d");
    EXPECT_NE(info.output.find("El Torito VD version 1 found, boot catalog is in sector " + std::to_string(cat)),
              std::string::npos)
        << info.output;
    // Sector 18 keeps the Joliet descriptor.
    EXPECT_EQ(info.output.find("Joliet with UCS level") != std::string::npos, v.joliet) << info.output;

    auto verify = fixture::Run(Kelpra() + " " + session + Offset(v));
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_NE(verify.output.find("=== Verification Success ==="), std::string::npos) << verify.output;
    EXPECT_EQ(verify.output.find("Warning(s)"), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find(Hex8("BootCatLbn", cat)), std::string::npos) << verify.output;
}

INSTANTIATE_TEST_SUITE_P(Variants, KelpraEngineImages, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// The catalog the engine lays out itself, before kelpra touches the image.
using EngineCatalog = KelpraEngineImages;

TEST_P(EngineCatalog, KelpraVerifierAndDumpetAcceptTheEnginesCatalog) {
    const Variant& v = GetParam();
    const std::string session = Build(v);
    const uint32_t noemul = Lba(v, session, "NOEMUL.BIN"), floppy = Lba(v, session, "FLOPPY.IMG");
    ASSERT_FALSE(HasFailure());

    auto verify = fixture::Run(Kelpra() + " " + session + Offset(v));
    ASSERT_EQ(verify.status, 0) << verify.output;
    EXPECT_NE(verify.output.find("=== Verification Success ==="), std::string::npos) << verify.output;
    // The engine's catalog is the first sector of its track.
    EXPECT_NE(verify.output.find(Hex8("BootCatLbn", v.startSector)), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("ID String:'ORV ENGINE'"), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("ID String:'DISKETTE'"), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("== Direct Mode Boot Image =="), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("== Floppy Diskette Boot Image =="), std::string::npos) << verify.output;
    for (uint32_t lba : {noemul, floppy})
        EXPECT_NE(verify.output.find(Hex8("LoadRBA", lba)), std::string::npos) << lba << "\n" << verify.output;

    if (v.startSector != 0) return;
    auto d = fixture::Run("dumpet -i " + session);
    ASSERT_EQ(d.status, 0) << d.output;
    EXPECT_NE(d.output.find("ID: \"ORV ENGINE\""), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Load LBA: " + std::to_string(noemul) + " "), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Load LBA: " + std::to_string(floppy) + " "), std::string::npos) << d.output;
}

const Variant kEngineCatalogVariants[] = {kVariants[2], kVariants[3], kVariants[5]};
INSTANTIATE_TEST_SUITE_P(Variants, EngineCatalog, ::testing::ValuesIn(kEngineCatalogVariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
