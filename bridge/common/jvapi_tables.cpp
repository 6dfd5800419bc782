/*
 * Looks up the page's functions and the dispatcher's requests by exact name. Page functions are
 * found by a linear scan of kPageFunctions; dispatcher names by binary search over a copy sorted
 * once at compile time.
 */
#include "bridge/common/jvapi_tables.h"

#include <algorithm>

namespace wd::bridge {

const PageFunction* FindPageFunction(std::string_view name) {
  const auto found =
      std::find_if(kPageFunctions.begin(), kPageFunctions.end(),
                   [&](const PageFunction& function) { return function.name == name; });
  return found != kPageFunctions.end() ? &*found : nullptr;
}

namespace {

constexpr auto SortedDispatcherNames() {
  auto names = kDispatcherNames;
  std::sort(names.begin(), names.end());
  return names;
}

// Sorted at compile time, so no lookup sorts; binary_search needs this order.
constexpr auto kSortedDispatcherNames = SortedDispatcherNames();

}  // namespace

bool IsDispatcherName(std::string_view name) {
  return std::binary_search(kSortedDispatcherNames.begin(), kSortedDispatcherNames.end(), name);
}

}  // namespace wd::bridge
