// Stored items: one enciphered text file per key under res/local.
#include "bridge/common/operation_tables.h"
#include "bridge/jvapi.h"

namespace wd::bridge {

std::span<const Operation> ItemOperations() { return {}; }

}  // namespace wd::bridge
