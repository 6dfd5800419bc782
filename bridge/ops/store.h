// The message store and the page's SQL (bridge/ops/store.cpp): each runs its request on the
// data module's connection thread, in the order the page asked, and answers from there
// (bridge/ops/message_store.h).
//
// Threads: called on the GTK main thread of the browser process.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::store {

#define JVAPI_AREA_store JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_store

}  // namespace wd::bridge::store
