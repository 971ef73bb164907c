// Program start: banner, the image, its root directory, then the mode: a
// second path is the boot catalog file (make), none means verify.
#include <iostream>

#include "tools/kelpra/boot_tool.h"

namespace kelpra {

int BootTool::Run() {
  try {
    Print("kelpra - make bootable CD image(El Torito specification)\n");
    Print("Version 1.00, released 1997-02-10\n");
    if (args_.size() < 2) ShowUsage();
    auto image = NextArgument();
    if (!image) ShowUsage();
    OpenImage(*image, false);
    ReadRootDirectory();
    if (auto catalog = NextArgument()) {
      OpenImage(*image, true);
      MakeCatalog(*catalog);
    }
    VerifyCatalog();
  } catch (const BootToolExit& end) {
    return end.code;
  }
}

int RunKelpra(int argc, const char* const* argv, std::istream& in, std::ostream& out) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.emplace_back("kelpra");
  return BootTool(std::move(args), in, out).Run();
}

}  // namespace kelpra
