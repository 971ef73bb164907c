// A SCSI interface library that cannot start because of its bus file: the
// engine answers 4572 and its error info carries the library's own reason,
// which only that failure's text gets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/include/zor32.h"
#include "tests/test_env.h"

namespace {

struct ErrorInfo {
    std::string message, p1, p2, p3;
};

ErrorInfo InfoOf(EngineError code) {
    char m[ZOR_ERROR_TEXT_SIZE], a[ZOR_ERROR_TEXT_SIZE], b[ZOR_ERROR_TEXT_SIZE], c[ZOR_ERROR_TEXT_SIZE];
    ZorGetErrorInfo(0, code, m, a, b, c);
    return {m, a, b, c};
}

TEST(InterfaceReason, ABrokenBusFileReachesTheErrorInfo) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("orv-reason-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bus = (dir / "scsi-bus.conf").string();
    std::ofstream(bus) << "# two lines\n[bus]\nadapters = many\n";
    const std::string library = orvtest::EnvDir("ORV_BIN_DIR") + "/libwnhblx32.so";
    setenv("ORV_HBLX_LIBRARY", library.c_str(), 1);
    setenv("ORV_SCSI_BUS", bus.c_str(), 1);

    EngineHandle h = 0;
    ASSERT_EQ(ZorNewInstance(&h), kErrScsiFailedInit);
    const ErrorInfo info = InfoOf(kErrScsiFailedInit);
    EXPECT_EQ(info.message, "SCSI Failed init");
    EXPECT_EQ(info.p1, "");
    EXPECT_EQ(info.p2, "");
    // file:line: message, as the library's parser words it.
    EXPECT_EQ(info.p3.rfind(bus + ":3: adapters: ", 0), 0u) << info.p3;

    // Other codes and other transport statuses keep parameter 3 empty.
    for (EngineError other : {EngineError{220}, MakeEngineError(kErrScsi, 16), EngineError{110}})
        EXPECT_EQ(InfoOf(other).p3, "") << other;

    EXPECT_EQ(ZorDeleteInstance(h), kErrOk);
    unsetenv("ORV_SCSI_BUS");
    unsetenv("ORV_HBLX_LIBRARY");
    std::filesystem::remove_all(dir);
}

}  // namespace
