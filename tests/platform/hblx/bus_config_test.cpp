// The bus file: a good file in full, each kind of bad file, where the file
// is found, and what a bad file does to the library.
#include "tests/platform/hblx/hblx_test_util.h"

#include "platform/hblx/bus_config.h"

namespace hblx::testing {
namespace {

// Checks how bus text is parsed, which file is chosen, and what the library does with the result.
// The first tests hand strings to ParseBusConfig and look at the config or at the error, which
// carries the given name and a line number. The BusFileTest cases write real files into a
// temporary directory, steer the search with environment variables set through Env, and load the
// outcome with ReloadBus. Because those variables and the loaded bus are shared by the whole
// process, TearDown restores the variables first and then reloads.
TEST(BusConfig, GoodFileInFull) {
    const char* text =
        "# the test bus\n"
        "; another comment\n"
        "[bus]\n"
        "adapters = 3\n"
        "targets = 16\n"
        "sg = none\n"
        "\n"
        "[device]\n"
        "  adapter = 2  \r\n"
        "target=12\n"
        "lun = 1\n"
        "type = disk\n"
        "path = /srv/images/a disk#1.img\n"
        "vendor = ACME\n"
        "[device]\n"
        "type = disk\n"
        "target = 0\n";
    auto r = ParseBusConfig(text, "bus.conf");
    ASSERT_TRUE(r) << r.error();
    const BusConfig& c = r.value();
    EXPECT_EQ(c.adapters, 3u);
    EXPECT_EQ(c.targets, 16u);
    EXPECT_FALSE(c.sgAuto);
    ASSERT_EQ(c.devices.size(), 2u);
    // The adapter line ends in spaces and a carriage return, and target has no spaces round its
    // equals sign; both must still parse as plain numbers.
    EXPECT_EQ(c.devices[0].address, (DeviceAddress{2, 12, 1}));
    EXPECT_EQ(c.devices[0].line, 8);
    EXPECT_EQ(c.devices[0].type, "disk");
    // A # opens a comment at the start of a line but is kept inside a value, as are inner spaces.
    EXPECT_EQ(*c.devices[0].Find("path"), "/srv/images/a disk#1.img");
    EXPECT_EQ(*c.devices[0].Find("vendor"), "ACME");
    EXPECT_EQ(c.devices[0].Find("adapter"), nullptr) << "the address is not a type key";
    // This device gives neither adapter nor lun, and both fall back to 0.
    EXPECT_EQ(c.devices[1].address, (DeviceAddress{0, 0, 0}));
}

TEST(BusConfig, AdaptersFollowTheDevicesWhenNotGiven) {
    auto r = ParseBusConfig("[device]\nadapter = 4\ntarget = 1\ntype = sg\npath = /dev/sg0\n[bus]\nsg = auto\n", "b");
    ASSERT_TRUE(r) << r.error();
    // Without an adapters key the count is the highest adapter used plus one: adapter 4 gives 5.
    // The [bus] section may come after the device.
    EXPECT_EQ(r.value().adapters, 5u);
    EXPECT_TRUE(r.value().sgAuto);
    auto empty = ParseBusConfig("", "b");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.value().adapters, 0u);
}

TEST(BusConfig, BadFilesNameTheLineAndTheFault) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;  // the error must hold this
    };
    const Case cases[] = {
        {"unknown section", "[devices]\n", "b:1: unknown section [devices]"},
        {"unclosed header", "\n[device\n", "b:2: a section header must end with ]"},
        {"key before a section", "target = 1\n", "b:1: key target comes before any section"},
        {"line without =", "[device]\ntarget 1\n", "b:2: expected key = value"},
        {"key not lower case", "[device]\nTarget = 1\n", "b:2: \"Target\" is not a key"},
        {"key twice", "[device]\ntarget = 1\ntarget = 2\n", "b:3: key target appears twice"},
        {"bus twice", "[bus]\n[bus]\n", "b:2: [bus] appears twice"},
        {"unknown bus key", "[bus]\nspeed = 4\n", "b:2: unknown key speed in [bus]"},
        {"targets not 8 or 16", "[bus]\ntargets = 9\n", "b:2: targets must be 8 or 16"},
        {"sg not auto", "[bus]\nsg = yes\n", "b:2: sg must be auto or none"},
        {"adapters not a number", "[bus]\nadapters = two\n", "b:2: adapters: \"two\" is not a number"},
        {"adapters too many", "[bus]\nadapters = 256\n", "b:2: adapters: 256 is greater than 255"},
        {"negative target", "[device]\ntarget = -1\n", "b:2: target: \"-1\" is not a number"},
        {"no type", "[device]\ntarget = 1\n[device]\n", "b:1: the device has no type"},
        {"no target", "[device]\ntype = disk\n", "b:1: the device has no target"},
        {"unknown type", "[device]\ntype = floppy\n", "b:2: unknown device type \"floppy\""},
        {"key of another type", "[device]\ntype = disk\ntarget = 1\nspeed = 4\n", "b:4: a disk device has no key speed"},
        {"target beyond 15", "[device]\ntype = disk\ntarget = 16\n", "b:3: target: 16 is greater than 15"},
        {"target beyond 8 targets", "[device]\ntype = disk\ntarget = 9\n", "b:1: target 9 is beyond the bus's 8 targets"},
        {"lun beyond 7", "[device]\ntype = disk\ntarget = 1\nlun = 8\n", "b:4: lun: 8 is greater than 7"},
        {"adapter beyond the bus", "[bus]\nadapters = 1\n[device]\nadapter = 1\ntarget = 0\ntype = disk\n",
         "b:3: adapter 1 is beyond the bus's 1 adapters"},
        {"two devices at one address", "[device]\ntarget = 3\ntype = disk\n\n[device]\ntype = disk\ntarget = 3\n",
         "b:5: the address is taken by the device of line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ParseBusConfig(c.text, "b");
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
    // The same text is valid for a whole bus file; in the Devices scope the [bus] section itself
    // is refused.
    auto r = ParseBusConfig("[bus]\nadapters = 1\n", "b", ConfigScope::Devices);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("[bus] cannot be changed"), std::string::npos);
}

