// The file, transfer and cache operations of the browser process.
#include "bridge/common/operation_tables.h"
#include "bridge/jvapi.h"

namespace wd::bridge {

std::span<const Operation> FileOperations() { return {}; }

}  // namespace wd::bridge
