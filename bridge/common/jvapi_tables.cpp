#include "bridge/common/jvapi_tables.h"

#include <algorithm>

namespace wd::bridge {

const PageFunction* FindPageFunction(std::string_view name) {
  const auto found =
      std::find_if(kPageFunctions.begin(), kPageFunctions.end(),
                   [&](const PageFunction& function) { return function.name == name; });
  return found != kPageFunctions.end() ? &*found : nullptr;
}

bool IsDispatcherName(std::string_view name) {
  return std::find(kDispatcherNames.begin(), kDispatcherNames.end(), name) !=
         kDispatcherNames.end();
}

}  // namespace wd::bridge
