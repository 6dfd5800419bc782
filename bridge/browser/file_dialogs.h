// The file operations that ask the user for a file or folder (bridge/browser/file_operations.cpp).
//
// Threads: the GTK main thread of the browser process.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::file_dialogs {

#define JVAPI_AREA_file_dialogs JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_file_dialogs

}  // namespace wd::bridge::file_dialogs
