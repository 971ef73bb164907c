// ScsiLoadInterface through dlopen, with a stand-in library file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/error_params.h"
#include "engine/device/scsi_transport.h"

namespace {

std::string FakeLibraryPath() {
    const char* bin = std::getenv("ORV_BIN_DIR");
    return std::string(bin ? bin : ".") + "/libscsi_fake_hblx.so";
}

TEST(TransportLoadFile, BindsTheEntryPointsByName) {
    setenv("ORV_HBLX_LIBRARY", "/nonexistent/libwnhblx32.so", 1);
    EXPECT_FALSE(ScsiLoadInterface());

    setenv("ORV_HBLX_LIBRARY", FakeLibraryPath().c_str(), 1);
    setenv("ORV_FAKE_HBLX_SUPPORT", "0x0004", 1);  // bits 8-15 not 1
    // A library without a reason of its own leaves none, not an older one.
    ErrParamSetInterfaceReason("an older reason");
    EXPECT_FALSE(ScsiLoadInterface());
    EXPECT_EQ(ErrParamInterfaceReason(), "");
    EXPECT_EQ(ScsiNewRequest(), nullptr);

    setenv("ORV_FAKE_HBLX_SUPPORT", "0x0104", 1);
    ASSERT_TRUE(ScsiLoadInterface());
    EXPECT_TRUE(ScsiLoadInterface());  // stays loaded
    uint8_t present[8];
    EXPECT_EQ(ScsiCountAdapters(present), 0);
    EXPECT_EQ(present[2], 1);
    EXPECT_EQ(present[3], 0);

    ScsiRequest r{};
    r.transport = ScsiNewRequest();
    ASSERT_NE(r.transport, nullptr);
    r.cdbLength = 6;
    r.timeoutSeconds = 10;
    EXPECT_EQ(ScsiExecute(&r), kTsOk);
    ScsiFreeRequest(r.transport);

    ScsiUnloadInterface();
    unsetenv("ORV_HBLX_LIBRARY");
    unsetenv("ORV_FAKE_HBLX_SUPPORT");
}

}  // namespace
