// The screenshot tool's hot keys (bridge/browser/hot_key_operations.cpp).
//
// Threads: the GTK main thread of the browser process.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::hot_keys {

#define JVAPI_AREA_hot_keys JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_hot_keys

}  // namespace wd::bridge::hot_keys
