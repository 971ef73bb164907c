// Verify mode: lists the boot record and the boot catalog of the session in
// the order a BIOS meets them, checks every field, and looks into the first
// sector of each boot image the image file holds. Reads only.
#include <array>

#include "tools/kelpra/boot_tool.h"
#include "tools/kelpra/byte_order.h"

namespace kelpra {
namespace {

// The fields are not zero-terminated, so a caller must bound the result, with a precision such as
// %.5s or an explicit string_view length.
const char* Text(std::span<const uint8_t> b, size_t at) { return reinterpret_cast<const char*>(b.data() + at); }

// A boot image's first sector as the PC reads it.
constexpr size_t kOemName = 3;
// The 16-bit sector total in the parameter block of a FAT boot sector, little-endian.
constexpr size_t kTotalSectors = 19;
bool HasBootMark(std::span<const uint8_t> sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

struct Chs {
  int cylinder, head, sector;
};

// The three bytes are head, sector and cylinder. The sector byte keeps the sector in its low six
// bits and cylinder bits 8 and 9 in its top two: 01 41 05 is head 1, sector 1, cylinder 5 | 0x100
// = 261.
Chs ReadChs(std::span<const uint8_t> b, size_t at) {
  return {b[at + 2] | ((b[at + 1] & 0xC0) << 2), b[at], b[at + 1] & 0x3F};
}

// Walks the catalog once, printing each field before judging it. The Verify methods return the
// running error total of the whole run, not their own count, so a nonzero result may stem from an
// earlier record.
class Verifier {
 public:
  explicit Verifier(BootTool& tool) : tool_(tool), s_(tool.MutableSettings()) {}
  [[noreturn]] void Run();

 private:
  int VerifyBootRecord(std::span<const uint8_t> b);
  int VerifyValidationEntry(std::span<const uint8_t> b);
  int VerifySectionHeader(std::span<const uint8_t> b);
  int VerifyBootEntry(std::span<const uint8_t> b);
  // False when the listing stops short, without its closing new line.
  bool CheckBootImage(std::span<const uint8_t> entry);
  void PrintPlatform(uint8_t id);
  // The text goes through "%s", so it cannot carry values. Messages with a number are printed
  // directly, and their callers raise the counter themselves.
  void Error(const char* text) {
    tool_.Print("%s", text);
    ++s_.errorCount;
  }
  void Warning(const char* text) {
    tool_.Print("%s", text);
    ++s_.warningCount;
  }
  [[noreturn]] void FailVerification() {
    tool_.Print("\nXXX Verification Failed. XXX\n");
    tool_.Exit(1);
  }

  BootTool& tool_;
  // Refers to the tool's own settings, so a session start found by DetectSessionStart is seen here
  // at once.
  BootToolSettings& s_;
};

void Verifier::Run() {
  s_.errorCount = 0;
  s_.warningCount = 0;
  // Must come before the first read, because the boot record's position is counted from the
  // session start.
  if (s_.detectRequest) tool_.DetectSessionStart();
  s_.entryIndex = 0;
  // Zero is also the mark by which VerifyBootEntry knows the default entry; it must stay zero
  // until that entry has been checked.
  s_.sectionCount = 0;

  Sector brvd{};
  tool_.ReadAt(BlockPosition(uint64_t{s_.sessionStart} + 17), brvd, "Boot Record Volume Descriptor");
  if (VerifyBootRecord(brvd)) FailVerification();

  CatalogRecord rec{};
  tool_.ReadAt(BlockPosition(GetLE32(brvd, 71)), rec, "Validation Entry");
  if (VerifyValidationEntry(rec)) FailVerification();
  // The boot image checks read elsewhere; the catalog goes on from here.
  int64_t pos = tool_.DiscPosition();
  tool_.ReadAt(pos, rec, "initial/default Boot Entry");
  pos += kCatalogRecordSize;
  if (VerifyBootEntry(rec)) FailVerification();

  // Only a look ahead: pos is not advanced, so the loop reads the same record again as its first
  // section header. An all-zero record means the catalog has no sections.
  tool_.ReadAt(pos, rec, "Section Entry");
  if (AnyNonZero(rec)) {
    uint8_t indicator;
    do {
      tool_.ReadAt(pos, rec, "Section Entry");
      pos += kCatalogRecordSize;
      ++s_.sectionCount;
      if (VerifySectionHeader(rec)) FailVerification();
      indicator = rec[0];
      const uint16_t count = GetLE16(rec, 2);
      // The index lives in the settings because VerifyBootEntry prints it. A count of zero skips
      // straight to the next header.
      for (s_.entryIndex = 1; s_.entryIndex <= count; ++s_.entryIndex) {
        CatalogRecord entry{};
        tool_.ReadAt(pos, entry, "Boot Entry");
        pos += kCatalogRecordSize;
        // The result is dropped so that the rest of the section is still listed. Errors stay in
        // the total and end the run after the next header, or after the loop if this was the last
        // section.
        VerifyBootEntry(entry);
      }
    } while (indicator != kHeaderLast);
  }

  // Catches errors from the last section's entries, which no later header check would report.
  // Warnings alone still end in success.
  if (s_.errorCount != 0) FailVerification();
  if (s_.warningCount != 0) tool_.Print("\n %3d Warning(s)", s_.warningCount);
  tool_.Print("\n=== Verification Success ===\n");
  tool_.Exit(0);
}

int Verifier::VerifyBootRecord(std::span<const uint8_t> b) {
  tool_.Print("\n== Boot Record Volume Descriptor ==");
  tool_.Print("\nIndicator:%d", b[0]);
  if (b[0] != 0) Error(" *Error - must be zero !");
  tool_.Print("\nIdentifier:'%.5s'", Text(b, 1));
  if (std::string_view(Text(b, 1), 5) != kIsoStandardId) Error(" *Error - must be 'CD001' !\n");
  tool_.Print("\nVersion:%d", b[6]);
  if (b[6] != 1) Error(" *Error - must be 1 !");
  tool_.Print("\nBSIdentifier:'%.32s'", Text(b, 7));
  // Compares all 32 bytes. The line printed above stops at the first zero, so an identifier can
  // look right there and still fail for bytes after it.
  if (!HasElToritoSystemId(b)) Error(" *Error - must be 'EL TORITO SPECIFICATION' !");
  const uint32_t lbn = GetLE32(b, 71);
  tool_.Print("\nBootCatLbn:0x%08lx(Loc:0x%08lx)", static_cast<unsigned long>(lbn),
              static_cast<unsigned long>(BlockPosition(lbn)));
  // For a later session, also shows where the catalog lies within the image file. With a session
  // start of 10000 and block 10050, that is block 50 at position 0x19000.
  if (s_.sessionStart != 0 && s_.sessionStart < lbn)
    tool_.Print(", BootCatLbn in image:0x%08lx(Loc:0x%08lx)", static_cast<unsigned long>(lbn - s_.sessionStart),
                static_cast<unsigned long>(BlockPosition(lbn - s_.sessionStart)));
  // Bytes 39 to 70 lie between the system identifier and the catalog pointer; the check below
  // covers everything after the pointer to the end of the sector.
  if (AnyNonZero(b.subspan(39, 32))) Warning("\n*Warnning - Some Garbage in stab0.");
  if (AnyNonZero(b.subspan(75))) Warning("\n*Warnning - Some Garbage in stab1.");
  tool_.Print("\n");
  return s_.errorCount;
}

void Verifier::PrintPlatform(uint8_t id) {
  tool_.Print("\nPlatformID:%d - ", id);
  switch (id) {
    case 0: tool_.Print("80x86"); break;
    case 1: tool_.Print("Power PC"); break;
    case 2: tool_.Print("MAC"); break;
    // Counted as an error, so it also fails the record whose check called this method.
    default: Error("*Error - Illegal value !");
  }
}

int Verifier::VerifyValidationEntry(std::span<const uint8_t> b) {
  tool_.Print("\n== Validation Entry ==");
  tool_.Print("\nHeaderID:%d", b[0]);
  if (b[0] != 1) Error(" *Error - HeaderID must be 1 !");
  PrintPlatform(b[1]);
  if (b[2] != 0 || b[3] != 0) Warning("\n*Warning - reserve must be zero !");
  tool_.Print("\nID String:'%.24s'", Text(b, 4));
  if (b[30] != 0x55) Error("\n*Error - KeyByte1 must be 0x55 !");
  if (b[31] != 0xAA) Error("\n*Error - KeyByte2 must be 0xaa !");
  const uint16_t stored = GetLE16(b, 28);
  tool_.Print("\nCheckSum:0x%04x", stored);
  // All sixteen words, checksum included, must sum to zero modulo 0x10000. Taking the excess off
  // the stored value gives the right one: stored 0x1234 with a sum of 0x0010 expects 0x1224.
  if (const uint16_t sum = ValidationWordSum(b); sum != 0) {
    tool_.Print(" *Error - expected 0x%04x !", static_cast<uint16_t>(stored - sum));
    ++s_.errorCount;
  }
  tool_.Print("\n");
  return s_.errorCount;
}

int Verifier::VerifySectionHeader(std::span<const uint8_t> b) {
  tool_.Print("\n== Section Entry %2d ==", s_.sectionCount);
  tool_.Print("\nHeaderIndicator:0x%02x", b[0]);
  if (b[0] != kHeaderMore && b[0] != kHeaderLast) Error(" *Error - must be 0x90 or 0x91 !");
  PrintPlatform(b[1]);
  tool_.Print("\nEntryCount:%d", GetLE16(b, 2));
  // The field runs from byte 4 to the end of the record, 28 bytes. At least one must be zero,
  // which leaves 27 for the text.
  const std::string_view idField(Text(b, kSectionIdOffset), kCatalogRecordSize - kSectionIdOffset);
  if (idField.find('\0') != std::string_view::npos)
    tool_.Print("\nID String:'%.27s'", idField.data());
  else
    Error("\n*Error - ID String too long !");
  tool_.Print("\n");
  return s_.errorCount;
}

int Verifier::VerifyBootEntry(std::span<const uint8_t> b) {
  const bool isDefault = s_.sectionCount == 0;
  if (isDefault)
    tool_.Print("\n == Default/Initial Boot Entry ==");
  else
    tool_.Print("\n == Boot Entry: Section %2d - %2d ==", s_.sectionCount, s_.entryIndex);

  tool_.Print("\n BootIndicator:0x%02x - ", b[0]);
  if (b[0] == 0) tool_.Print("Not bootable");
  else if (b[0] == kBootable) tool_.Print("Bootable");
  else Error("*Error - Illegal value !");

  static const char* const kMedia[] = {"No Emulation", "1.2MFD", "1.44MFD", "2.88MFD", "HARD Disk"};
  tool_.Print("\n MediaType:0x%02x - ", b[1]);
  // The low nibble selects the emulation and the test keeps the index inside the table. The high
  // bits are flags: 0x84 lists as a hard disk with a SCSI driver.
  if ((b[1] & 0x0F) <= 4) tool_.Print("%s", kMedia[b[1] & 0x0F]);
  else Error("*Error - Illegal value !");
  if (b[1] & 0x80) tool_.Print(" with SCSI Driver");
  if (b[1] & 0x40) tool_.Print(" with ATAPI Driver");

  const uint16_t segment = GetLE16(b, 2);
  tool_.Print("\n LoadSegment:0x%04x", segment);
  // Zero asks the BIOS for its traditional load segment, so that one is shown.
  if (segment == 0) tool_.Print(" - 0x7C0");
  tool_.Print("\n SystemType:0x%02x", b[4]);
  if (b[5] != 0) Warning("\n *Warning - stab must be zero !");
  tool_.Print("\n SectorCount:%d", GetLE16(b, 6));
  if (GetLE16(b, 6) == 0) Error(" *Error - must be greater than zero !");

  const uint32_t rba = GetLE32(b, 8);
  tool_.Print("\n LoadRBA:0x%08lx(Loc:0x%08lx)", static_cast<unsigned long>(rba),
              static_cast<unsigned long>(BlockPosition(rba)));
  if (s_.sessionStart != 0 && s_.sessionStart < rba)
    tool_.Print(", RBA in image:0x%08lx(Loc:0x%08lx)", static_cast<unsigned long>(rba - s_.sessionStart),
                static_cast<unsigned long>(BlockPosition(rba - s_.sessionStart)));
  // Section entries may carry selection criteria here. In the default entry everything from byte
  // 12 on is unused.
  if (!isDefault) {
    tool_.Print("\n %.19s", Text(b, kCriteriaOffset));
  } else if (AnyNonZero(b.subspan(12))) {
    tool_.Print("\n *Warning - Some Garbage in stab2.");  // listed, not counted
  }
  tool_.Print("\n");

  // Such an image belongs to an earlier session, which the image file does not hold, so its first
  // sector cannot be read from there.
  if (rba < s_.sessionStart) {
    tool_.Print("\n*Info - Boot image file can't check as not include this session.\n");
    return 1;
  }
  if (CheckBootImage(b)) tool_.Print("\n");
  return s_.errorCount;
}

bool Verifier::CheckBootImage(std::span<const uint8_t> entry) {
  std::array<uint8_t, 512> boot{};
  const int64_t imagePos = BlockPosition(GetLE32(entry, 8));
  tool_.ReadAt(imagePos, boot, "BootMedia Image");
  const int media = entry[1] & 0x0F;
  if (media > 4) {
    Error("\n  *Error - Illegal Media Type !");
  } else if (media == 0) {
    tool_.Print("\n  == Direct Mode Boot Image ==");
  } else if (media <= 3) {
    // Indexed by media types 1 to 3, slot 0 only filling the gap. The totals are in 512-byte
    // sectors: 2400 of them make the 1228800 bytes of a 1.2 MB diskette.
    static const int kExpectedSectors[] = {0, 2400, 2880, 5760};
    tool_.Print("\n  == Floppy Diskette Boot Image ==");
    // An entry marked not bootable may lack the mark; its fields are then listed all the same.
    if (!HasBootMark(boot) && entry[0] == kBootable) {
      Error(" *Error - Valid boot sector mark 55AA not found !");
    } else {
      const int sectors = GetLE16(boot, kTotalSectors);
      tool_.Print("\n  OEM data: '%.8s'", Text(boot, kOemName));
      tool_.Print("\n  NumberOfSectors:%d(0x%04x)", sectors, sectors);
      if (sectors != kExpectedSectors[media]) {
        tool_.Print(" *Warning - %d expected.", kExpectedSectors[media]);
        ++s_.warningCount;
      }
    }
  } else {
    tool_.Print("\n  == Hard Disk Boot Image ==");
    // Without the mark the partition table means nothing, so the check ends before a partition
    // address is computed from it.
    if (!HasBootMark(boot)) {
      Error("\n *Error - Valid boot sector mark 55AA not found in MBR !");
      return false;
    }
    const auto part = std::span<const uint8_t>(boot).subspan(kPartitionEntry, 16);
    tool_.Print("\n  BootIndicator:0x%02x", part[0]);
    if (part[0] != 0x80 && entry[0] == kBootable) Error(" *Error - Non bootable partition !");
    tool_.Print("\n  SystemIndicator:0x%02x", part[4]);
    // The boot entry must repeat the type byte of the first partition; make mode copies it from
    // there with ReadSystemType.
    if (part[4] != entry[4]) {
      tool_.Print(" *Error - Boot entry SytemType Not same(0x%02x) !", entry[4]);
      ++s_.errorCount;
    }
    // The start address follows the boot flag at byte 1, and the end address follows the type at
    // byte 5.
    const Chs begin = ReadChs(part, 1), end = ReadChs(part, 5);
    tool_.Print("\n  BeginningSector Cyl:%03d, Hed:%02d, Sct:%02d", begin.cylinder, begin.head, begin.sector);
    tool_.Print("\n  EndingSector    Cyl:%03d, Hed:%02d, Sct:%02d", end.cylinder, end.head, end.sector);
    tool_.Print("\n  SectorsPrecedingPartition:%ld", static_cast<long>(GetLE32(part, 8)));
    tool_.Print("\n  SectorsInPartition:%ld", static_cast<long>(GetLE32(part, 12)));
    // The partition's first sector by its CHS address, on a 64-head,
    // 32-sector geometry.
    const int64_t pbrPos =
        imagePos + ((static_cast<int64_t>(begin.cylinder) * 64 + begin.head) * 32 + begin.sector - 1) * 512;
    // CHS sectors count from 1, hence the subtraction above. Cylinder 0, head 1, sector 1 gives 32
    // sectors, 16384 bytes past the start of the boot image.
    std::array<uint8_t, 512> pbr{};
    tool_.ReadAt(pbrPos, pbr, "Partition boot record");
    if (HasBootMark(pbr)) {
      tool_.Print("\n  Partition OEM data: '%.8s'", Text(pbr, kOemName));
    } else {
      Error("\n *Error - Valid boot record mark 55AA not found in PBR !");
      // A partition laid out for another geometry is looked for at the wrong place, so the assumed
      // one is named along with the error.
      tool_.Print("\n          We assume 64 track/cylinder, 32 sector/track.\n");
    }
  }
  return true;
}

}  // namespace

// Does not return: Run ends the program with status 0 on success and 1 on failure.
void BootTool::VerifyCatalog() { Verifier(*this).Run(); }

}  // namespace kelpra
