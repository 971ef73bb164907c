// The engine instance: creation without and with a usable SCSI interface
// library, the handle check, deletion and the version.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/instance.h"
#include "engine/device/scsi_transport.h"
#include "engine/include/zor32.h"

namespace {

// Follows the life of the single engine instance: creation hands out the process id as the handle,
// a second creation is refused, and deletion makes the handle dead. The first test needs a library
// lookup that fails, so it must run before any test installs entry points. UsableSupport and
// AnswerComplete then take the library's place through ScsiUseEntryPoints, so the successful path
// needs no device.
uint32_t UsableSupport() { return 0x0101; }
// Puts the status in byte 1 of the block as well as in the return value, so a caller reading
// either one sees the command finished.
uint32_t AnswerComplete(void* block) {
    static_cast<uint8_t*>(block)[1] = HBLX_COMPLETE;
    return HBLX_COMPLETE;
}

// Runs first: the library is looked for where nothing is.
TEST(Instance, MissingLibraryGives4572AndKeepsTheHandleLive) {
    setenv("ORV_HBLX_LIBRARY", "/nonexistent/libwnhblx32.so", 1);
    EngineHandle h = 0;
    EXPECT_EQ(ZorNewInstance(&h), kErrScsiFailedInit);
    EXPECT_EQ(h, static_cast<EngineHandle>(getpid()));
    EXPECT_TRUE(EngineHandleIsLive(h));
    // Regression: the live handle had no request or buffer behind it.
    EXPECT_FALSE(EngineHasScsiRequest());
    EXPECT_EQ(EngineScsiRequest(), nullptr);
    EXPECT_EQ(EngineScsiRequestFailure(), kErrScsiFailedInit);

    // 77 shows that a refused creation leaves the caller's variable as it was.
    EngineHandle again = 77;
    EXPECT_EQ(ZorNewInstance(&again), kErrInUse);
    EXPECT_EQ(again, 77);

    // A wrong handle must be refused without ending the live instance.
    EXPECT_EQ(ZorDeleteInstance(h + 1), kErrBadHandle);
    EXPECT_TRUE(EngineHandleIsLive(h));
    EXPECT_EQ(ZorDeselectDrv(h + 1), kErrBadHandle);
    EXPECT_EQ(ZorDeleteInstance(h), kErrOk);
    EXPECT_FALSE(EngineHandleIsLive(h));
    EXPECT_EQ(ZorDeleteInstance(h), kErrBadHandle);
    // With the instance gone the reason changes from the failed start to a bad handle.
    EXPECT_EQ(EngineScsiRequestFailure(), kErrBadHandle);
    unsetenv("ORV_HBLX_LIBRARY");
}

TEST(Instance, NoHandleIsNeverLive) {
    EXPECT_FALSE(EngineHandleIsLive(0));
    EXPECT_FALSE(EngineHandleIsLive(-1));
    EXPECT_EQ(ZorDeleteInstance(0), kErrBadHandle);
    EXPECT_EQ(ZorDeleteInstance(-1), kErrBadHandle);
    EXPECT_EQ(ZorNewInstance(nullptr), kErrInvalidParameter);
    EXPECT_FALSE(EngineHandleIsLive(static_cast<EngineHandle>(getpid())));
}

TEST(Instance, UsableLibraryGivesRequestAndZeroedBuffer) {
    ScsiUseEntryPoints(&UsableSupport, &AnswerComplete);
    EngineHandle h = 0;
    ASSERT_EQ(ZorNewInstance(&h), kErrOk);
    ASSERT_TRUE(EngineHasScsiRequest());
    ScsiRequest* r = EngineScsiRequest();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->transport, nullptr);
    EXPECT_EQ(r->bufferSize, 37632);
    for (size_t i = 0; i < kEngineTransferBufferSize; ++i) ASSERT_EQ(r->buffer[i], 0);
    EXPECT_EQ(ScsiExecute(r), kTsOk);
    EXPECT_EQ(ZorNewInstance(&h), kErrInUse);
    EXPECT_EQ(ZorDeleteInstance(h), kErrOk);
    EXPECT_FALSE(EngineHasScsiRequest());
    // The entry points outlive the instance, so they are unloaded and cleared here for whatever
    // runs next.
    ScsiUnloadInterface();
    ScsiUseEntryPoints(nullptr, nullptr);
}

TEST(Version, NamesNumbersSystemAndModule) {
    char name[12];
    uint32_t major = 0, minor = 9, build = 0;
    char system[ZOR_VERSION_TEXT_SIZE], module[ZOR_VERSION_TEXT_SIZE];
    ZorGetVersion(name, &major, &minor, &build, system, module);
    // Eleven characters and the terminator fill the 12 bytes, so the compare covers the final zero
    // too.
    EXPECT_EQ(0, std::memcmp(name, "Zor ToolKit", 12));
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 472u);
    EXPECT_EQ(std::string(system).rfind("Linux Ver.", 0), 0u) << system;
    EXPECT_NE(std::string(module).find("instance_test"), std::string::npos) << module;
    ZorGetVersion(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
