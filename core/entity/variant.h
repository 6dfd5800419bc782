// The tagged value of an entity property. The tag is a 16-bit type code; the codes travel
// as they are in the entity stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wd::core {

enum VarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,  // 64-bit integer counting ten-thousandths
  varDate = 7,      // days since 1899-12-30 as a double
  varOleStr = 8,    // wide string
  varBoolean = 11,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varUInt64 = 21,
  varString = 256,   // 8-bit text in the system code page (UTF-8)
  varUString = 258,  // UTF-16 text
};

// A value is copied on every store and read; values never share state.
class Variant {
 public:
  Variant() = default;  // empty (code 0)

  static Variant Null();
  static Variant Smallint(int16_t v);
  static Variant Integer(int32_t v);
  static Variant Single(float v);
  static Variant Double(double v);
  static Variant Currency(int64_t tenThousandths);
  static Variant Date(double days);
  static Variant OleStr(std::u16string v);
  static Variant Boolean(bool v);
  static Variant ShortInt(int8_t v);
  static Variant Byte(uint8_t v);
  static Variant Word(uint16_t v);
  static Variant LongWord(uint32_t v);
  static Variant Int64(int64_t v);
  static Variant UInt64(uint64_t v);
  static Variant AnsiString(std::string v);  // code 256
  static Variant UString(std::u16string v);  // code 258
  static Variant UString(std::string_view utf8);

  uint16_t VType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmptyOrNull() const { return type_ == varEmpty || type_ == varNull; }
  bool IsString() const { return type_ == varOleStr || type_ == varString || type_ == varUString; }
  // The integer codes whose IntegerBits() is the value itself: every integer code but 21
  // (varUInt64, whose bits are unsigned).
  bool IsSignedInteger() const {
    switch (type_) {
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
        return true;
      default:
        return false;
    }
  }

  // Raw content by code; each is meaningful only for the codes it names.
  int64_t IntegerBits() const {
    return int_;
  }                                            // integer codes, currency (ten-thousandths), boolean
  double FloatBits() const { return float_; }  // 4, 5, 7
  const std::u16string& Wide() const { return wide_; }  // 8, 258
  const std::string& Ansi() const { return ansi_; }     // 256

  // Text of the value: "" for empty and null, decimal digits for integers, the general
  // format with 15 significant digits for 4, 5 and 6, the text of strings,
  // "True"/"False" for booleans and "yyyy-mm-dd hh:nn:ss" for dates.
  std::string ToText() const;
  std::u16string ToText16() const;
  // Integer of the value: 0 for empty and null; strings by integer text (0 when they spell
  // none); floats rounded half to even. Throws RangeError outside 32 bits.
  int32_t ToInteger() const;
  // Float of the value: 0.0 for empty and null; strings by float text (0.0 when they spell none).
  double ToDouble() const;

  // Same code and same content.
  bool operator==(const Variant& other) const;

 private:
  explicit Variant(uint16_t type) : type_(type) {}

  uint16_t type_ = varEmpty;
  int64_t int_ = 0;
  double float_ = 0;
  std::u16string wide_;
  std::string ansi_;
};

}  // namespace wd::core
