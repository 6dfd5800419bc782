// Little-endian integers in byte buffers.
#pragma once

#include <cstdint>
#include <type_traits>

namespace wd::base {

// Writes sizeof(T) bytes, lowest first. The value is cast to the unsigned type first so the right
// shift is logical; for example, int16_t -2 stores 0xFE 0xFF.
template <typename T>
void StoreLE(uint8_t* out, T value) {
  static_assert(std::is_integral_v<T>);
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<uint8_t>(bits & 0xFF);
    bits = static_cast<decltype(bits)>(bits >> 8);
  }
}

template <typename T>
T LoadLE(const uint8_t* in) {
  static_assert(std::is_integral_v<T>);
  std::make_unsigned_t<T> bits = 0;
  // Walks from the last byte down, shifting the value left and adding each earlier byte below it;
  // for example, bytes 0x34 0x12 give 0x1234.
  for (size_t i = sizeof(T); i-- > 0;) bits = static_cast<decltype(bits)>((bits << 8) | in[i]);
  return static_cast<T>(bits);
}

}  // namespace wd::base
