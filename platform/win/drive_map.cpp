/*
 * Turns a device scan and a list of kernel drives into one lookup table, and reads that kernel
 * list from sysfs. Build filters and sorts the scan entries, then appends the kernel drives, so
 * the lookups are plain linear searches over a finished list. The lookups return pointers into
 * that list, or null when nothing matches, so a result must not outlive its map.
 * ListKernelCdDrives is separate from the map: the caller runs it and hands its result to Build.
 */
#include "platform/win/drive_map.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/include/zor_source.h"

namespace orv::platform {
namespace {

std::string Trimmed(std::string_view s) {
    // Zero bytes count as blanks too, so padding of either kind goes from both ends; blanks inside
    // the text stay.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A fixed text field of a record, which need not end in a zero.
std::string FieldText(const char* field, std::size_t size) {
    return Trimmed(std::string_view(field, strnlen(field, size)));
}

// A sysfs attribute: one short line; anything longer is cut.
std::string ReadAttribute(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    char text[128];
    // A file shorter than the buffer leaves the stream in a failed state, so the length comes from
    // gcount and not from the stream's state.
    in.read(text, sizeof text);
    std::string_view s(text, std::size_t(in.gcount()));
    s = s.substr(0, s.find('\n'));
    std::string out;
    for (char c : Trimmed(s)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

bool IsCdType(std::int32_t type) {
    return type == kSourceCdRom || type == kSourceOldCdRom || type == kSourceWorm;
}

}  // namespace

std::string ScsiAddressName(const ScsiAddress& a) {
    return std::to_string(a.hostAdapter) + ":" + std::to_string(a.target) + ":" + std::to_string(a.lun);
}

std::optional<ScsiAddress> ParseScsiAddressName(std::string_view name) {
    std::uint32_t v[3];
    const char* p = name.data();
    const char* end = name.data() + name.size();
    for (int i = 0; i < 3; ++i) {
        // Each part needs at least one digit, so "0::1" and "0:4:" are refused. A number too large
        // for 32 bits fails in from_chars just below.
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        auto [next, ec] = std::from_chars(p, end, v[i]);
        if (ec != std::errc()) return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != ':') return std::nullopt;
            ++p;
        }
    }
    // Text after the third number is refused: "0:4:0" parses, "0:4:0 *" does not and must first go
    // through DriveNameOf.
    if (p != end) return std::nullopt;
    return ScsiAddress{v[0], v[1], v[2]};
}

std::string CdDrive::Label() const {
    std::string text = name + "  " + vendor;
    if (!vendor.empty() && !product.empty()) text += ' ';
    return text + product;
}

DriveMap DriveMap::Build(const SourceDevice* scan, std::size_t count, std::optional<ScsiAddress> writer,
                         const std::vector<KernelCdDrive>& kernel) {
    DriveMap map;
    for (std::size_t i = 0; scan && i < count; ++i) {
        const SourceDevice& d = scan[i];
        if (!IsCdType(d.deviceType)) continue;
        CdDrive drive;
        drive.address = {d.hostAdapter, d.target, d.lun};
        // The first entry at an address wins, so the scan index of a later duplicate finds no
        // drive.
        if (map.FindAddress(drive.address)) continue;  // a device is listed once
        drive.name = ScsiAddressName(drive.address);
        drive.vendor = FieldText(d.vendor, sizeof d.vendor);
        drive.product = FieldText(d.product, sizeof d.product);
        drive.writer = writer && *writer == drive.address;
        // Counts the skipped entries too: with a hard disk at 0 and a CD drive at 1, the drive
        // keeps 1, also after the sort below.
        drive.scanIndex = int(i);
        map.m_drives.push_back(std::move(drive));
    }
    // Sorting comes before the kernel drives are added, which keeps those last and in the order
    // given. Addresses compare as numbers, so 0:4:0 precedes 0:10:0.
    std::stable_sort(map.m_drives.begin(), map.m_drives.end(),
                     [](const CdDrive& a, const CdDrive& b) { return a.address < b.address; });
    for (const KernelCdDrive& k : kernel) {
        if (k.device.empty() || map.Find(k.device)) continue;
        CdDrive drive;
        drive.name = k.device;
        drive.onBus = false;
        drive.device = k.device;
        drive.vendor = Trimmed(k.vendor);
        drive.product = Trimmed(k.product);
        map.m_drives.push_back(std::move(drive));
    }
    return map;
}

std::string_view DriveNameOf(std::string_view text) {
    const std::size_t blank = text.find(' ');
    return blank == std::string_view::npos ? text : text.substr(0, blank);
}

const CdDrive* DriveMap::Find(std::string_view text) const {
    const std::string_view name = DriveNameOf(text);
    // Empty text, or text that begins with a blank, names no drive.
    if (name.empty()) return nullptr;
    for (const CdDrive& d : m_drives)
        if (d.name == name) return &d;
    return nullptr;
}

const CdDrive* DriveMap::FindAddress(const ScsiAddress& a) const {
    // Kernel drives carry the default address 0:0:0; without the onBus test one could answer for a
    // bus drive there.
    for (const CdDrive& d : m_drives)
        if (d.onBus && d.address == a) return &d;
    return nullptr;
}

const CdDrive* DriveMap::FindScanIndex(int index) const {
    // Without this, -1 would match the first kernel drive.
    if (index < 0) return nullptr;
    for (const CdDrive& d : m_drives)
        if (d.scanIndex == index) return &d;
    return nullptr;
}

const CdDrive* DriveMap::Writer() const {
    for (const CdDrive& d : m_drives)
        if (d.writer) return &d;
    return nullptr;
}

std::vector<KernelCdDrive> ListKernelCdDrives(const std::filesystem::path& sysRoot,
                                              const std::filesystem::path& devRoot) {
    std::vector<std::pair<unsigned, KernelCdDrive>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(sysRoot / "block", ec), end;
    // A missing directory gives an empty list, and an error midway ends the walk with the drives
    // found so far; neither throws.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Leaves one to six characters after "sr"; the check below wants them all to be digits, so
        // "sr0a" is passed over.
        if (name.size() < 3 || name.size() > 8 || name.compare(0, 2, "sr") != 0) continue;
        unsigned n = 0;
        auto [p, err] = std::from_chars(name.data() + 2, name.data() + name.size(), n);
        if (err != std::errc() || p != name.data() + name.size()) continue;
        KernelCdDrive drive;
        drive.device = (devRoot / name).string();
        drive.vendor = ReadAttribute(it->path() / "device" / "vendor");
        drive.product = ReadAttribute(it->path() / "device" / "model");
        found.emplace_back(n, std::move(drive));
        if (found.size() >= 64) break;
    }
    // Sorts by number and not by name, so sr2 comes before sr10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KernelCdDrive> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

}  // namespace orv::platform
