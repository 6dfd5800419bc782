// Locale-independent number text: '.' is always the decimal separator, whatever LC_NUMERIC says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wd::base {

// General floating format with at most `precision` significant digits and no trailing zeros:
// fixed notation while the decimal exponent lies in [-5, precision), else "1.5E-7" / "1E15".
// Infinities and NaN give "INF", "-INF" and "NAN".
std::string FormatFloatGeneral(double value, int precision = 15);

// Integer text: leading spaces, an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x" or "0x" (either case); nothing may follow. Decimal text must fit the signed
// width; hexadecimal text may use the full width and is read as two's complement.
bool TryParseInt32(std::string_view text, int32_t& out);
bool TryParseInt64(std::string_view text, int64_t& out);

// Decimal float text: optional surrounding spaces, sign, digits with an optional '.', and an
// optional exponent. No hexadecimal floats, no INF/NAN words.
bool TryParseFloat(std::string_view text, double& out);

// Rounds to the nearest integer, halves to the even neighbour, independent of the FPU mode.
double BankersRound(double value);

}  // namespace wd::base
