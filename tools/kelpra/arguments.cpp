// The argument reader: command-line arguments, "-" switching to standard
// input and back, ';' comments, and the options that change the settings as
// they are read (so an option applies to every path read after it).
#include <cctype>
#include <cstdio>
#include <istream>

#include "tools/kelpra/boot_tool.h"
#include "tools/kelpra/catalog_writer.h"

namespace kelpra {
namespace {

// Turns the command line and standard input into a stream of paths, changing the settings in s_ as
// options go by. NextArgument takes one candidate at a time from args_ or in_, hands options to
// ApplyOption, which reads their numbers through ParseNumber, and returns only path text to its
// caller. Reading therefore has side effects: an option takes effect only when a call reads past
// it. Fatal errors leave through the BootToolExit that Exit throws, not through a return value.
struct Number {
  uint64_t value = 0;  // modulo 2^64, so the low bits are always right
  bool negative = false;
  bool overflow = false;
};

// Reads a number the way the "%ld"/"%d"/"%x" conversions do: leading blanks
// skipped, an optional sign, then digits up to the first one that does not fit.
std::optional<Number> ParseNumber(std::string_view text, bool hex) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  Number n;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  const unsigned base = hex ? 16 : 10;
  // The prefix is skipped only when a hex digit follows it. Otherwise "0x" parses as the digit 0
  // and stops at the x.
  if (hex && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])))
    i += 2;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // Tested before multiplying, since the product itself would wrap unnoticed. In decimal,
    // 1844674407370955161 may still take a 5, giving exactly UINT64_MAX, but not a 6. The loop
    // goes on after an overflow to keep the low bits right.
    if (n.value > (UINT64_MAX - d) / base) n.overflow = true;
    n.value = n.value * base + d;
  }
  if (digits == 0) return std::nullopt;
  // Negates modulo 2^64, so a caller that narrows -1 to 16 bits gets 65535.
  if (n.negative) n.value = 0 - n.value;
  return n;
}

}  // namespace

std::optional<std::string> BootTool::NextArgument() {
  for (;;) {
    if (s_.argumentsEnded) return std::nullopt;
    std::string candidate;
    bool fromStdin = false;
    if (s_.stdinDepth > 0) {
      if (!std::getline(in_, candidate)) {
        s_.argumentsEnded = true;
        return std::nullopt;
      }
      // Stripped before the empty test, so a blank line with a CR LF ending also ends the
      // arguments.
      if (!candidate.empty() && candidate.back() == '\r') candidate.pop_back();
      if (candidate.empty()) {
        // Ends the whole run of arguments: whatever is left in args_ after the "-" is not read any
        // more.
        s_.argumentsEnded = true;
        return std::nullopt;
      }
      if (candidate == "-") {
        // Back to args_, where argumentIndex already stands after the "-" that switched to
        // standard input.
        --s_.stdinDepth;
        continue;
      }
      fromStdin = true;
    } else {
      if (s_.argumentIndex >= args_.size()) return std::nullopt;
      candidate = args_[s_.argumentIndex++];
      if (candidate == "-") {
        ++s_.stdinDepth;
        continue;
      }
    }
    if (!candidate.empty() && candidate[0] == ';') continue;
    if (!candidate.empty() && candidate[0] == '-') {
      // Cut only at ';', not at a blank, so a section name may hold blanks: "-SMy disk;note"
      // becomes "-SMy disk".
      ApplyOption(candidate.substr(0, candidate.find(';', 1)), fromStdin);
      continue;
    }
    // A path ends at its first blank or ';'. The result can be empty, which differs from nullopt,
    // the end of the arguments.
    return candidate.substr(0, candidate.find_first_of(" ;"));
  }
}

void BootTool::SetSessionStart(uint32_t start) {
  s_.sessionStart = start;
  // Widened before multiplying: sector 2097152 times 2048 is already 2^32.
  s_.sessionOffset = static_cast<int64_t>(start) * static_cast<int64_t>(kSectorSize);
}

