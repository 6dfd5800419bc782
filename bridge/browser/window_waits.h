// The page's window operations that wait for the user or for the window
// (bridge/browser/window_operations.cpp): they return at once and answer from their completion.
//
// Threads: the GTK main thread of the browser process.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::window_waits {

#define JVAPI_AREA_window_waits JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_window_waits

}  // namespace wd::bridge::window_waits
