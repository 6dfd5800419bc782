// Feeds arbitrary bytes to the entity stream reader. A load either succeeds or throws
// wd::base::Error; a loaded entity must write, and what it writes must read back and write
// again byte for byte.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/entity/ent_clas.h"
#include "platform/base/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wd::core::TEntClas first;
  try {
    first.vLoadFromBytes(std::span<const uint8_t>(data, size));
  } catch (const wd::base::Error&) {
    return 0;
  }
  const std::vector<uint8_t> saved = first.vSaveToBytes();
  wd::core::TEntClas second;
  second.vLoadFromBytes(saved);
  if (second.vSaveToBytes() != saved) std::abort();
  return 0;
}
