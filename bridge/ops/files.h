// Local files (bridge/ops/files_local.cpp): request texts to answer texts, answered by the
// browser process and run by the page's local functions inside the web process.
//
// Threads: the GTK main thread of the browser process, or the web process's main thread. They
// touch only the file system and ExeDir.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::files {

#define JVAPI_AREA_files JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_files

}  // namespace wd::bridge::files
