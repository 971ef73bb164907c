// The real program under a virtual display: it starts on the embedded
// emulated SCSI bus, shows the welcome box, and its main window, about box
// and CD Type dialog are drawn. Screenshots are kept in gui_screenshots/
// of the test's build folder for a person to look at.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    *status = pclose(p);
    return out;
}

TEST(GuiProgram, StartsShowsTheWelcomeBoxAndDrawsItsWindows) {
    const char* bin = std::getenv("ORV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::filesystem::path program = std::filesystem::path(bin) / "orvpro";
    ASSERT_TRUE(std::filesystem::exists(program));
    const std::filesystem::path shots = std::filesystem::absolute("gui_screenshots");
    const std::filesystem::path config = std::filesystem::absolute("gui_config");
    std::filesystem::remove_all(shots);
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(shots);

    // The embedded bus: no bus file named, a fresh settings folder.
    const std::string command = "env -u ORV_SCSI_BUS XDG_CONFIG_HOME='" + config.string() +
                                "' timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' '" +
                                program.string() + "' --orv-test-tour='" + shots.string() + "' 2>&1";
    int status = -1;
    const std::string out = RunCommand(command, &status);
    EXPECT_EQ(status, 0) << out;
    // The embedded bus holds one emulated recorder, which the first scan selects.
    EXPECT_NE(out.find("orvpro: recorder: Philips CDD-2000 (0,3,0)"), std::string::npos) << out;
    EXPECT_NE(out.find("orvpro: welcome box shown"), std::string::npos) << out;

    for (const char* name : {"main_window.png", "about_box.png", "cd_type_dialog.png", "select_writer_dialog.png",
                             "compliant_naming_dialog.png", "reparenting_dialog.png", "read_error_dialog.png"}) {
        const std::filesystem::path shot = shots / name;
        ASSERT_TRUE(std::filesystem::exists(shot)) << name << "\n" << out;
        int s = -1;
        const std::string colours = RunCommand("identify -format %k '" + shot.string() + "'", &s);
        ASSERT_EQ(s, 0) << colours;
        // A blank or single-colour capture has a handful of colours at most.
        EXPECT_GT(std::atoi(colours.c_str()), 50) << name;
    }
}

}  // namespace
