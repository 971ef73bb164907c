// ISO 9660 lookup: the root directory from the primary volume descriptor, a
// file found by its backslash path, the listing line of a file, and the
// detection of where a later session of a multisession disc starts.
#include <algorithm>
#include <cctype>

#include "tools/kelpra/boot_tool.h"
#include "tools/kelpra/byte_order.h"

namespace kelpra {
namespace {

constexpr size_t kVolumeDescriptorRead = 512;
constexpr size_t kRootRecordOffset = 156;

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
           return up(x) == up(y);
         });
}

// "NAME.EXT;1" -> "NAME.EXT", "NAME.;1" -> "NAME".
std::string_view TrimIdentifier(std::string_view id) {
  if (id.size() >= 2 && id[id.size() - 2] == ';') id.remove_suffix(2);
  if (!id.empty() && id.back() == '.') id.remove_suffix(1);
  return id;
}

}  // namespace

void BootTool::ReadRootDirectory() {
  std::array<uint8_t, kVolumeDescriptorRead> vd{};
  ReadAt(BlockPosition(uint64_t{s_.sessionStart} + 16), vd, "Volume Descriptor");
  const uint32_t le = GetLE32(vd, kRootRecordOffset + 2);
  const uint32_t be = GetBE32(vd, kRootRecordOffset + 6);
  if (le != be) {
    Print("*Error - root directory not found !?\n");
    Exit(1);
  }
  s_.rootExtent = le;
  s_.rootLength = GetLE32(vd, kRootRecordOffset + 10);
}

std::optional<IsoDirEntry> BootTool::FindIsoFile(const std::string& path) {
  std::string_view rest = path;
  while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  uint32_t dirExtent = s_.rootExtent;
  uint32_t dirLength = s_.rootLength;
  for (size_t cut; (cut = rest.find('\\')) != std::string_view::npos; rest.remove_prefix(cut + 1)) {
    const std::string_view component = rest.substr(0, cut);
    if (component.empty()) continue;
    auto dir = ScanDirectory(std::string(component), BlockPosition(dirExtent), dirLength, true);
    if (!dir) return std::nullopt;
    dirExtent = dir->extent;
    dirLength = dir->dataLength;
  }
  return ScanDirectory(std::string(rest), BlockPosition(dirExtent), dirLength, false);
}

std::optional<IsoDirEntry> BootTool::ScanDirectory(const std::string& name, int64_t discPos, uint32_t length,
                                                   bool wantDirectory) {
  int64_t offset = 0;
  while (offset < static_cast<int64_t>(length)) {
    std::array<uint8_t, 2> head{};
    ReadAt(discPos + offset, head, "Dir Entry Length");
    const uint8_t recordLength = head[0];
    if (recordLength == 0) {
      offset = (offset / static_cast<int64_t>(kSectorSize) + 1) * static_cast<int64_t>(kSectorSize);
      continue;
    }
    std::array<uint8_t, 31> rec{};
    if (!ReadOn(rec)) {
      Print("\n*Error - Read(DirBuf) !\n");
      Exit(1);
    }
    std::string id(rec[30], '\0');
    if (!ReadOn(std::span(reinterpret_cast<uint8_t*>(id.data()), id.size()))) {
      Print("\n*Error - Read(FileName) !\n");
      Exit(1);
    }
    IsoDirEntry e;
    e.extent = GetLE32(rec, 0);
    e.extentBigEndian = GetBE32(rec, 4);
    e.dataLength = GetLE32(rec, 8);
    std::copy_n(rec.begin() + 16, 7, e.recorded);
    e.flags = rec[23];
    e.nameLength = rec[30];
    if (SameNameIgnoringCase(TrimIdentifier(id), name) && e.IsDirectory() == wantDirectory) return e;
    offset += recordLength;
  }
  return std::nullopt;
}

void BootTool::PrintFileLine(const std::string& path, const IsoDirEntry& e) {
  const unsigned char first = path.empty() ? 0 : static_cast<unsigned char>(path[0]);
  if (first < 33 || first > 127) return;
  // The record keeps years since 1900; the listing shows two digits.
  Print("%02d/%02d/%02d  %02d:%02d %10ld          %s%c\n", e.recorded[0] % 100, e.recorded[1], e.recorded[2],
        e.recorded[3], e.recorded[4], static_cast<long>(e.dataLength), path.c_str(),
        e.IsDirectory() ? '\\' : ' ');
}

// The path tables of a session lie some sectors after its start, so the
// search begins 20 sectors below the lower one and walks down until the
// root directory's self record is where the guess puts it.
void BootTool::DetectSessionStart() {
  std::array<uint8_t, kVolumeDescriptorRead> vd{};
  ReadAt(BlockPosition(uint64_t{s_.sessionStart} + 16), vd, "Volume Descriptor");
  const uint32_t lowest = std::min(GetLE32(vd, 140), GetBE32(vd, 148));
  const uint32_t before = s_.sessionStart;
  uint32_t guess = lowest > 20 ? lowest - 20 : 0;
  s_.detectRequest = false;
  for (;;) {
    SetSessionStart(guess);
    std::array<uint8_t, 512> self{};
    ReadAt(BlockPosition(s_.rootExtent), self, "rootdir");
    if (GetLE32(self, 2) == s_.rootExtent && GetBE32(self, 6) == s_.rootExtent) return;
    if (guess == 0) break;
    --guess;
    if (static_cast<int64_t>(s_.rootExtent) - guess <= 18) break;
  }
  SetSessionStart(before);
  Print("\n*Error - Session start not found. Use -M option with the start sector !\n");
  Exit(1);
}

}  // namespace kelpra
