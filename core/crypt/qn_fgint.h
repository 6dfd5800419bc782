// Exact integer arithmetic for the string cipher: unsigned numbers below 2^128, and modular
// exponentiation by Montgomery multiplication for odd moduli below 2^127.
//
// Thread rules: everything here is free of shared state; a TMontgomery is immutable after
// construction and may be used from several threads at once.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace wd::core {

__extension__ typedef unsigned __int128 Uint128;

// Bits of v without leading zeros; 0 for zero.
constexpr int BitLength(Uint128 v) {
  const auto hi = static_cast<uint64_t>(v >> 64);
  const auto lo = static_cast<uint64_t>(v);
  return hi != 0 ? 64 + std::bit_width(hi) : std::bit_width(lo);
}

struct DecimalNumber {
  bool negative = false;
  Uint128 magnitude = 0;
};

// Reads a decimal text the way the key texts are read: characters that are neither digits nor
// '-' are skipped from the front (the last character is always kept), a leading '-' gives the
// sign, leading zeros do not count, and reading ends at the first character that is not a
// digit. Values of 2^128 or more wrap; the key texts are far below that.
constexpr DecimalNumber DecimalTextToNumber(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i + 1 < text.size() && !is_digit(text[i]) && text[i] != '-') ++i;
  DecimalNumber number;
  if (i < text.size() && text[i] == '-') {
    number.negative = true;
    ++i;
  }
  for (; i < text.size() && is_digit(text[i]); ++i) {
    number.magnitude = number.magnitude * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return number;
}

// Arithmetic modulo one odd modulus 1 < n < 2^127, with R = 2^128.
class TMontgomery {
 public:
  // Throws std::invalid_argument for an even modulus, 1, or one of 2^127 or more.
  explicit TMontgomery(Uint128 modulus);

  Uint128 modulus() const { return n_; }

  // base^exponent mod n, for any base (also n or more) and any exponent; 0^0 gives 1 mod n.
  Uint128 PowMod(Uint128 base, Uint128 exponent) const;

 private:
  // a * b * R^-1 mod n for a, b < n.
  Uint128 MontMul(Uint128 a, Uint128 b) const;

  Uint128 n_;
  uint64_t n_lo_;
  uint64_t n_hi_;
  uint64_t n_inv_neg_;  // -n^-1 mod 2^64
  Uint128 r_mod_n_;     // R mod n: 1 in Montgomery form
  Uint128 r2_mod_n_;    // R^2 mod n: brings a number into Montgomery form
};

}  // namespace wd::core
