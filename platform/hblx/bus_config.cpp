/*
 * Finds the text that describes the emulated bus and turns such text into a BusConfig.
 * LocateBusFile picks the source, and ParseBusConfig runs a new Parser over text handed to it. The
 * parser goes line by line, gathers a device's keys until the next section header or the end of
 * the text closes it, and then checks the devices against the bus as a whole. The first error ends
 * the parse, so a caller gets either a complete configuration or one message. Values are stored as
 * written: ExpandConfigHome is a separate step that the parser does not take.
 */
#include "platform/hblx/bus_config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/hblx/device_factory.h"

namespace hblx {

const std::string_view kDefaultBusText =
    "# One emulated hard disk, an empty CD-ROM reader and a recorder on host adapter 0.\n"
    "[bus]\n"
    "adapters = 1\n"
    "\n"
    "[device]\n"
    "adapter = 0\n"
    "target = 0\n"
    "type = disk\n"
    "\n"
    "[device]\n"
    "adapter = 0\n"
    "target = 5\n"
    "type = reader\n"
    "\n"
    "# A Philips CDD-2000 with a blank 74-minute disc, kept across runs.\n"
    "[device]\n"
    "adapter = 0\n"
    "target = 3\n"
    "type = recorder\n"
    "family = philips\n"
    "model = cdd2000\n"
    "medium = blank74\n"
    "save = $XDG_CONFIG_HOME/orvpro/recorder-0-3.orvmedium\n";

namespace {

// Carriage return counts as blank, so files with CRLF line ends parse the same as those with LF.
// The result is a view into the caller's text, not a copy.
std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool ValidKey(std::string_view k) {
    return !k.empty() && std::all_of(k.begin(), k.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Good for one Run: the line counter and section state are not reset, and the result is moved out
// of config_ at the end.
class Parser {
public:
    Parser(std::string_view origin, ConfigScope scope) : origin_(origin), scope_(scope) {}

    Result<BusConfig> Run(std::string_view text) {
        size_t pos = 0;
        // The <= lets a last line without a newline, and an empty text, go through the same path.
        // With no newline left, end is text.size() and pos becomes one more than that, which ends
        // the loop.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            ++line_;
            if (auto s = Line(Trim(text.substr(pos, end - pos))); !s) return Fail(s.error());
            pos = end + 1;
        }
        // No header follows the last device, so it has to be closed here before Finish looks at
        // the list.
        if (auto s = CloseDevice(); !s) return Fail(s.error());
        if (auto s = Finish(); !s) return Fail(s.error());
        return std::move(config_);
    }

private:
    enum class Section { None, Bus, Device };

    // Gives messages such as "fuzz:3: targets must be 8 or 16". Checks made after a line has
    // passed use a remembered line number; the others go through Here.
    Error At(int line, std::string_view message) const {
        return Fail(std::string(origin_) + ":" + std::to_string(line) + ": " + std::string(message));
    }
    Error Here(std::string_view message) const { return At(line_, message); }

    Status Line(std::string_view s) {
        if (s.empty() || s[0] == '#' || s[0] == ';') return Status::Ok();
        if (s[0] == '[') {
            // A lone "[" fails here too, as its last character is not "]", so the substr below has
            // at least two characters to work on.
            if (s.back() != ']') return Here("a section header must end with ]");
            return Open(Trim(s.substr(1, s.size() - 2)));
        }
        // Only the first = splits the line, so "save = a=b" gives the value "a=b". A # after the
        // start of a line is part of the value, not a comment.
        size_t eq = s.find('=');
        if (eq == std::string_view::npos) return Here("expected key = value, found \"" + std::string(s) + "\"");
        std::string key(Trim(s.substr(0, eq)));
        std::string value(Trim(s.substr(eq + 1)));
        if (!ValidKey(key)) return Here("\"" + key + "\" is not a key (lower-case letters, digits and _)");
        if (section_ == Section::None) return Here("key " + key + " comes before any section");
        if (!seen_.insert(key).second) return Here("key " + key + " appears twice in the section");
        return section_ == Section::Bus ? BusKey(key, value) : DeviceKey(key, value);
    }

    Status Open(std::string_view name) {
        // The previous device must be closed before device_ is overwritten below; its errors
        // therefore surface when the next header is read.
        if (auto s = CloseDevice(); !s) return s;
        seen_.clear();
        if (name == "bus") {
            if (scope_ == ConfigScope::Devices) return Here("[bus] cannot be changed on a bus that exists");
            if (busSeen_) return Here("[bus] appears twice");
            busSeen_ = true;
            section_ = Section::Bus;
        } else if (name == "device") {
            section_ = Section::Device;
            device_ = DeviceSpec{};
            device_.origin = origin_;
            // The line of the [device] header, which later errors about the whole device point to.
            device_.line = line_;
            deviceTarget_ = deviceType_ = false;
        } else {
            return Here("unknown section [" + std::string(name) + "]");
        }
        return Status::Ok();
    }

    Status BusKey(const std::string& key, const std::string& value) {
        if (key == "adapters") {
            auto n = ParseNumber(value, 255);
            if (!n) return Here("adapters: " + n.error());
            config_.adapters = unsigned(n.value());
            adaptersGiven_ = true;
        } else if (key == "targets") {
            if (value != "8" && value != "16") return Here("targets must be 8 or 16");
            config_.targets = value == "8" ? 8 : 16;
        } else if (key == "sg") {
            if (value != "auto" && value != "none") return Here("sg must be auto or none");
            config_.sgAuto = value == "auto";
        } else {
            return Here("unknown key " + key + " in [bus]");
        }
        return Status::Ok();
    }

    Status DeviceKey(const std::string& key, const std::string& value) {
        // The limits passed in are at most 254, so a number within them fits the uint8_t.
        auto number = [&](uint64_t max, uint8_t& out) -> Status {
            auto n = ParseNumber(value, max);
            if (!n) return Here(key + ": " + n.error());
            out = uint8_t(n.value());
            return Status::Ok();
        };
        if (key == "adapter") return number(254, device_.address.adapter);
        if (key == "target") {
            deviceTarget_ = true;
            return number(15, device_.address.target);
        }
        if (key == "lun") return number(7, device_.address.lun);
        if (key == "type") {
            if (!FindDeviceType(value)) return Here("unknown device type \"" + value + "\"");
            deviceType_ = true;
            device_.type = value;
            return Status::Ok();
        }
        // Whether a key suits the device cannot be decided yet, because type may come after it.
        // The key is kept with its line and checked in CloseDevice.
        device_.keys[key] = value;
        keyLines_[key] = line_;
        return Status::Ok();
    }

    Status CloseDevice() {
        if (section_ != Section::Device) return Status::Ok();
        section_ = Section::None;
        if (!deviceType_) return At(device_.line, "the device has no type");
        if (!deviceTarget_) return At(device_.line, "the device has no target");
        // Not null: DeviceKey stores a type only after FindDeviceType has found it.
        const DeviceType* t = FindDeviceType(device_.type);
        for (const auto& [key, value] : device_.keys)
            if (std::find(t->keys.begin(), t->keys.end(), key) == t->keys.end())
                return At(keyLines_[key], "a " + device_.type + " device has no key " + key);
        keyLines_.clear();
        // Addresses must be unique among the devices of this text, and the message names the line
        // of the earlier one.
        for (const DeviceSpec& d : config_.devices)
            if (d.address == device_.address)
                return At(device_.line, "the address is taken by the device of line " + std::to_string(d.line));
        config_.devices.push_back(std::move(device_));
        return Status::Ok();
    }

    // Range checks wait until the end because [bus] may follow the devices it limits. With
    // ConfigScope::Devices there is no [bus] section to check against, so addresses are not
    // compared with a bus size here.
    Status Finish() {
        if (scope_ == ConfigScope::Devices) return Status::Ok();
        unsigned needed = 0;
        for (const DeviceSpec& d : config_.devices) {
            needed = std::max(needed, unsigned(d.address.adapter) + 1);
            if (d.address.target >= config_.targets)
                return At(d.line, "target " + std::to_string(d.address.target) + " is beyond the bus's " +
                                      std::to_string(config_.targets) + " targets");
            if (adaptersGiven_ && d.address.adapter >= config_.adapters)
                return At(d.line, "adapter " + std::to_string(d.address.adapter) + " is beyond the bus's " +
                                      std::to_string(config_.adapters) + " adapters");
        }
        // Without an adapters key the count follows the highest adapter used: devices on adapters
        // 0 and 2 give 3, and no devices give 0.
        if (!adaptersGiven_) config_.adapters = needed;
        return Status::Ok();
    }

    std::string_view origin_;
    ConfigScope scope_;
    int line_ = 0;
    Section section_ = Section::None;
    bool busSeen_ = false;
    bool adaptersGiven_ = false;
    bool deviceTarget_ = false;
    bool deviceType_ = false;
    // Keys met in the current section, emptied at each header so that every device can have its
    // own target and type.
    std::set<std::string> seen_;
    std::map<std::string, int> keyLines_;
    DeviceSpec device_;
    BusConfig config_;
};

}  // namespace

// Tries XDG_CONFIG_HOME, then HOME, then the user's password entry. An empty result means that
// none gave a folder, which callers have to check for.
std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;  // a relative value is to be ignored
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.config" : std::string();
}

// The variable is replaced only at the start of the path. With HOME=/home/u and XDG_CONFIG_HOME
// unset, "$XDG_CONFIG_HOME/orvpro/x" becomes "/home/u/.config/orvpro/x".
std::string ExpandConfigHome(std::string_view path) {
    constexpr std::string_view kVariable = "$XDG_CONFIG_HOME";
    if (path.substr(0, kVariable.size()) != kVariable) return std::string(path);
    return ConfigHome() + std::string(path.substr(kVariable.size()));
}

namespace {

Result<BusSource> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path + ": " + std::strerror(errno));
    std::ostringstream text;
    // An empty file sets the fail state of text, not of in, so it comes back as empty text and not
    // as an error.
    text << in.rdbuf();
    if (in.bad()) return Fail(path + ": cannot be read");
    return BusSource{path, text.str()};
}

}  // namespace

Result<BusConfig> ParseBusConfig(std::string_view text, std::string_view origin, ConfigScope scope) {
    return Parser(origin, scope).Run(text);
}

// A file named by ORV_SCSI_BUS is final: if it cannot be opened the caller gets the error, not
// another bus in its place.
Result<BusSource> LocateBusFile() {
    const char* named = std::getenv("ORV_SCSI_BUS");
    if (named && *named) {
        auto r = ReadFile(named);
        if (!r) return Fail("ORV_SCSI_BUS: " + r.error());
        return r;
    }
    std::string home = ConfigHome();
    if (!home.empty()) {
        std::string path = home + "/orvpro/scsi-bus.conf";
        struct stat st;
        // Once stat finds the file, a failure to open it is reported; the embedded text is used
        // only when stat fails or there is no configuration folder.
        if (stat(path.c_str(), &st) == 0) return ReadFile(path);
    }
    return BusSource{"(embedded default)", std::string(kDefaultBusText)};
}

}  // namespace hblx
