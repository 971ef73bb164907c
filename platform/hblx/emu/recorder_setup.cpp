/*
 * Builds a recorder core from a device's settings, where a bad number or an unreadable disc file
 * ends in a fault and a kept disc replaces the configured one.
 */
#include "platform/hblx/emu/recorder_setup.h"

#include <sys/stat.h>

#include "platform/hblx/bus_config.h"
#include "platform/hblx/emu/medium_io.h"

namespace hblx {

Result<RecorderCore> RecorderCoreFromSpec(const DeviceSpec& spec) {
    RecorderCore::Options options;
    for (auto [key, field] : {std::pair{"fixation_busy", &options.fixationBusy}, std::pair{"underrun_steps", &options.underrunSteps}}) {
        if (const std::string* v = spec.Find(key)) {
            auto n = ParseNumber(*v, 100000);
            if (!n) return spec.Fault(std::string(key) + ": " + n.error());
            *field = uint32_t(n.value());
        }
    }
    if (const std::string* save = spec.Find("save")) options.savePath = ExpandConfigHome(*save);

    std::optional<Medium> medium;
    const std::string* text = spec.Find("medium");
    std::string name = text ? *text : "blank74";
    if (name == "blank74" || name == "blank63") {
        // 63 minutes of 4500 sectors (60 seconds of 75) make 283500. Other media leave
        // blankCapacity at its default.
        options.blankCapacity = name == "blank74" ? Medium::kDefaultCapacity : 63 * 4500;
        medium = RecorderCore::Blank(options.blankCapacity);
    } else if (!name.empty()) {
        auto loaded = LoadMediumPath(name);
        if (!loaded) return spec.Fault(loaded.error());
        medium = std::move(loaded.value());
    }
    // The disc left in the drive when the program last ran.
    struct stat st;
    // Comes last, so a medium that fails to load is a fault even when the save file exists. A save
    // path without a file yet leaves the medium chosen above.
    if (!options.savePath.empty() && stat(options.savePath.c_str(), &st) == 0) {
        auto kept = LoadMediumFile(options.savePath);
        if (!kept) return spec.Fault(kept.error());
        medium = std::move(kept.value());
    }
    return RecorderCore(std::move(medium), options);
}

}  // namespace hblx
