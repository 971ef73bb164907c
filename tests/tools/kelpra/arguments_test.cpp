// The argument reader: standard input switching, comments, option values
// and the options it refuses.
#include <functional>

#include "kelpra_test_support.h"

namespace kelpra::test {
namespace {

// Runs the argument reader of BootTool on strings in place of a real command line and standard
// input, and checks the paths it returns, the settings it changes and the text it prints.
// NextArgument applies options as it meets them and returns at the next path or at the end, so
// Settings is looked at only after a call. Reader owns both streams, declared ahead of the tool
// that is built on them. The Program tests run the whole tool, the last one as a separate process.
struct Reader {
  std::istringstream in;
  std::ostringstream out;
  BootTool tool;
  Reader(std::vector<std::string> args, const std::string& input)
      : in(input), tool([&] {
          // The list is a copy, so adding the program's name in front leaves the caller's vector
          // alone.
          args.insert(args.begin(), "kelpra");
          return args;
        }(), in, out) {}
};

TEST(NextArgument, ReadsStandardInputWithCommentsOptionsAndAnEndLine) {
  // The first call skips the comment line, applies -i00 and returns the path without the blank and
  // the comment after it. The second call applies -i88 and then meets the empty line, so NEVER.IMG
  // is not returned.
  Reader r({"-"}, "; a comment line\n-i00\nBOOT\\A.IMG ;the first image\n-i88\n\nNEVER.IMG\n");
  EXPECT_EQ(r.tool.NextArgument(), "BOOT\\A.IMG");
  EXPECT_EQ(r.tool.Settings().bootIndicator, 0x00);
  EXPECT_EQ(r.tool.NextArgument(), std::nullopt);
  EXPECT_EQ(r.tool.Settings().bootIndicator, 0x88);
  // The empty line ended all arguments, also for later calls.
  EXPECT_EQ(r.tool.NextArgument(), std::nullopt);
}

TEST(NextArgument, DashOnStandardInputSwitchesBackToTheCommandLine) {
  // The carriage return is taken off MIDDLE, and the dash line leads back to LAST with NOT.READ
  // left unread. Comments are cut on the command line as well.
  Reader r({"FIRST", "-", "LAST;comment"}, "MIDDLE\r\n-\nNOT.READ\n");
  EXPECT_EQ(r.tool.NextArgument(), "FIRST");
  EXPECT_EQ(r.tool.NextArgument(), "MIDDLE");
  EXPECT_EQ(r.tool.NextArgument(), "LAST");
  EXPECT_EQ(r.tool.NextArgument(), std::nullopt);
}

TEST(NextArgument, EndOfStandardInputEndsTheArguments) {
  // A last line without a line break still counts. The end of the input, unlike a dash line, does
  // not lead back to the command line, so AFTER is not returned.
  Reader r({"-", "AFTER"}, "ONLY");
  EXPECT_EQ(r.tool.NextArgument(), "ONLY");
  EXPECT_EQ(r.tool.NextArgument(), std::nullopt);
  EXPECT_EQ(r.tool.NextArgument(), std::nullopt);
}

TEST(NextArgument, HandlesLongLinesAndPaths) {
  const std::string longPath(300, 'A');
  // A path ends at the first blank, and its length of 300 must not cut it short.
  Reader r({"-"}, longPath + " trailing\n");
  EXPECT_EQ(r.tool.NextArgument(), longPath);
}

using Field = std::function<int64_t(const BootToolSettings&)>;
// The options are applied in order, then field picks the setting to compare. Its 64 bits hold byte
// offsets that 32 could not.
struct OptionCase {
  std::vector<std::string> options;
  Field field;
  int64_t expected;
};

TEST(Options, ApplyTheirValuesAndDefaults) {
  const Field sectorCount = [](const BootToolSettings& s) { return s.sectorCount; };
  const Field indicator = [](const BootToolSettings& s) { return s.bootIndicator; };
  const Field media = [](const BootToolSettings& s) { return s.mediaType; };
  const Field flags = [](const BootToolSettings& s) { return s.mediaTypeFlags; };
  const Field segment = [](const BootToolSettings& s) { return s.loadSegment; };
  const Field platform = [](const BootToolSettings& s) { return s.platformId; };
  const Field start = [](const BootToolSettings& s) { return s.sessionStart; };
  // One option sets both start and offset: the start counts sectors, the offset counts bytes at
  // 2048 to the sector, so 200 gives 409600.
  const Field offset = [](const BootToolSettings& s) { return s.sessionOffset; };
  // A bare -M asks for the offset to be detected; a later -M with a number withdraws that request.
  const Field detect = [](const BootToolSettings& s) { return s.detectRequest ? 1 : 0; };
  // An option without a value restores the default, which is why most such cases set another value
  // first. Counts are decimal and keep 16 bits: 70000 becomes 4464 and -1 becomes 0xFFFF.
  // Indicator, media type, flags and segment are read as hex: 0x1ff keeps its low byte, -T12 is
  // 0x12 and keeps the low four bits, 2, and -F4 moves its digit up to 0x40.
  const std::vector<OptionCase> cases = {
      {{"-C4"}, sectorCount, 4},
      {{"-c4", "-C"}, sectorCount, 1},
      {{"-C4", "-Cxyz"}, sectorCount, 4},  // unreadable: unchanged
      {{"-C-1"}, sectorCount, 0xFFFF},
      {{"-C70000"}, sectorCount, 70000 & 0xFFFF},
      {{"-C 12;twelve"}, sectorCount, 12},
      {{"-i00"}, indicator, 0},
      {{"-I0", "-I"}, indicator, 0x88},
      {{"-I0x1ff"}, indicator, 0xFF},
      {{"-T0"}, media, 0},
      {{"-T12"}, media, 2},
      {{"-T0", "-T"}, media, 15},
      {{"-F4"}, flags, 0x40},
      {{"-Fc", "-F"}, flags, 0},
      {{"-F8"}, flags, 0x80},
      {{"-L0x7c0"}, segment, 0x7C0},
      {{"-l1000"}, segment, 0x1000},
      {{"-L12", "-L"}, segment, 0x7C0},
      {{"-P1"}, platform, 1},
      {{"-P2", "-P"}, platform, 0},
      {{"-M200"}, start, 200},
      {{"-M200"}, offset, 200 * 2048},
      {{"-b3000000"}, offset, int64_t{3000000} * 2048},  // beyond 32 bits
      {{"-M5", "-Mnone"}, offset, 5 * 2048},
      {{"-M"}, detect, 1},
      {{"-M", "-M16"}, detect, 0},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> args = c.options;
    // The path gives NextArgument a place to stop, so a single call applies all the options before
    // it.
    args.push_back("PATH");
    Reader r(args, "");
    EXPECT_EQ(r.tool.NextArgument(), "PATH");
    EXPECT_EQ(c.field(r.tool.Settings()), c.expected) << testing::PrintToString(c.options) << "\n" << r.out.str();
  }
}

TEST(Options, DriveOptionNamesTheDriveFile) {
  Reader r({"-D/dev/sr1;the second drive", "X"}, "");
  EXPECT_EQ(r.tool.NextArgument(), "X");
  EXPECT_EQ(r.tool.Settings().driveFile, "/dev/sr1");
  // The bare option, in lower case here, puts the default drive back in place of /tmp/a.
  Reader d({"-D/tmp/a", "-d", "X"}, "");
  EXPECT_EQ(d.tool.NextArgument(), "X");
  EXPECT_EQ(d.tool.Settings().driveFile, "/dev/cdrom");
}

// The message is the complete output expected, compared as a whole.
struct RefusedCase {
  std::string option;
  std::string message;
};

// A wrong session offset or flags that announce a never-written extension
// record would put bad data into the image: the run ends at once, also when
// the option comes from standard input.
TEST(Options, RefuseOffsetsAndFlagsThatCannotBeRight) {
  // 4294967296 is 2 to the 32nd, one more than 32 bits hold. The limit is on the sector number:
  // 3000000 is accepted above although its byte offset is larger than that. For the flags the bit
  // 0x20 decides: 2 and e contain it, while 4, 8 and c do not and are accepted.
  const std::vector<RefusedCase> cases = {
      {"-M-1", "\n*Error - Illegal session offset '-M-1' !\n"},
      {"-B4294967296", "\n*Error - Illegal session offset '-B4294967296' !\n"},
      {"-M99999999999999999999999", "\n*Error - Illegal session offset '-M99999999999999999999999' !\n"},
      {"-F2", "\n*Error - bootMediaTypeFlags 0x20 needs an extension entry, not supported !\n"},
      {"-Fe", "\n*Error - bootMediaTypeFlags 0xe0 needs an extension entry, not supported !\n"},
  };
  for (const RefusedCase& c : cases) {
    for (bool viaStdin : {false, true}) {
      // On standard input the option stands on a line of its own, followed by the path that would
      // be returned if the option were accepted.
      Reader r(viaStdin ? std::vector<std::string>{"-"} : std::vector<std::string>{c.option, "X"},
               viaStdin ? c.option + "\nX\n" : "");
      // The exception is caught by hand because its exit code is checked too.
      try {
        r.tool.NextArgument();
        ADD_FAILURE() << c.option << " accepted";
      } catch (const BootToolExit& e) {
        EXPECT_EQ(e.code, 1);
      }
      EXPECT_EQ(r.out.str(), c.message);
    }
  }
}

TEST(Options, IllegalOptionShowsUsageOnTheCommandLineAndIsIgnoredOnStandardInput) {
  Reader cmd({"-Q5", "X"}, "");
  EXPECT_THROW(cmd.tool.NextArgument(), BootToolExit);
  // A search from the back limited to position 0 tests for a prefix, so the usage text after the
  // heading need not be repeated here.
  EXPECT_EQ(cmd.out.str().rfind("\n* Error - illegal option '-Q5'\n\nUsage:\n", 0), 0u) << cmd.out.str();

  // On standard input the same mistake only prints a message, and reading goes on to X. The
  // comment is cut before the option is quoted in the message.
  Reader in({"-"}, "-Z;why\nX\n");
  EXPECT_EQ(in.tool.NextArgument(), "X");
  EXPECT_EQ(in.out.str(), "\n* Error - illegal option '-Z'\n");
}

TEST(Options, SectionBeforeTheFirstBootImageIsIgnored) {
  Reader r({"-SMine", "X"}, "");
  EXPECT_EQ(r.tool.NextArgument(), "X");
  EXPECT_EQ(r.out.str(), "\n* Error - No default entry yet. Section ignored.\n");
  // The section's name is dropped, not kept for an entry that comes later.
  EXPECT_EQ(r.tool.Settings().pendingSectionId, "");
}

// Compared in full by the tests below, so a change to the tool's usage text has to be made here as
// well.
const char* const kUsage =
    "kelpra - make bootable CD image(El Torito specification)\n"
    "Version 1.00, released 1997-02-10\n"
    "\nUsage:\n"
    "verify:kelpra isoimage\n"
    "make:  kelpra isoimage bootentryfile bootimage\n"
    "       kelpra isoimage bootentryfile - <indirect\n"
    "options:\n"
    "    -        Use stdin\n"
    "    -D[dev]    Set CD-ROM Drive holding earlier sessions is '/dev/cdrom'\n"
    "    -M[nnnnnn] Set offset for multisession\n"
    "    -I[xx]     Set bootIndicator\n"
    "    -T[x]      Set bootMediaType, F means Auto\n"
    "    -F[x]      Set bootMediaTypeFlags\n"
    "    -C[nn]     Set bootSectorCount\n"
    "    -L[xxxx]   Set bootLoadSegment\n"
    "    -P[nn]     Set PlatformID\n"
    "    -S[string] Make Section entry with ID string\n"
    "ex.\n"
    "kelpra mycd.iso bootcat.bin osboot.ima -i00 noboot.ima -i88 osboot2.ima\n";

TEST(Program, NoArgumentsOrOnlyOptionsShowTheUsage) {
  // Three ways to name no image: no arguments, options alone, and a dash with nothing on standard
  // input.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-i00", "-C4"},
                           std::vector<std::string>{"-"}}) {
    const ToolResult r = RunTool(args, "");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, kUsage);
  }
}

TEST(Program, ImageThatCannotBeOpened) {
  const ToolResult r = RunTool({"/nonexistent/dir/x.iso"});
  EXPECT_EQ(r.code, 1);
  // The message is searched for, so other output around it does not matter.
  EXPECT_NE(r.out.find("\n*Error - can't open ISO image file -- '/nonexistent/dir/x.iso' !\n"), std::string::npos);
}

TEST(Program, TheInstalledProgramRunsTheSameTool) {
  // EnvDir ends the test program with status 2 when ORV_BIN_DIR is not set. The tool gets no
  // arguments and has to print the same usage as in the tests above.
  const ToolResult r = Shell(Quote(fs::path(orvtest::EnvDir("ORV_BIN_DIR")) / "kelpra"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kUsage);
}

}  // namespace
}  // namespace kelpra::test
