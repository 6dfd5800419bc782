// The way from the page's request to the picture viewer, which lives in the shell above the
// bridge: start-up links the viewer's opener; tests link their own.
//
// Threads: GTK main thread only.
#pragma once

#include "bridge/common/answer_text.h"

namespace wd::bridge {

// Opens the viewer for the page's request (an object with "urls" and "index"); throws
// wd::base::Error when it cannot.
using PictureViewerOpener = void (*)(const Json& request);

// Null unlinks: showPicBrowser then fails without an answer.
void SetPictureViewerOpener(PictureViewerOpener opener);

}  // namespace wd::bridge
