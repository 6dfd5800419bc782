#include "core/crypt/qn_fgint.h"

#include <initializer_list>
#include <stdexcept>

namespace wd::core {
namespace {

uint64_t Lo(Uint128 v) { return static_cast<uint64_t>(v); }
uint64_t Hi(Uint128 v) { return static_cast<uint64_t>(v >> 64); }

}  // namespace

TMontgomery::TMontgomery(Uint128 modulus) : n_(modulus), n_lo_(Lo(modulus)), n_hi_(Hi(modulus)) {
  if ((modulus & 1) == 0 || modulus == 1 || BitLength(modulus) > 127) {
    throw std::invalid_argument("Montgomery arithmetic needs an odd modulus 1 < n < 2^127");
  }
  // Newton's iteration doubles the correct low bits each step; n * n == 1 mod 8 gives three.
  uint64_t inv = n_lo_;
  for (int i = 0; i < 5; ++i) inv *= 2 - n_lo_ * inv;
  n_inv_neg_ = 0 - inv;

  // 2^128 mod n, from (2^128 - 1) mod n.
  r_mod_n_ = ~Uint128{0} % n_ + 1;
  if (r_mod_n_ == n_) r_mod_n_ = 0;
  // R^2 mod n by 128 doublings; n < 2^127 keeps every doubling below 2^128.
  r2_mod_n_ = r_mod_n_;
  for (int i = 0; i < 128; ++i) {
    r2_mod_n_ <<= 1;
    if (r2_mod_n_ >= n_) r2_mod_n_ -= n_;
  }
}

// Word-by-word Montgomery multiplication with 64-bit words. With a, b < n < R the running
// value stays below 2n < 2^128, so two words hold the result and one subtraction reduces it.
Uint128 TMontgomery::MontMul(Uint128 a, Uint128 b) const {
  const uint64_t a0 = Lo(a);
  const uint64_t a1 = Hi(a);
  uint64_t t0 = 0;
  uint64_t t1 = 0;
  uint64_t t2 = 0;
  for (const uint64_t bi : {Lo(b), Hi(b)}) {
    // t += a * bi
    Uint128 p = static_cast<Uint128>(a0) * bi + t0;
    t0 = Lo(p);
    p = static_cast<Uint128>(a1) * bi + t1 + Hi(p);
    t1 = Lo(p);
    Uint128 s = static_cast<Uint128>(t2) + Hi(p);
    t2 = Lo(s);
    const uint64_t t3 = Hi(s);
    // t = (t + q * n) / 2^64, q chosen so that the low word becomes zero.
    const uint64_t q = t0 * n_inv_neg_;
    p = static_cast<Uint128>(q) * n_lo_ + t0;
    p = static_cast<Uint128>(q) * n_hi_ + t1 + Hi(p);
    t0 = Lo(p);
    s = static_cast<Uint128>(t2) + Hi(p);
    t1 = Lo(s);
    t2 = t3 + Hi(s);
  }
  Uint128 t = (static_cast<Uint128>(t1) << 64) | t0;
  if (t >= n_) t -= n_;
  return t;
}

Uint128 TMontgomery::PowMod(Uint128 base, Uint128 exponent) const {
  Uint128 power = MontMul(base % n_, r2_mod_n_);
  Uint128 result = r_mod_n_;
  // Exponent bits from the least significant one upwards.
  while (exponent != 0) {
    if ((exponent & 1) != 0) result = MontMul(result, power);
    exponent >>= 1;
    if (exponent != 0) power = MontMul(power, power);
  }
  return MontMul(result, 1);
}

}  // namespace wd::core
