// The browser process's operations, one table per area, each beside its operations. The
// dispatcher looks a request up in each in turn.
#pragma once

#include <span>

#include "bridge/common/jvapi_tables.h"

namespace wd::bridge {

std::span<const Operation> FileOperations();   // files, transfers and caches
std::span<const Operation> StoreOperations();  // the message store and SQL
std::span<const Operation> ItemOperations();   // stored items

}  // namespace wd::bridge
