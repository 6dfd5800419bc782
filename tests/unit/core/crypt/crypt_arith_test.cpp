/*
 * Checks the 128-bit number helpers used by the cipher key: reading decimal text, Montgomery
 * modular powers, and the key constants. A slow double-and-add modular product and a
 * square-and-multiply power serve as the reference, and seeded random bases and exponents are
 * compared against them. The key test confirms that enciphering with the public exponent and then
 * with the private one returns the input.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string_view>

#include "core/crypt/cipher_key.h"
#include "core/crypt/qn_fgint.h"

namespace {

using wd::core::BitLength;
using wd::core::DecimalTextToNumber;
using wd::core::TMontgomery;
using wd::core::Uint128;

// Plain double-and-add arithmetic as the reference; a, b < n < 2^127.
Uint128 SlowMulMod(Uint128 a, Uint128 b, Uint128 n) {
  Uint128 r = 0;
  // Goes over b's bits from the top and keeps r below n at every step. Since n < 2^127, neither
  // the shift nor r + a can pass 2^128. Example: a=3, b=5 (101), n=7 gives r=3, then 6, then
  // 12-7=5 and 5+3=8-7=1, which matches 15 mod 7.
  for (int i = 127; i >= 0; --i) {
    r <<= 1;
    if (r >= n) r -= n;
    if (((b >> i) & 1) != 0) {
      r += a;
      if (r >= n) r -= n;
    }
  }
  return r;
}

Uint128 SlowPowMod(Uint128 base, Uint128 exponent, Uint128 n) {
  // Taking 1 % n makes the result 0 when n is 1, even for exponent 0.
  Uint128 result = 1 % n;
  Uint128 power = base % n;
  for (; exponent != 0; exponent >>= 1) {
    if ((exponent & 1) != 0) result = SlowMulMod(result, power, n);
    power = SlowMulMod(power, power, n);
  }
  return result;
}

Uint128 Random128(std::mt19937_64& rng, int bits) {
  const Uint128 v = (static_cast<Uint128>(rng()) << 64) | rng();
  // The value is built from two 64-bit draws, then the mask keeps only the low `bits` bits so
  // exponent sizes can be controlled.
  return bits >= 128 ? v : v & ((static_cast<Uint128>(1) << bits) - 1);
}

Uint128 Modulus() { return DecimalTextToNumber(wd::core::kCipherModulus).magnitude; }

TEST(DecimalText, ReadsByTheKeyTextRule) {
  struct Case {
    std::string_view text;
    bool negative;
    uint64_t magnitude;
  };
  // A minus sign counts only right before the digits, as in "x-17". Reading stops at the first
  // non-digit after the run, so "12a34" gives 12.
  const Case cases[] =
      {
          {"65537", false, 65537}, {"000123", false, 123}, {"  key: 42", false, 42},
          {"x-17", true, 17},      {"-0009", true, 9},     {"12a34", false, 12},
          {"x", false, 0},  // the last character is kept and is no digit
          {"xy7", false, 7},       {"", false, 0},
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto number = DecimalTextToNumber(c.text);
    EXPECT_EQ(number.negative, c.negative);
    EXPECT_TRUE(number.magnitude == c.magnitude);
  }
  // Beyond 64 bits: 2^100.
  EXPECT_TRUE(DecimalTextToNumber("1267650600228229401496703205376").magnitude ==
              static_cast<Uint128>(1) << 100);
}

TEST(Montgomery, PowModMatchesPlainArithmetic) {
  std::mt19937_64 rng(7);
  const Uint128 moduli[] = {
      3,
      7,
      0xFFFFFFFFFFFFFFC5ull,                 // a single word
      (static_cast<Uint128>(1) << 64) + 13,  // just above one word
      Modulus(),
      (static_cast<Uint128>(1) << 127) - 1,  // the largest allowed
  };
  for (const Uint128 n : moduli) {
    const TMontgomery mont(n);
    SCOPED_TRACE(BitLength(n));
    // Bases at the edges, and bases of n or more, which are reduced first.
    const Uint128 edge_bases[] = {0, 1, 2, n - 1, n, n + 1, 2 * n - 1, ~static_cast<Uint128>(0)};
    for (const Uint128 base : edge_bases) {
      for (const Uint128 exponent : {Uint128{0}, Uint128{1}, Uint128{2}, Uint128{65537}}) {
        EXPECT_TRUE(mont.PowMod(base, exponent) == SlowPowMod(base, exponent, n));
      }
    }
    for (int i = 0; i < 40; ++i) {
      const Uint128 base = Random128(rng, 128);
      // Exponents grow from 1 bit to 118 bits over the 40 rounds.
      const Uint128 exponent = Random128(rng, 1 + i * 3);
      EXPECT_TRUE(mont.PowMod(base, exponent) == SlowPowMod(base, exponent, n));
    }
  }
}

TEST(Montgomery, RefusesModuliItCannotServe) {
  // These cover zero, one, an even modulus, and values at or above 2^127. The odd moduli 3 and
  // 2^127-1 are accepted in the test above.
  for (const Uint128 n :
       {Uint128{0}, Uint128{1}, Uint128{10}, static_cast<Uint128>(1) << 127, ~Uint128{0}}) {
    EXPECT_THROW(TMontgomery{n}, std::invalid_argument);
  }
}

TEST(CipherKey, IsAWorkingPair) {
  const Uint128 n = Modulus();
  const Uint128 e = DecimalTextToNumber(wd::core::kCipherPublicExponent).magnitude;
  const Uint128 d = DecimalTextToNumber(wd::core::kCipherPrivateExponent).magnitude;
  EXPECT_EQ(BitLength(n), 99);
  EXPECT_EQ(BitLength(d), 98);
  EXPECT_TRUE(e == 65537);
  const TMontgomery mont(n);
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200; ++i) {
    // Reducing by n keeps each message below the modulus, which enciphering with e and then d
    // needs in order to return the same value.
    const Uint128 m = Random128(rng, 99) % n;
    EXPECT_TRUE(mont.PowMod(mont.PowMod(m, e), d) == m);
  }
}

}  // namespace
