// The built-in recorder table: which family's driver and model code serve a
// device, keyed by the product identification it reports in INQUIRY. Rows
// whose identification is shorter than 16 characters match every product
// that begins so.
//
// Static data; safe to read from any thread.
#pragma once

#include <cstdint>

#include "engine/device/driver_ops.h"

struct RecorderTableEntry {
    char productId[20];     // INQUIRY product as reported, blanks included; a prefix
    char displayName[80];
    uint32_t address[3];    // host adapter, target, LUN: -1 in every row
    uint32_t modelCode;     // 500 the changer, 1000 and above hidden units
    const DriverOps* driver;  // null in row 0
};

// Model codes with a meaning of their own.
constexpr uint32_t kModelChanger = 500;
constexpr uint32_t kModelHiddenFrom = 1000;  // rows from here on are never listed

// Ends with a row whose first byte is 0xFF.
extern const RecorderTableEntry g_recorderTable[];

// The first row from row 1 on whose productId (its whole stored length)
// equals the start of `product`; null when none. `product` need not be
// terminated beyond `productLength` bytes. Row 0 (a blank identification)
// is never returned.
const RecorderTableEntry* DrvFindRecorder(const char* product, int32_t* rowIndex,
                                          uint32_t productLength = 16);

// The families' operation tables. A family not built yet shares the
// operations of UnsupportedDriver, which answer 250.
extern const DriverOps UnsupportedDriver;
extern const DriverOps RicohDriver;
extern const DriverOps JvcDriver;
extern const DriverOps MatsushitaDriver;
extern const DriverOps PhilipsDriver;
extern const DriverOps MitsumiDriver;
extern const DriverOps SonyDriver;
extern const DriverOps YamahaDriver;
extern const DriverOps ChangerDriver;
