// The CD drives under stable names: which devices of a scan are drives,
// their order and names, the CD-Writer's mark, the lookups that stand for
// the drive-letter questions, and the kernel's drives from sysfs.
#include "platform/win/drive_map.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/shell/test_support.h"
#include "engine/include/zor_source.h"

namespace orv::platform {
namespace {

SourceDevice Device(std::uint32_t ha, std::uint32_t target, std::uint32_t lun, std::int32_t type,
                    const char* vendor, const char* product) {
    SourceDevice d{};
    d.hostAdapter = ha;
    d.target = target;
    d.lun = lun;
    d.deviceType = type;
    // Fields of the scan are filled to their size, without a terminating zero.
    std::memset(d.vendor, ' ', sizeof d.vendor);
    std::memset(d.product, ' ', sizeof d.product);
    std::memcpy(d.vendor, vendor, std::strlen(vendor));
    std::memcpy(d.product, product, std::strlen(product));
    return d;
}

// As a scan of two host adapters finds them: not in address order.
const SourceDevice kScan[] = {
    Device(1, 2, 0, kSourceCdRom, "TOSHIBA", "CD-ROM XM-3401TA"),
    Device(0, 0, 0, kSourceDisk, "SEAGATE", "ST32550N"),
    Device(0, 4, 0, kSourceWorm, "PHILIPS", "CDD2000"),
    Device(0, 3, 1, kSourceOldCdRom, "NEC", "CD-ROM DRIVE:84"),
};

TEST(DriveMapTest, ListsTheCdDevicesByAddressUnderTheirNames) {
    const DriveMap map = DriveMap::Build(kScan, std::size(kScan), ScsiAddress{0, 4, 0},
                                         {{"/dev/sr0", "HL-DT-ST", "DVDRAM GH24NSD1"}});
    struct Expected {
        const char* name;
        const char* label;
        bool onBus;
        bool writer;
        int scanIndex;
    } expected[] = {
        {"0:3:1", "0:3:1  NEC CD-ROM DRIVE:84", true, false, 3},
        {"0:4:0", "0:4:0  PHILIPS CDD2000", true, true, 2},
        {"1:2:0", "1:2:0  TOSHIBA CD-ROM XM-3401TA", true, false, 0},
        {"/dev/sr0", "/dev/sr0  HL-DT-ST DVDRAM GH24NSD1", false, false, -1},
    };
    ASSERT_EQ(map.drives().size(), std::size(expected));  // the hard disk is no CD drive
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const CdDrive& d = map.drives()[i];
        EXPECT_EQ(d.name, expected[i].name);
        EXPECT_EQ(d.Label(), expected[i].label);
        EXPECT_EQ(d.onBus, expected[i].onBus) << d.name;
        EXPECT_EQ(d.writer, expected[i].writer) << d.name;
        EXPECT_EQ(d.scanIndex, expected[i].scanIndex) << d.name;
    }
    EXPECT_EQ(map.drives()[3].device, "/dev/sr0");
}

TEST(DriveMapTest, AnswersTheDriveQuestions) {
    const DriveMap map = DriveMap::Build(kScan, std::size(kScan), ScsiAddress{0, 4, 0},
                                         {{"/dev/sr0", "", ""}});
    // The drive of a list line, named or with what the list adds after it.
    struct Case {
        const char* text;
        const char* found;  // nullptr: none
    } cases[] = {
        {"0:4:0", "0:4:0"},
        {"0:4:0 *", "0:4:0"},
        {"1:2:0  TOSHIBA CD-ROM XM-3401TA", "1:2:0"},
        {"/dev/sr0  ", "/dev/sr0"},
        {"0:4", nullptr},
        {"0:0:0", nullptr},  // the hard disk
        {"", nullptr},
        {" 0:4:0", nullptr},
    };
    for (const Case& c : cases) {
        const CdDrive* d = map.Find(c.text);
        if (!c.found) {
            EXPECT_EQ(d, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(d, nullptr) << c.text;
        EXPECT_EQ(d->name, c.found);
    }
    ASSERT_NE(map.Writer(), nullptr);
    EXPECT_EQ(map.Writer()->product, "CDD2000");
    ASSERT_NE(map.FindAddress({1, 2, 0}), nullptr);
    EXPECT_EQ(map.FindAddress({1, 2, 0})->vendor, "TOSHIBA");
    EXPECT_EQ(map.FindAddress({0, 0, 0}), nullptr);
    ASSERT_NE(map.FindScanIndex(3), nullptr);
    EXPECT_EQ(map.FindScanIndex(3)->name, "0:3:1");
    EXPECT_EQ(map.FindScanIndex(1), nullptr);  // the disk's entry
    EXPECT_EQ(map.FindScanIndex(-1), nullptr);
}

TEST(DriveMapTest, NoWriterSelectedMarksNone) {
    const DriveMap map = DriveMap::Build(kScan, std::size(kScan), std::nullopt);
    EXPECT_EQ(map.Writer(), nullptr);
    EXPECT_EQ(DriveMap::Build(nullptr, 5, std::nullopt).drives().size(), 0u);
}

TEST(DriveMapTest, AddressNamesReadBack) {
    struct Case {
        const char* text;
        std::optional<ScsiAddress> address;
    } cases[] = {
        {"0:4:0", ScsiAddress{0, 4, 0}},
        {"12:15:7", ScsiAddress{12, 15, 7}},
        {"0:4", std::nullopt},
        {"0:4:0:1", std::nullopt},
        {"a:4:0", std::nullopt},
        {"0:-4:0", std::nullopt},
        {"0:4:0 ", std::nullopt},
        {"99999999999:0:0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseScsiAddressName(c.text), c.address) << c.text;
    EXPECT_EQ(ScsiAddressName({3, 14, 7}), "3:14:7");
}

TEST(DriveMapTest, KernelDrivesFromSysfs) {
    test::TempDir sys;
    sys.Write("block/sr10/device/vendor", "PIONEER \n");
    sys.Write("block/sr10/device/model", "BD-RW   BDR-209D\n");
    sys.Write("block/sr2/device/vendor", "ASUS\n");
    // An attribute that is not one short line is cut and made printable.
    sys.Write("block/sr2/device/model", std::string("DRW\x01-24") + std::string(300, 'X') + "\n");
    sys.Write("block/sda/device/vendor", "ATA\n");
    sys.Write("block/srx/device/vendor", "NOPE\n");
    std::filesystem::create_directories(sys / "block/sr0");  // no device attributes
    const auto drives = ListKernelCdDrives(sys.Path(), "/dev");
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].device, "/dev/sr0");
    EXPECT_EQ(drives[0].vendor, "");
    EXPECT_EQ(drives[1].device, "/dev/sr2");
    EXPECT_EQ(drives[1].vendor, "ASUS");
    EXPECT_EQ(drives[1].product.substr(0, 6), "DRW?-2");
    EXPECT_LE(drives[1].product.size(), 128u);
    EXPECT_EQ(drives[2].device, "/dev/sr10");
    EXPECT_EQ(drives[2].product, "BD-RW   BDR-209D");
    EXPECT_TRUE(ListKernelCdDrives(sys / "missing").empty());
}

}  // namespace
}  // namespace orv::platform
