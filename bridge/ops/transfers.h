// Transfers, caches and the download folders (bridge/ops/transfers.cpp); the ones that ask
// the user are in bridge/browser/file_dialogs.h.
//
// Threads: the GTK main thread of the browser process; transfers report back on it.
#pragma once

#include "bridge/common/area_rows.h"

namespace wd::bridge::transfers {

#define JVAPI_AREA_transfers JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_transfers

}  // namespace wd::bridge::transfers
