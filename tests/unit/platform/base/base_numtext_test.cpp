/*
 * Pins down the numeric text helpers with tables of inputs and expected results: general float
 * formatting with a digit count, strict 32- and 64-bit integer parsers that take decimal and hex
 * forms, a float parser, and rounding that sends halves to even. The failure rows also check that
 * the output variable is left untouched, and the CommaLocale fixture checks that formatting and
 * parsing use '.' whatever the C locale says.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/base/numtext.h"

namespace {

using wd::base::BankersRound;
using wd::base::FormatFloatGeneral;
using wd::base::TryParseFloat;
using wd::base::TryParseInt32;
using wd::base::TryParseInt64;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FormatCase {
  double value;
  const char* text;
};

// The value is rounded to 15 significant digits and trailing zeros are dropped. Plain notation
// covers decimal exponents from -5 up to 14; anything else uses an uppercase E with no '+' sign or
// padding. For example, 999999999999999.9 rounds to 1.00000000000000 × 10^15, its exponent becomes
// 15, and the output switches to "1E15".
TEST(FormatFloatGeneral, FifteenDigits) {
  const FormatCase cases[] = {
      {0.0, "0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {100.0, "100"},
      {1234.5678, "1234.5678"},
      {1e14, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},  // rounding to 15 digits moves the exponent
      {12345678901234567.0, "1.23456789012346E16"},
      {-123456789012345678901.0, "-1.23456789012346E20"},
      {1e100, "1E100"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {std::nextafter(1e-5, 0.0), "0.00001"},  // just below 1E-5: rounds up into fixed notation
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {-1e-300, "-1E-300"},
      {5e-324, "4.94065645841247E-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatFloatGeneral(c.value, 15), c.text);
  }
  EXPECT_EQ(FormatFloatGeneral(2.5), "2.5");  // 15 is the default
}

TEST(FormatFloatGeneral, OtherPrecisions) {
  // The plain range ends one below the precision: 1234.5 has exponent 3, which is not below 3, so
  // it prints "1.23E3", while 123.4 has exponent 2 and prints "123".
  EXPECT_EQ(FormatFloatGeneral(1234.5, 3), "1.23E3");
  EXPECT_EQ(FormatFloatGeneral(123.4, 3), "123");
  EXPECT_EQ(FormatFloatGeneral(0.12345, 2), "0.12");
  EXPECT_EQ(FormatFloatGeneral(1.0 / 3.0, 7), "0.3333333");
}

TEST(FormatFloatGeneral, NonFinite) {
  // Non-finite values print as uppercase words, with the sign kept for negative infinity.
  EXPECT_EQ(FormatFloatGeneral(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FormatFloatGeneral(kInf), "INF");
  EXPECT_EQ(FormatFloatGeneral(-kInf), "-INF");
}

// Sets a C locale whose decimal separator is ',' for the test's duration.
class CommaLocale : public testing::Test {
 protected:
  // Tries each candidate locale in turn and keeps the first whose decimal point really is ','. A
  // locale that exists but uses '.' is undone at once, and if none fits the test is skipped. The
  // previous locale is copied into a string, because the pointer setlocale returns may be
  // overwritten by later calls.
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "ru_RU.utf8",
          "nl_NL.UTF-8", "nl_NL.utf8", "de_DE", "fr_FR"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        if (*std::localeconv()->decimal_point == ',') return;
        std::setlocale(LC_ALL, saved_.c_str());
      }
    }
    GTEST_SKIP() << "no locale with a ',' decimal separator is installed";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

// Even under a comma locale, output uses '.', "2.5" parses, and "2,5" is rejected.
TEST_F(CommaLocale, NumberTextIgnoresLcNumeric) {
  EXPECT_EQ(FormatFloatGeneral(2.5), "2.5");
  EXPECT_EQ(FormatFloatGeneral(-1.5e-7), "-1.5E-7");
  EXPECT_EQ(FormatFloatGeneral(1.0 / 3.0), "0.333333333333333");

  double value = 0;
  ASSERT_TRUE(TryParseFloat("2.5", value));
  EXPECT_EQ(value, 2.5);
  ASSERT_TRUE(TryParseFloat("1.25e-3", value));
  EXPECT_EQ(value, 1.25e-3);
  EXPECT_FALSE(TryParseFloat("2,5", value));
}

struct IntCase {
  const char* text;
  bool ok;
  int64_t value;  // when ok
};

// Only spaces may come before an optional sign, then decimal digits or hex digits after "$", "x",
// "X", "0x" or "0X"; nothing may follow. Decimal must fit the signed range, but hex may use all 32
// bits and is read as two's complement, so $80000000 gives -2147483648. Leading zeros do not count
// towards the 8-digit limit, which is why $100000000 fails. The sign applies after the hex value,
// so -$10 gives -16.
TEST(TryParseInt32, Table) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  const IntCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+42", true, 42},
      {"-42", true, -42},
      {"-0", true, 0},
      {"   7", true, 7},
      {"  -12", true, -12},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, kMin},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"x1F", true, 31},
      {"X1f", true, 31},
      {"0x10", true, 16},
      {"0X10", true, 16},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, kMin},
      {"$FFFFFFFF", true, -1},
      {"$00000000FFFFFFFF", true, -1},  // leading zeros do not count towards the width
      {"-$10", true, -16},
      {"+$10", true, 16},
      {"  -0x10", true, -16},
      // Failures.
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"x", false, 0},
      {"0x", false, 0},
      {"-$", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"99999999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"1 ", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {"12a", false, 0},
      {"\t1", false, 0},
      {"- 1", false, 0},
      {"+-1", false, 0},
      {"$ 1", false, 0},
      {"$G", false, 0},
      {"0x-1", false, 0},
      {"$$1", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // The sentinel 12345 shows whether the output was written on failure.
    int32_t out = 12345;
    EXPECT_EQ(TryParseInt32(c.text, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 12345);  // untouched on failure
  }
}

TEST(TryParseInt64, Table) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The same rules hold at 64 bits: 16 hex digits may fill the full width, so $8000000000000000
  // gives the minimum, while the decimal 18446744073709551615 does not fit the signed range.
  const IntCase cases[] = {
      {"2147483648", true, 2147483648},
      {"-2147483649", true, -2147483649},
      {"9223372036854775807", true, kMax},
      {"-9223372036854775808", true, kMin},
      {"$FFFFFFFF", true, 4294967295},
      {"$100000000", true, 4294967296},
      {"$7FFFFFFFFFFFFFFF", true, kMax},
      {"$8000000000000000", true, kMin},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"-$1", true, -1},
      {" 0x7b", true, 123},
      // Failures.
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551615", false, 0},  // fits unsigned only: decimal must fit signed
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
      {"$10000000000000000", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {"1e3", false, 0},
      {"5 ", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    int64_t out = 12345;
    EXPECT_EQ(TryParseInt64(c.text, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 12345);
  }
}

TEST(TryParseFloat, Accepts) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0.0},
      {"1.5", 1.5},
      {"-1.5", -1.5},
      {"+1.5", 1.5},
      {"  2.5  ", 2.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"0.1", 0.1},
      {"1e3", 1000.0},
      {"1E-3", 0.001},
      {"1.5e+2", 150.0},
      {"-2.5E2", -250.0},
      {"123456789012345678", 123456789012345678.0},
      {"1e308", 1e308},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    double out = -99;
    ASSERT_TRUE(TryParseFloat(c.text, out));
    EXPECT_EQ(out, c.value);
  }
  double negativeZero = 1;
  ASSERT_TRUE(TryParseFloat("-0", negativeZero));
  // EXPECT_EQ cannot tell -0.0 from 0.0, so signbit checks that the sign was kept.
  EXPECT_EQ(negativeZero, 0.0);
  EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(TryParseFloat, Rejects) {
  // Words such as inf and nan, hex forms, commas, tabs, incomplete exponents and values that
  // overflow to infinity, such as 1e400, are all refused, and out keeps -99.
  const char* const cases[] = {
      "",    " ",   ".",    "+",   "-",   "e5",    "1e",    "1e+",   "1e-",
      "inf", "INF", "-inf", "nan", "NaN", "0x10",  "0x1p3", "1,5",   "1.5.2",
      "1 5", "--1", "+-1",  "\t1", "1\t", "1e5.5", "1x",    "1e400", "-1e400",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    double out = -99;
    EXPECT_FALSE(TryParseFloat(text, out));
    EXPECT_EQ(out, -99);
  }
}

TEST(BankersRound, HalvesGoToEven) {
  const struct {
    double value;
    double rounded;
  } cases[] = {
      {0.5, 0.0},
      {1.5, 2.0},
      {2.5, 2.0},
      {3.5, 4.0},
      {-1.5, -2.0},
      {-2.5, -2.0},
      {-3.5, -4.0},
      {0.4, 0.0},
      {0.6, 1.0},
      {-0.6, -1.0},
      {1.4999999999999998, 1.0},
      {2.5000000000000004, 3.0},
      {0.49999999999999994, 0.0},                // floor(x + 0.5) gets this one wrong
      {4503599627370497.0, 4503599627370497.0},  // 2^52 + 1: no fraction left
      {-4503599627370497.0, -4503599627370497.0},
      {1e300, 1e300},
      {kInf, kInf},
      {-kInf, -kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(BankersRound(c.value), c.rounded);
  }
  EXPECT_TRUE(std::isnan(BankersRound(std::numeric_limits<double>::quiet_NaN())));
}

TEST(BankersRound, NegativeHalfKeepsSign) {
  // The half-to-even result is zero, but it must keep the negative sign, which only signbit can
  // show.
  const double r = BankersRound(-0.5);
  EXPECT_EQ(r, 0.0);
  EXPECT_TRUE(std::signbit(r));
}

}  // namespace
