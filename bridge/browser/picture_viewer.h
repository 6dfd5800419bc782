// The operation that opens the picture viewer (bridge/browser/viewer_operations.cpp), through
// the viewer the main-window link names.
//
// Threads: GTK main thread only.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::picture_viewer {

// showPicBrowser: "errcode" 0 once the viewer shows the request's pictures.
#define JVAPI_AREA_picture_viewer JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_picture_viewer

}  // namespace wd::bridge::picture_viewer
