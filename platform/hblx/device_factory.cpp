/*
 * Maps the type name in a device spec to the function that makes it, through one constant table
 * that also holds the keys of each type. MakeDevices looks the type up and puts a single device at
 * the spec's own address, or leaves the placing to a group maker; MakeDevice goes through it and
 * keeps the first device. Recorders make a second choice, by family, inside their maker.
 */
#include "platform/hblx/device_factory.h"

#include "platform/hblx/emu/cd_reader.h"
#include "platform/hblx/emu/disk.h"
#include "platform/hblx/emu/recorder_jvc.h"
#include "platform/hblx/emu/recorder_matsushita.h"
#include "platform/hblx/emu/recorder_mitsumi.h"
#include "platform/hblx/emu/recorder_philips.h"
#include "platform/hblx/emu/recorder_ricoh.h"
#include "platform/hblx/emu/recorder_sony.h"
#include "platform/hblx/emu/recorder_yamaha.h"
#include "platform/hblx/sg_device.h"

namespace hblx {
namespace {

constexpr std::string_view kDiskKeys[] = {"path", "blocks", "vendor", "product", "revision"};
constexpr std::string_view kSgKeys[] = {"path"};
constexpr std::string_view kReaderKeys[] = {"model", "vendor", "product", "revision", "medium", "play_step"};

constexpr std::string_view kRecorderKeys[] = {"family", "model", "vendor", "product", "revision", "medium",
                                              "save", "fixation_busy", "underrun_steps"};

// A recorder is one command set on the recorder core, chosen by family.
Result<std::unique_ptr<EmuDevice>> MakeRecorder(const DeviceSpec& spec) {
    // The match is exact, case included: "Sony" is refused as unknown.
    const std::string* family = spec.Find("family");
    constexpr const char* kKnown = " (known: philips, ricoh, jvc, sony, mitsumi, matsushita, yamaha)";
    if (!family) return spec.Fault(std::string("family is missing") + kKnown);
    if (*family == "philips") return MakePhilipsRecorder(spec);
    if (*family == "ricoh") return MakeRicohRecorder(spec);
    if (*family == "jvc") return MakeJvcRecorder(spec);
    if (*family == "sony") return MakeSonyRecorder(spec);
    if (*family == "mitsumi") return MakeMitsumiRecorder(spec);
    if (*family == "matsushita") return MakeMatsushitaRecorder(spec);
    if (*family == "yamaha") return MakeYamahaRecorder(spec);
    return spec.Fault("unknown recorder family \"" + *family + "\"" + kKnown);
}

constexpr std::string_view kChangerKeys[] = {"units", "medium", "save"};

// Each row has one usable maker. The changer's make is null, so makeGroup has to be tested before
// make is called.
constexpr DeviceType kTypes[] = {
    {"disk", kDiskKeys, MakeDisk},
    {"sg", kSgKeys, MakeSgDevice},
    {"reader", kReaderKeys, MakeReader},
    {"recorder", kRecorderKeys, MakeRecorder},
    {"changer", kChangerKeys, nullptr, MakeChanger},
};

}  // namespace

std::span<const DeviceType> DeviceTypes() { return kTypes; }

// The answer points into the static table and stays valid for the whole run; null means no type
// has that name.
const DeviceType* FindDeviceType(std::string_view name) {
    for (const DeviceType& t : kTypes)
        if (t.name == name) return &t;
    return nullptr;
}

Result<std::vector<PlacedDevice>> MakeDevices(const DeviceSpec& spec) {
    const DeviceType* t = FindDeviceType(spec.type);
    if (!t) return spec.Fault("unknown device type");
    if (t->makeGroup) return t->makeGroup(spec);
    auto device = t->make(spec);
    if (!device) return Fail(device.error());
    std::vector<PlacedDevice> one;
    one.push_back({spec.address, std::move(device.value())});
    return one;
}

Result<std::unique_ptr<EmuDevice>> MakeDevice(const DeviceSpec& spec) {
    auto devices = MakeDevices(spec);
    if (!devices) return Fail(devices.error());
    // Relies on a group maker never succeeding with an empty list. The other devices of a group
    // are destroyed with the vector on return.
    return std::move(devices.value().front().device);
}

}  // namespace hblx
