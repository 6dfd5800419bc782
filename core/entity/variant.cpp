#include "variant.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/numtext.h"
#include "platform/base/text.h"

namespace wd::core {
namespace {

std::string DateText(double days) {
  if (!std::isfinite(days)) return base::FormatFloatGeneral(days);
  // Whole seconds since 1899-12-30; the time of day counts away from the epoch day.
  const auto totalSeconds = static_cast<long long>(std::llround(days * 86400.0));
  long long dayNumber = totalSeconds / 86400;
  long long secondOfDay = totalSeconds % 86400;
  if (secondOfDay < 0) secondOfDay = -secondOfDay;
  // Civil date from days since 1970-01-01 (1899-12-30 is day -25569).
  long long z = dayNumber - 25569 + 719468;
  // Floor division by the 146097 days of a 400-year Gregorian cycle, so a negative z still falls
  // in the right era.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so mp 0..9 maps to months 3..12 and 10..11 to months 1..2;
  // January and February then move into the next year when y is formed.
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return buf;
}

// The negated range test also fails for NaN, so NaN throws RangeError like any value outside
// int32.
int32_t CheckedInt32(long double v) {
  if (!(v >= INT32_MIN && v <= INT32_MAX)) throw base::RangeError();
  return static_cast<int32_t>(v);
}

}  // namespace

Variant Variant::Null() { return Variant(varNull); }
Variant Variant::Smallint(int16_t v) {
  Variant r(varSmallint);
  r.int_ = v;
  return r;
}
Variant Variant::Integer(int32_t v) {
  Variant r(varInteger);
  r.int_ = v;
  return r;
}
Variant Variant::Single(float v) {
  Variant r(varSingle);
  r.float_ = v;
  return r;
}
Variant Variant::Double(double v) {
  Variant r(varDouble);
  r.float_ = v;
  return r;
}
Variant Variant::Currency(int64_t tenThousandths) {
  Variant r(varCurrency);
  r.int_ = tenThousandths;
  return r;
}
Variant Variant::Date(double days) {
  Variant r(varDate);
  r.float_ = days;
  return r;
}
Variant Variant::OleStr(std::u16string v) {
  Variant r(varOleStr);
  r.wide_ = std::move(v);
  return r;
}
Variant Variant::Boolean(bool v) {
  Variant r(varBoolean);
  r.int_ = v ? 1 : 0;
  return r;
}
Variant Variant::ShortInt(int8_t v) {
  Variant r(varShortInt);
  r.int_ = v;
  return r;
}
Variant Variant::Byte(uint8_t v) {
  Variant r(varByte);
  r.int_ = v;
  return r;
}
Variant Variant::Word(uint16_t v) {
  Variant r(varWord);
  r.int_ = v;
  return r;
}
Variant Variant::LongWord(uint32_t v) {
  Variant r(varLongWord);
  r.int_ = v;
  return r;
}
Variant Variant::Int64(int64_t v) {
  Variant r(varInt64);
  r.int_ = v;
  return r;
}
Variant Variant::UInt64(uint64_t v) {
  Variant r(varUInt64);
  // Stored as the same 64 bits, which ToText and ToInteger read back as unsigned;
  // UInt64(18446744073709551615) holds -1 in int_ yet prints all twenty digits.
  r.int_ = static_cast<int64_t>(v);
  return r;
}
Variant Variant::AnsiString(std::string v) {
  Variant r(varString);
  r.ansi_ = std::move(v);
  return r;
}
Variant Variant::UString(std::u16string v) {
  Variant r(varUString);
  r.wide_ = std::move(v);
  return r;
}
Variant Variant::UString(std::string_view utf8) { return UString(base::Utf8ToUtf16(utf8)); }

std::string Variant::ToText() const {
  // Every signed integer code holds its value in int_, so one to_string covers them all.
  if (IsSignedInteger()) return std::to_string(int_);
  switch (type_) {
    case varUInt64:
      return std::to_string(static_cast<uint64_t>(int_));
    case varSingle:
    case varDouble:
      return base::FormatFloatGeneral(float_);
    case varCurrency:
      // Currency divides its ten-thousandths, so 12345 prints as 1.2345.
      return base::FormatFloatGeneral(static_cast<double>(int_) / 10000.0);
    case varDate:
      return DateText(float_);
    case varBoolean:
      return int_ != 0 ? "True" : "False";
    case varOleStr:
    case varUString:
      return base::Utf16ToUtf8(wide_);
    case varString:
      return ansi_;
    default:
      return "";
  }
}

std::u16string Variant::ToText16() const {
  // Wide strings are returned as stored, skipping the UTF-8 round trip that the other codes take.
  if (type_ == varOleStr || type_ == varUString) return wide_;
  return base::Utf8ToUtf16(ToText());
}

int32_t Variant::ToInteger() const {
  if (IsSignedInteger()) return CheckedInt32(int_);
  switch (type_) {
    case varUInt64:
      return CheckedInt32(static_cast<uint64_t>(int_));
    case varBoolean:
      return int_ != 0 ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate:
      return CheckedInt32(base::BankersRound(float_));
    case varCurrency:
      // Example: 25000 ten-thousandths is 2.5, which rounds half to even to 2; 35000 gives 4.
      return CheckedInt32(base::BankersRound(static_cast<double>(int_) / 10000.0));
    case varOleStr:
    case varUString:
    case varString: {
      int32_t v = 0;
      // Text that TryParseInt32 rejects gives 0 with no error, unlike the numeric codes, which
      // throw RangeError when out of range.
      return base::TryParseInt32(ToText(), v) ? v : 0;
    }
    default:
      return 0;
  }
}

double Variant::ToDouble() const {
  if (IsSignedInteger()) return static_cast<double>(int_);
  switch (type_) {
    case varUInt64:
      return static_cast<double>(static_cast<uint64_t>(int_));
    case varBoolean:
      return int_ != 0 ? -1.0 : 0.0;
    case varSingle:
    case varDouble:
    case varDate:
      return float_;
    case varCurrency:
      return static_cast<double>(int_) / 10000.0;
    case varOleStr:
    case varUString:
    case varString: {
      double v = 0;
      return base::TryParseFloat(ToText(), v) ? v : 0.0;
    }
    default:
      return 0.0;
  }
}

bool Variant::operator==(const Variant& other) const {
  // Two values are equal only if every field matches, including the fields their code leaves at
  // defaults.
  if (type_ != other.type_ || int_ != other.int_ || wide_ != other.wide_ || ansi_ != other.ansi_)
    return false;
  // Same bits, so NaN equals NaN and 0.0 differs from -0.0.
  return std::memcmp(&float_, &other.float_, sizeof float_) == 0;
}

}  // namespace wd::core
