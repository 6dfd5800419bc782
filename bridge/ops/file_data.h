// File information and contents (bridge/ops/file_info_ops.cpp; the object itself is in
// bridge/ops/file_info.h): the page's Sync functions, run inside the web process, and the
// browser process's operations that need no window (run on a worker: their work grows with
// the content).
//
// Threads: any thread.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::file_data {

#define JVAPI_AREA_file_data JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_file_data

}  // namespace wd::bridge::file_data
