// The main window, programs and the page's scripts, which need no window of their own:
// bridge/ops/windows.cpp, bridge/ops/processes.cpp and, for the notification popup,
// bridge/ops/popup_notify.cpp. They reach the main window through bridge::MainWindowLink;
// those that wait for a window are in bridge/browser/window_waits.h.
//
// Threads: the GTK main thread of the browser process.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::windows {

#define JVAPI_AREA_windows JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_windows

}  // namespace wd::bridge::windows
