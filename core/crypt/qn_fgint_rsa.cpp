#include "core/crypt/qn_fgint_rsa.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace wd::core {
namespace {

// Bit strings are strings of '0' and '1', most significant bit first.

void AppendByteBits(std::string& bits, unsigned char byte) {
  for (int i = 7; i >= 0; --i) bits += ((byte >> i) & 1) != 0 ? '1' : '0';
}

// Appends v as exactly `width` bits, '0' filling on the left; width is at least BitLength(v).
void AppendNumberBits(std::string& bits, Uint128 v, size_t width) {
  const auto length = static_cast<size_t>(BitLength(v));
  bits.append(width - length, '0');
  for (size_t i = length; i-- > 0;) bits += ((v >> i) & 1) != 0 ? '1' : '0';
}

// Value of at most 127 bits; leading zeros do not count.
Uint128 BitsToNumber(std::string_view bits) {
  Uint128 v = 0;
  for (const char bit : bits) v = (v << 1) | (bit == '1' ? 1 : 0);
  return v;
}

// Strips leading zeros, keeping one character when all are zeros.
std::string_view StripLeadingZeros(std::string_view bits) {
  const size_t first = bits.find('1');
  if (first == std::string_view::npos) return bits.substr(bits.empty() ? 0 : bits.size() - 1);
  return bits.substr(first);
}

// Fills with '0' on the left to a multiple of 8, then 8 bits per byte.
std::string BitsToBytes(std::string_view bits) {
  std::string bytes((bits.size() + 7) / 8, '\0');
  size_t pos = bytes.size() * 8 - bits.size();  // position of bits[0] after the filling
  for (const char bit : bits) {
    if (bit == '1') bytes[pos / 8] = static_cast<char>(bytes[pos / 8] | (0x80 >> (pos % 8)));
    ++pos;
  }
  return bytes;
}

size_t RoundUp(size_t value, size_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

std::string RsaEncryptBytes(std::string_view bytes, Uint128 exponent, const TMontgomery& modulus) {
  const size_t l = static_cast<size_t>(BitLength(modulus.modulus()));
  // The marker and the bits of the bytes, filled with '0' on the left to whole plain blocks.
  const size_t used = 3 + 8 * bytes.size();
  std::string bits(RoundUp(used, l - 1) - used, '0');
  bits.reserve(RoundUp(used, l - 1));
  bits += "111";
  for (const char byte : bytes) AppendByteBits(bits, static_cast<unsigned char>(byte));

  std::string joined;
  joined.reserve(bits.size() / (l - 1) * l);
  const std::string_view all(bits);
  for (size_t start = 0; start < all.size(); start += l - 1) {
    const Uint128 m = BitsToNumber(all.substr(start, l - 1));
    // A block of zeros is never exponentiated: it stays zero.
    const Uint128 c = m == 0 ? 0 : modulus.PowMod(m, exponent);
    AppendNumberBits(joined, c, l);
  }
  return BitsToBytes(StripLeadingZeros(joined));
}

std::string RsaDecryptBytes(std::string_view bytes, Uint128 exponent, const TMontgomery& modulus) {
  const size_t l = static_cast<size_t>(BitLength(modulus.modulus()));
  std::string raw;
  raw.reserve(8 * bytes.size());
  for (const char byte : bytes) AppendByteBits(raw, static_cast<unsigned char>(byte));
  // All leading zeros go (nothing may be left), then '0' fills to whole cipher blocks.
  const size_t first = raw.find('1');
  const std::string_view significant =
      first == std::string::npos ? std::string_view() : std::string_view(raw).substr(first);
  std::string bits(RoundUp(significant.size(), l) - significant.size(), '0');
  bits += significant;

  std::string joined;
  joined.reserve(bits.size());
  const std::string_view all(bits);
  for (size_t start = 0; start < all.size(); start += l) {
    const Uint128 c = BitsToNumber(all.substr(start, l));
    const Uint128 m = c == 0 ? 0 : modulus.PowMod(c, exponent);
    // m has up to L bits: filled to one plain block, or to two when it has all L.
    const size_t width = RoundUp(static_cast<size_t>(std::max(BitLength(m), 1)), l - 1);
    AppendNumberBits(joined, m, width);
  }

  // Characters are dropped from the front until "111" starts the rest or at most 3 are left,
  // and then 3 more: the bits after the first "111", or nothing when there is none.
  const size_t marker = joined.find("111");
  if (marker == std::string::npos) return {};
  return BitsToBytes(std::string_view(joined).substr(marker + 3));
}

std::string BytesToBase64Text(std::string_view bytes, std::string_view alphabet) {
  std::string text;
  text.reserve((bytes.size() * 8 + 5) / 6);
  uint32_t acc = 0;
  int count = 0;  // bits waiting in acc
  for (const char byte : bytes) {
    acc = (acc << 8) | static_cast<unsigned char>(byte);
    count += 8;
    while (count >= 6) {
      count -= 6;
      text += alphabet[(acc >> count) & 0x3F];
    }
    acc &= (1u << count) - 1;
  }
  if (count > 0) text += alphabet[(acc << (6 - count)) & 0x3F];
  return text;
}

std::string Base64TextToBytes(std::string_view text, std::string_view alphabet) {
  // The reverse table: the 6-bit value of each alphabet byte, -1 for every other byte.
  std::array<int, 256> value{};
  value.fill(-1);
  for (size_t i = 0; i < alphabet.size() && i < 64; ++i) {
    value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  std::string bytes;
  bytes.reserve(text.size() * 6 / 8);
  uint32_t acc = 0;
  int count = 0;
  for (const char c : text) {
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((acc >> count) & 0xFF);
      acc &= (1u << count) - 1;
    }
  }
  return bytes;
}

}  // namespace wd::core