// Sets or clears environment variables for one test and puts them back.
class Env {
public:
    void Set(const char* name, const char* value) {
        // Only the first Set of a name saves the old value. A later one would save the test's own
        // value and lose the original.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // Null removes the variable, while an empty string sets it to empty. The file search is
        // tested with both.
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    void Restore() {
        for (auto& [name, value] : saved_)
            if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
        // Forgetting the saved values makes a second Restore, such as the destructor's, do
        // nothing.
        saved_.clear();
    }
    ~Env() { Restore(); }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class BusFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The order matters: ReloadBus looks the file up through the environment, so the old
        // variables must be back before it runs.
        env_.Restore();
        control::ReloadBus();
    }
    TempDir dir_;
    Env env_;
};

TEST_F(BusFileTest, FoundThroughTheEnvironmentElseTheDefault) {
    std::string named = dir_.Write("named.conf", "[bus]\nadapters = 4\n");
    std::filesystem::create_directories(dir_.path() / "xdg/orvpro");
    std::string xdgFile = dir_.Write("xdg/orvpro/scsi-bus.conf", "[bus]\nadapters = 5\n");
    std::filesystem::create_directories(dir_.path() / "home/.config/orvpro");
    std::string homeFile = dir_.Write("home/.config/orvpro/scsi-bus.conf", "[bus]\nadapters = 6\n");
    // The cases below keep bare pointers into these strings, so they must be named variables that
    // outlive the table.
    std::string xdg = (dir_.path() / "xdg").string(), home = (dir_.path() / "home").string();
    std::string nowhere = (dir_.path() / "nowhere").string();
    struct Case {
        const char* name;
        const char* bus;
        const char* xdgHome;
        const char* home;
        std::string origin;
    };
    // The order of search is the named file, then the config home, then .config under the home. In
    // the last row the home does hold a file, yet the default is used: an absolute config home
    // without a file ends the search.
    const Case cases[] = {
        {"named file", named.c_str(), xdg.c_str(), home.c_str(), named},
        {"config home", nullptr, xdg.c_str(), home.c_str(), xdgFile},
        {"empty name is no name", "", xdg.c_str(), home.c_str(), xdgFile},
        {"home's .config", nullptr, nullptr, home.c_str(), homeFile},
        {"relative config home is ignored", nullptr, "xdg", home.c_str(), homeFile},
        {"no file: the default", nullptr, nowhere.c_str(), home.c_str(), "(embedded default)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_.Set("ORV_SCSI_BUS", c.bus);
        env_.Set("XDG_CONFIG_HOME", c.xdgHome);
        env_.Set("HOME", c.home);
        auto s = LocateBusFile();
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s.value().origin, c.origin);
    }
    // A file named outright must exist. Here a missing one is an error and does not lead on to the
    // next place.
    env_.Set("ORV_SCSI_BUS", (dir_.path() / "missing.conf").c_str());
    auto s = LocateBusFile();
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("ORV_SCSI_BUS: "), std::string::npos);
    EXPECT_NE(s.error().find("No such file"), std::string::npos);
}

