// The message store and SQL on the data module's connection.
#include "bridge/common/operation_tables.h"
#include "bridge/jvapi.h"

namespace wd::bridge {

std::span<const Operation> StoreOperations() { return {}; }

}  // namespace wd::bridge
