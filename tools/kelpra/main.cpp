// kelpra: make or verify the El Torito boot catalog of an ISO 9660 image.
#include <iostream>

#include "tools/kelpra/boot_tool.h"

int main(int argc, char** argv) { return kelpra::RunKelpra(argc, argv, std::cin, std::cout); }
