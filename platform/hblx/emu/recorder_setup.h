// What every recorder family reads from its bus-file section besides its
// model: the disc in the tray (medium, save) and the core's timing keys
// (fixation_busy, underrun_steps), made into the recorder core.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

// Keys: medium (blank74, blank63, a .iso, .cue or .orvmedium file, or empty
// for no disc; default blank74), save (the .orvmedium file that keeps the
// disc; when it exists it is the disc in the tray), fixation_busy (commands
// not ready after a fixation, default 0), underrun_steps (steps without
// data that empty the buffer, default 0: never).
Result<RecorderCore> RecorderCoreFromSpec(const DeviceSpec& spec);

// A recorder of one family's command set: its model picked from `models`
// (`fallback` without the key), the INQUIRY strings of the model unless
// the spec gives others, and the core. `Model` has name, vendor, product
// and revision; `Device` is made of (model, identity, core).
template <class Device, class Model>
Result<std::unique_ptr<EmuDevice>> MakeRecorderOf(const DeviceSpec& spec, std::span<const Model> models,
                                                  std::string_view fallback) {
    auto picked = PickModel(spec, models, fallback);
    if (!picked) return Fail(picked.error());
    const Model* model = picked.value();
    auto identity = IdentityFromSpec(spec, {5, true, std::string(model->vendor), std::string(model->product),
                                            std::string(model->revision)});  // CD-ROM device
    if (!identity) return Fail(identity.error());
    auto core = RecorderCoreFromSpec(spec);
    if (!core) return Fail(core.error());
    return std::unique_ptr<EmuDevice>(std::make_unique<Device>(*model, std::move(identity.value()), std::move(core.value())));
}

}  // namespace hblx
