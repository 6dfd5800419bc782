// The way from the page's request to the picture viewer, which lives in the shell above the
// bridge: start-up links the viewer's opener; tests link their own. The operation
// (showPicBrowser) is in bridge/browser/viewer_operations.cpp.
//
// Threads: GTK main thread only.
#pragma once

#include "bridge/common/answer_text.h"
#include "bridge/common/area_rows.h"

namespace wd::bridge {

// Opens the viewer for the page's request (an object with "urls" and "index"); throws
// wd::base::Error when it cannot.
using PictureViewerOpener = void (*)(const Json& request);

// Null unlinks: showPicBrowser then fails without an answer.
void SetPictureViewerOpener(PictureViewerOpener opener);

}  // namespace wd::bridge

namespace wd::bridge::picture_viewer {

// showPicBrowser: "errcode" 0 once the viewer shows the request's pictures.
#define JVAPI_AREA_picture_viewer JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_picture_viewer

}  // namespace wd::bridge::picture_viewer