TEST_F(BusFileTest, DefaultBusHasTheDiskOnAdapterZero) {
    env_.Set("ORV_SCSI_BUS", nullptr);
    // An existing directory without a bus file, so that a file of the user who runs the tests is
    // not picked up.
    env_.Set("XDG_CONFIG_HOME", dir_.path().c_str());
    ASSERT_EQ(control::ReloadBus(), "");
    // Bits 8 to 15 are 1 for a usable library; the next test expects 0 there after a bad file.
    EXPECT_EQ(GetHBLX32SupportInfo(), 0x0101u);
    uint8_t data[36];
    auto b = MakeExec({0x12, 0, 0, 0, 36, 0}, HBLX_FLAG_DATA_IN, data, sizeof data);
    ASSERT_EQ(RunSync(b), HBLX_COMPLETE);
    EXPECT_EQ(data[0], 0x00);
}

TEST_F(BusFileTest, BadFileLeavesTheLibraryUnusableAndSaysWhy) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"syntax", "[device]\ntarget = 1\ntype = tape\n", ":3: unknown device type \"tape\""},
        {"device that cannot be made", "[device]\ntarget = 1\ntype = disk\npath = /nonexistent/disk.img\n",
         ":1: disk: /nonexistent/disk.img: No such file"},
        {"sg device that is none", "[device]\ntarget = 1\ntype = sg\npath = /dev/null\n",
         ":1: sg: /dev/null: not a SCSI generic (sg) device"},
        {"sg device without a path", "[device]\ntarget = 1\ntype = sg\n", ":1: sg: path is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_.Set("ORV_SCSI_BUS", dir_.Write("bad.conf", c.text).c_str());
        ::testing::internal::CaptureStderr();
        // The reason must reach both the caller, as the returned text, and stderr, which is
        // captured only around this call.
        std::string error = control::ReloadBus();
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(said.find("bad.conf"), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        // The shift binds tighter than the mask, so this takes out bits 8 to 15.
        EXPECT_EQ(GetHBLX32SupportInfo() >> 8 & 0xFF, 0u);

        auto b = MakeExec({0, 0, 0, 0, 0, 0});
        // The refusal is the same for a command to a device and for an inquiry block, so no
        // request gets past a failed load.
        EXPECT_EQ(SendHBLX32Command(&b), HBLX_INIT_FAILED);
        HblxInquiryBlock q{};
        EXPECT_EQ(SendHBLX32Command(&q), HBLX_INIT_FAILED);
    }
    // A failed load is not final: the next reload with a good file brings the library back without
    // a restart.
    env_.Set("ORV_SCSI_BUS", dir_.Write("good.conf", "[device]\ntarget = 1\ntype = disk\nblocks = 8\n").c_str());
    EXPECT_EQ(control::ReloadBus(), "");
    EXPECT_EQ(GetHBLX32SupportInfo(), 0x0101u);
}

}  // namespace
}  // namespace hblx::testing
