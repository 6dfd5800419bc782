// The transfer and cache operations that need no window.
#include "bridge/jvapi.h"

namespace wd::bridge {}  // namespace wd::bridge
