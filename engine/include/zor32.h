// Everything libzor32.so exports.
#pragma once

#include "engine/include/zor_copy.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_import.h"
#include "engine/include/zor_instance.h"
#include "engine/include/zor_progress.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_vcd.h"
#include "engine/include/zor_source.h"
#include "engine/include/zor_container.h"
