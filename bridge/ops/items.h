// Stored items (bridge/ops/items.cpp): request texts to answer texts. The browser process
// answers them, and the page's Sync functions run them inside the web process.
//
// Threads: the GTK main thread of the browser process, or the web process's main thread. They
// touch only the file system and ExeDir.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::items {

#define JVAPI_AREA_items JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_items

}  // namespace wd::bridge::items
