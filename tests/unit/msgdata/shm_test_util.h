// Helpers for tests on real shared-memory blocks.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>

namespace wd::test {

// A block name no other test (or earlier run) uses.
inline std::string UniqueBlockName() {
  const std::unique_ptr<gchar, decltype(&g_free)> uuid(g_uuid_string_random(), &g_free);
  return std::string("wd-test-") + uuid.get();
}

inline void PutInt32LE(uint8_t* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

inline int32_t GetInt32LE(const uint8_t* in) {
  return static_cast<int32_t>(uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24);
}

}  // namespace wd::test