void BootTool::ApplyOption(const std::string& text, bool fromStdin) {
  // A lone "-", as left of "-;note", gives letter 0 and falls to the default case.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text.size() > 1 ? text[1] : 0)));
  const std::string value = text.size() > 2 ? text.substr(2) : std::string();
  const bool hasValue = !value.empty();
  auto number = [&](bool hex) { return hasValue ? ParseNumber(value, hex) : std::nullopt; };

  switch (letter) {
    case 'M':
    case 'B': {
      // The catalog's place was found with the offset in force then; a later
      // offset would put the rest of the catalog somewhere else.
      if (s_.catalogLookedUp) {
        Print("\n*Error - Offset option '%s' must come before the boot catalog file !\n", text.c_str());
        Exit(1);
      }
      if (!hasValue) {
        s_.detectRequest = true;
        return;
      }
      // Text without digits leaves the start and any pending detection as they were.
      if (auto n = number(false)) {
        if (n->negative || n->overflow || n->value > UINT32_MAX) {
          Print("\n*Error - Illegal session offset '%s' !\n", text.c_str());
          Exit(1);
        }
        SetSessionStart(static_cast<uint32_t>(n->value));
        // An explicit start cancels an earlier bare -M.
        s_.detectRequest = false;
      }
      return;
    }
    case 'C':
      // Only the low 16 bits are kept, so -C65537 gives 1.
      if (!hasValue) s_.sectorCount = 1;
      else if (auto n = number(false)) s_.sectorCount = static_cast<uint16_t>(n->value);
      return;
    case 'D':
      s_.driveFile = hasValue ? value : kDefaultDriveFile;
      return;
    case 'F':
      if (!hasValue) {
        s_.mediaTypeFlags = 0;
      } else if (auto n = number(true)) {
        // The digit moves to the upper four bits: -F2 gives 0x20.
        const uint8_t flags = static_cast<uint8_t>(n->value << 4);
        // No extension record is ever written, so no entry may announce one.
        if (flags & kFlagContinuation) {
          Print("\n*Error - bootMediaTypeFlags 0x%02x needs an extension entry, not supported !\n", flags);
          Exit(1);
        }
        s_.mediaTypeFlags = flags;
      }
      return;
    case 'I':
      if (!hasValue) s_.bootIndicator = kBootable;
      else if (auto n = number(true)) s_.bootIndicator = static_cast<uint8_t>(n->value);
      return;
    case 'L':
      if (!hasValue) s_.loadSegment = 0x7C0;
      else if (auto n = number(true)) s_.loadSegment = static_cast<uint16_t>(n->value);
      return;
    case 'P':
      if (!hasValue) s_.platformId = 0;
      else if (auto n = number(false)) s_.platformId = static_cast<uint8_t>(n->value);
      return;
    case 'T':
      if (!hasValue) s_.mediaType = 15;
      else if (auto n = number(true)) s_.mediaType = static_cast<uint8_t>(n->value & 0x0F);
      return;
    case 'S':
      if (!s_.defaultEntryAdded || writer_ == nullptr) {
        Print("\n* Error - No default entry yet. Section ignored.\n");
        return;
      }
      s_.pendingSectionId = value.substr(0, kSectionIdMax);
      writer_->CloseSection(kHeaderMore);
      return;
    default:
      Print("\n* Error - illegal option '%s'\n", text.c_str());
      // A bad option from standard input is reported and reading goes on; on the command line it
      // ends the run with code 1.
      if (!fromStdin) ShowUsage();
      return;
  }
}

void BootTool::ShowUsage() {
  static const char* const kLines[] = {
      "\nUsage:\n",
      "verify:kelpra isoimage\n",
      "make:  kelpra isoimage bootentryfile bootimage\n",
      "       kelpra isoimage bootentryfile - <indirect\n",
      "options:\n",
      "    -        Use stdin\n",
      "    -D[dev]    Set CD-ROM Drive holding earlier sessions is '/dev/cdrom'\n",
      "    -M[nnnnnn] Set offset for multisession\n",
      "    -I[xx]     Set bootIndicator\n",
      "    -T[x]      Set bootMediaType, F means Auto\n",
      "    -F[x]      Set bootMediaTypeFlags\n",
      "    -C[nn]     Set bootSectorCount\n",
      "    -L[xxxx]   Set bootLoadSegment\n",
      "    -P[nn]     Set PlatformID\n",
      "    -S[string] Make Section entry with ID string\n",
      "ex.\n",
      "kelpra mycd.iso bootcat.bin osboot.ima -i00 noboot.ima -i88 osboot2.ima\n",
  };
  for (const char* line : kLines) Print("%s", line);
  Exit(1);
}

}  // namespace kelpra
