// The back-end contract (bus_contract.h) inside the Linux guest: the SCSI
// interface library reaches QEMU's CD-ROM drives and the kernel's scsi_debug
// disk through /dev/sg*, found by a bus file with "sg = auto" and named one by
// one in another. scsi_debug's own fault options stand in for the emulator's
// fault injection; the engine runs on the real clock, since the kernel's
// time is real.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/engine/device/bus_contract.h"

namespace bus_contract {
namespace {

const std::string kDriver = "/sys/bus/pseudo/drivers/scsi_debug/";
const std::string kParameters = "/sys/module/scsi_debug/parameters/";

bool Put(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value << "\n";
    out.flush();
    return bool(out);
}

class GuestRig final : public Rig {
public:
    GuestRig() {
        std::ifstream in("data.iso", std::ios::binary);
        iso.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string Build(BusFile kind) override {
        std::string text = "[bus]\nsg = auto\n";
        if (kind == BusFile::Explicit) {
            text = "[bus]\nadapters = 2\n";
            for (const auto& [hctl, path] : Generic()) {
                // The kernel's host 0 is the virtio controller, host 1 scsi_debug.
                int host, channel, id, lun;
                if (std::sscanf(hctl.c_str(), "%d:%d:%d:%d", &host, &channel, &id, &lun) != 4) continue;
                text += "[device]\nadapter = " + std::to_string(host) + "\ntarget = " + std::to_string(id) +
                        "\nlun = " + std::to_string(lun) + "\ntype = sg\npath = " + path + "\n";
            }
        }
        const std::string file = kind == BusFile::Auto ? "/tmp/sg-auto.conf" : "/tmp/sg-explicit.conf";
        if (!Put(file, text)) return file + ": cannot be written";
        setenv("ORV_SCSI_BUS", file.c_str(), 1);
        return hblx::control::ReloadBus();
    }
    Clock* clock() override { return nullptr; }
    void MediumErrorAt(uint32_t lba) override {
        Put(kParameters + "medium_error_start", std::to_string(lba));
        Put(kParameters + "medium_error_count", "1");
        Put(kDriver + "opts", "2");
    }
    // Every command is dropped until the faults are cleared; the test sends
    // one.
    void NextCommandUnanswered() override {
        Put(kDriver + "every_nth", "1");
        Put(kDriver + "opts", "4");
    }
    bool DescriptorSense(bool on) override { return Put(kDriver + "dsense", on ? "1" : "0"); }
    bool ResetsWhatIsAbandoned() const override { return true; }
    bool SlowAnswers(uint32_t ms) override { return Put(kDriver + "ndelay", std::to_string(ms * 1000000ull)); }
    void ClearFaults() override {
        Put(kDriver + "opts", "0");
        Put(kDriver + "every_nth", "0");
    }

private:
    // Every /dev/sg* by the kernel's host:channel:id:lun.
    static std::map<std::string, std::string> Generic() {
        std::map<std::string, std::string> found;
        DIR* d = opendir("/sys/class/scsi_generic");
        if (!d) return found;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[256] = {};
            std::string link = std::string("/sys/class/scsi_generic/") + e->d_name + "/device";
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            std::string hctl(target, size_t(n));
            found[hctl.substr(hctl.rfind('/') + 1)] = std::string("/dev/") + e->d_name;
        }
        closedir(d);
        return found;
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BusFiles, BusContract, ::testing::Values(BusFile::Auto, BusFile::Explicit), BusFileName);

Rig& TheRig() {
    static GuestRig rig;
    return rig;
}

}  // namespace bus_contract
