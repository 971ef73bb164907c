// An emulated CD changer: a medium changer device (SCSI peripheral type 8)
// with one medium transport, one import/export element (a mail slot), ten
// storage slots and one to four internal recorder units, each a Philips
// recorder of its own on the next LUNs of the changer's target. It answers
// the medium-changer commands of SCSI-2 and SMC: MODE SENSE of the element
// address assignment page, READ ELEMENT STATUS (element_status.h), MOVE
// MEDIUM, POSITION TO ELEMENT, INITIALIZE ELEMENT STATUS, and MODE SELECT of
// its vendor page 0x20 (the range of slots a scan covers: page code, length
// 4, first and last storage address).
//
// Element addresses: transport 0x0000, mail slot 0x0001, units from 0x0010,
// slots from 0x0100. At power-on the disc the bus file names (medium, save)
// sits in the first unit, taken from slot 1; slots 2-5 hold blank discs.
// Moving a disc into a unit gives that unit a medium change (unit attention
// 28/00); moving it out leaves the unit without a disc (not ready, 3A/00).
// A disc keeps its save file wherever it goes.
//
// The changer and its units share their discs behind one lock; each device
// is still run by its own bus worker.
#pragma once

#include <memory>
#include <vector>

#include "platform/hblx/element_status.h"
#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/device_entry.h"

namespace hblx {

struct PlacedDevice {
    DeviceAddress address;
    std::unique_ptr<EmuDevice> device;
};

constexpr element_status::Assignment kChangerElements(uint16_t units) {
    return {{0x0000, 1}, {0x0100, 10}, {0x0001, 1}, {0x0010, units}};
}

// Keys: units (1-4, default 1), medium and save as a recorder takes them,
// for the disc in the first unit. The changer is at the spec's address and
// its units at the LUNs after it.
Result<std::vector<PlacedDevice>> MakeChanger(const DeviceSpec& spec);

}  // namespace hblx
