/*
 * Converts between numbers and their text without the C locale. FormatFloatGeneral builds its
 * output from the digits and exponent that std::to_chars gives in scientific form. Both integer
 * parsers share one routine that takes a bit width, and TryParseFloat checks the grammar by hand
 * before handing the text to std::from_chars. BankersRound rounds halves to even using only floor
 * and fmod.
 */
#include "numtext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace wd::base {

std::string FormatFloatGeneral(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero also compares equal here, so it prints as "0" without a sign.
  if (value == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;

  // d.ddddde±x with exactly `precision` significant digits, correctly rounded.
  char buf[64];
  // Scientific form with precision - 1 fraction digits gives exactly `precision` significant
  // digits, and 64 bytes hold the longest such form.
  const auto res =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t epos = sci.find('e');
  int exponent = 0;
  // std::from_chars does not accept a leading '+', so the exponent's '+' is skipped while a '-' is
  // kept.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(),
                  exponent);

  std::string digits;
  for (size_t i = 0; i < epos; ++i) {
    if (sci[i] >= '0' && sci[i] <= '9') digits += sci[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (value < 0) out += '-';
  // Example with precision 3: 1234.5 gives "1.23e+03", and exponent 3 is not below 3, so the
  // result is "1.23E3".
  if (exponent < -5 || exponent >= precision) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    // Example: 0.000123 has exponent -4, so three zeros follow "0." before the digits "123".
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto intLen = static_cast<size_t>(exponent) + 1;
    // Example: 1500 keeps the digits "15" with exponent 3, so intLen 4 pads it to "1500". 12.5
    // gives "125" with exponent 1, which splits into "12.5".
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out.append(digits, 0, intLen);
      out += '.';
      out.append(digits, intLen);
    }
  }
  return out;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool TryParseInt(std::string_view text, int bits, int64_t& out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return false;

  const uint64_t unsignedMax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  const uint64_t base = hex ? 16 : 10;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = hex ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    // The test comes before the multiply, so the magnitude never passes the width's unsigned
    // maximum. For 32 bits "$FFFFFFFF" passes and "$100000000" fails.
    if (magnitude > (unsignedMax - static_cast<uint64_t>(d)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(d);
  }

  int64_t value = 0;
  if (hex) {
    // Hexadecimal spells a bit pattern of the target width (two's complement).
    const uint64_t pattern = (negative ? 0 - magnitude : magnitude) & unsignedMax;
    value = bits == 64 ? static_cast<int64_t>(pattern)
                       : static_cast<int32_t>(static_cast<uint32_t>(pattern));
  } else {
    const uint64_t posLimit = (uint64_t{1} << (bits - 1)) - 1;
    // The negative side holds one more value: for 32 bits "-2147483648" is accepted and
    // "2147483648" is not.
    if (magnitude > posLimit + (negative ? 1 : 0)) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  }
  out = value;
  return true;
}

}  // namespace

bool TryParseInt32(std::string_view text, int32_t& out) {
  int64_t v = 0;
  if (!TryParseInt(text, 32, v)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool TryParseInt64(std::string_view text, int64_t& out) { return TryParseInt(text, 64, out); }

bool TryParseFloat(std::string_view text, double& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Check the grammar ourselves: from_chars would also take "inf", "nan" and hex forms.
  size_t i = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, and "." alone
  // does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;

  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Magnitudes a double cannot hold (1e400, 1e-400) spell no number.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  out = negative ? -v : v;
  return true;
}

double BankersRound(double value) {
  if (!std::isfinite(value)) return value;
  // Round the magnitude and put the sign back, so -0.5 gives -0 rather than +0.
  const double magnitude = std::fabs(value);
  const double floor = std::floor(magnitude);
  const double diff = magnitude - floor;
  double rounded = floor;
  // Halves go to the even neighbour: 2.5 stays 2 because floor 2 is even, and 3.5 becomes 4
  // because floor 3 is odd.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0)) rounded = floor + 1;
  return std::copysign(rounded, value);
}

}  // namespace wd::base
