/*
 * Unit tests pin down how TEntClas stores named Variant properties and converts them when they are
 * read. Most tests build a fresh entity and store values through the typed setters, SetObjProp,
 * vAddProp or a dataset row. They then compare the result, read back by index through PropsOf and
 * NamesOf or through the getters, against a table of expected cases. The text-based getters parse
 * the value's text, while iGetObjProp and dGetObjProp convert the stored Variant directly, so one
 * value can read differently each way. Further groups cover name matching, clearing and owned
 * references, the special attributes, the change hook, a reader racing a writer, and stored event
 * callbacks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/entity/cf_dataset.h"
#include "core/entity/ent_clas.h"
#include "core/entity/variant.h"
#include "entity_test_classes.h"
#include "platform/base/errors.h"

namespace {

using namespace wd::core;
using wd::base::ArgumentOutOfRangeError;
using wd::base::Error;
using wd::base::ListIndexError;
using wd::base::RangeError;
using wd::test::Describe;
using wd::test::SameVariant;
using wd::test::TProbe;
using wd::test::TTestEnt;
using wd::test::TTwoListEnt;

// Names and values of the properties in list order.
std::vector<std::pair<std::string, Variant>> PropsOf(const TEntClas& e) {
  // Reading by index through vGetPropObj gives list order and includes every twin with the same
  // name, unlike a name lookup, which only reaches the first.
  std::vector<std::pair<std::string, Variant>> out;
  for (int i = 0; i < e.iGetPropCount(); ++i) {
    const TObjProp* p = e.vGetPropObj(i);
    out.emplace_back(p->PropName(), p->PropValue());
  }
  return out;
}

std::vector<std::string> NamesOf(const TEntClas& e) {
  std::vector<std::string> out;
  // Drops the values, for tests that only check order and spelling.
  for (const auto& [name, value] : PropsOf(e)) out.push_back(name);
  return out;
}

// The message of the base::Error that `f` throws, or "<no error>".
std::string ErrorText(const std::function<void()>& f) {
  // Only wd::base::Error and its subclasses are caught; any other exception escapes and fails the
  // test. A call that returns normally yields "<no error>", so matching an expected message also
  // proves that something was thrown.
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// ---- a new entity ----

TEST(EntityNew, FieldsAndReadersAnswerDefaults) {
  // These are the values a fresh TEntClas reports: package 3, both type ids 0, Updated 1, no key
  // name, no properties and no references.
  TEntClas e;
  EXPECT_EQ(e.PackageID(), 3);
  EXPECT_EQ(e.ObjTypeId(), 0);
  EXPECT_EQ(e.TypeId(), 0);
  EXPECT_EQ(e.Updated(), 1);
  EXPECT_FALSE(e.ClientAction());
  EXPECT_EQ(e.KeyIdName(), "");
  EXPECT_FALSE(e.TrigPropValueChange());
  EXPECT_EQ(e.iGetPropCount(), 0);
  EXPECT_EQ(e.iGetRefCount(), 0);
  EXPECT_EQ(e.TransAction(), "");
  EXPECT_EQ(e.SessionId(), "");
  EXPECT_EQ(e.ErrorMsg(), "");
  EXPECT_NO_THROW(e.CheckError());

  // The empty name behaves like any missing name. Every getter answers its type's zero and
  // varGetObjProp answers Null; none of them throws.
  for (const char* name : {"x", "Anything", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e.sGetProp(name), "");
    EXPECT_EQ(e.iGetProp(name), 0);
    EXPECT_EQ(e.iGetProp64(name), 0);
    EXPECT_EQ(e.dGetProp(name), 0.0);
    EXPECT_FALSE(e.bGetProp(name));
    EXPECT_EQ(e.iGetObjProp(name), 0);
    EXPECT_EQ(e.dGetObjProp(name), 0.0);
    EXPECT_EQ(e.strGetObjProp(name), "");
    EXPECT_FALSE(e.ExistsProp(name));
    EXPECT_TRUE(SameVariant(e.varGetObjProp(name), Variant::Null()));
  }
  EXPECT_EQ(e.iGetPropCount(), 0);  // reading never creates
}

TEST(EntityNew, ClassAndTableNames) {
  TEntClas plain;
  TTestEnt sub;
  // In both cases the table name is the class name without its leading T, in lower case: TTestEnt
  // gives testent.
  EXPECT_EQ(plain.GetClassName(), "TEntClas");
  EXPECT_EQ(plain.TableName(), "entclas");
  EXPECT_EQ(sub.GetClassName(), "TTestEnt");
  EXPECT_EQ(sub.TableName(), "testent");
}

// ---- storing and reading ----

TEST(EntityProps, EmptyNameStoresNothing) {
  TEntClas e;
  // Every store form is tried with an empty name, including the SetObjProp overload taking a plain
  // int. None of them adds a property.
  e.SetObjProp("", Variant::Integer(1));
  e.SetObjProp("", 5);
  e.sSetProp("", "x");
  e.iSetProp64("", 7);
  EXPECT_EQ(e.iGetPropCount(), 0);
}

TEST(EntityProps, StoreReplacesFirstMatchAndKeepsPosition) {
  TEntClas e;
  e.SetObjProp("a", 1);
  e.sSetProp("b", "two");
  // "A" matches "a" regardless of case, so this replaces the value and changes its type from
  // Integer to Double. The property keeps the spelling "a" and its first position, so the count
  // stays 2.
  e.SetObjProp("A", Variant::Double(2.5));
  ASSERT_EQ(e.iGetPropCount(), 2);
  EXPECT_EQ(NamesOf(e), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SameVariant(e.varGetObjProp("a"), Variant::Double(2.5)));
}

TEST(EntityProps, GetObjPropLeavesResultWhenMissing) {
  TEntClas e;
  e.sSetProp("name", "v");
  // The result is preset to 9 so that a write can be detected. A miss, including the empty name,
  // returns false and leaves the result untouched; a hit returns true and overwrites it.
  Variant result = Variant::Integer(9);
  EXPECT_FALSE(e.GetObjProp("other", result));
  EXPECT_TRUE(SameVariant(result, Variant::Integer(9)));
  EXPECT_FALSE(e.GetObjProp("", result));
  EXPECT_TRUE(SameVariant(result, Variant::Integer(9)));
  EXPECT_TRUE(e.GetObjProp("NAME", result));
  EXPECT_TRUE(SameVariant(result, Variant::UString("v")));
}

TEST(EntityProps, SettersStoreTheirTypeCodes) {
  TEntClas e;
  e.sSetProp("s", "hello");
  e.iSetProp("i", -7);
  e.iSetProp64("i64", 5000000000LL);
  e.dSetProp("d", 2.5);
  e.bSetProp("t", true);
  e.bSetProp("f", false);
  e.SetObjProp("n", 12);
  // Each setter stores a fixed Variant type. bSetProp stores Integer 1 or 0, not Boolean, and
  // SetObjProp with a plain int stores Integer.
  const std::vector<std::pair<std::string, Variant>> expected = {
      {"s", Variant::UString("hello")},
      {"i", Variant::Integer(-7)},
      {"i64", Variant::Int64(5000000000LL)},
      {"d", Variant::Double(2.5)},
      {"t", Variant::Integer(1)},
      {"f", Variant::Integer(0)},
      {"n", Variant::Integer(12)},
  };
  const auto props = PropsOf(e);
  ASSERT_EQ(props.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(props[i].first, expected[i].first);
    EXPECT_TRUE(SameVariant(props[i].second, expected[i].second));
  }
}

// One value read every way: the text, iGetObjProp (nullopt: range error), dGetObjProp, and
// I[], I64[], D[] which all go through the text.
struct ConversionCase {
  const char* label;
  Variant value;
  std::string text;
  // nullopt means the case expects iGetObjProp to throw RangeError instead of returning a value.
  std::optional<int32_t> asInteger;
  double asDouble;
  // These three fields reparse the text. For example, Double 2.5 has the text "2.5", which is not
  // integer syntax, so viaI and viaI64 are 0 while viaD is 2.5.
  int32_t viaI;
  int64_t viaI64;
  double viaD;
};

TEST(EntityProps, ConversionsOfEveryCode) {
  const double third = 1.0 / 3.0;
  // Doubles, Single and Currency round half to even in iGetObjProp (2.5→2, 3.5→4, -2.5→-2, 0.5→0),
  // and results outside int32 throw. Strings never throw there; they give 0 when their text fails
  // integer syntax ("2.5", "99999999999"). Currency 25000 shows as 2.5, a scale of 10000. Dates
  // count days from 1899-12-30, with the fraction as the time of day: 45000.5 is noon, and -1.25
  // is 06:00 on the day before. Boolean true reads -1 directly, but its text "True" parses to 0.
  const ConversionCase cases[] = {
      {"empty", Variant(), "", 0, 0.0, 0, 0, 0.0},
      {"null", Variant::Null(), "", 0, 0.0, 0, 0, 0.0},
      {"smallint", Variant::Smallint(-32768), "-32768", -32768, -32768.0, -32768, -32768, -32768.0},
      {"integer", Variant::Integer(7), "7", 7, 7.0, 7, 7, 7.0},
      {"integer min", Variant::Integer(INT32_MIN), "-2147483648", INT32_MIN, -2147483648.0,
       INT32_MIN, INT32_MIN, -2147483648.0},
      {"byte", Variant::Byte(255), "255", 255, 255.0, 255, 255, 255.0},
      {"word", Variant::Word(65535), "65535", 65535, 65535.0, 65535, 65535, 65535.0},
      {"shortint", Variant::ShortInt(-128), "-128", -128, -128.0, -128, -128, -128.0},
      {"longword max", Variant::LongWord(4294967295u), "4294967295", std::nullopt, 4294967295.0, 0,
       4294967295LL, 4294967295.0},
      {"int64 beyond 32 bits", Variant::Int64(5000000000LL), "5000000000", std::nullopt, 5e9, 0,
       5000000000LL, 5e9},
      {"int64 small", Variant::Int64(-5), "-5", -5, -5.0, -5, -5, -5.0},
      {"uint64 max", Variant::UInt64(UINT64_MAX), "18446744073709551615", std::nullopt,
       18446744073709551615.0, 0, 0, 18446744073709551615.0},
      {"double 2.5", Variant::Double(2.5), "2.5", 2, 2.5, 0, 0, 2.5},
      {"double 3.5", Variant::Double(3.5), "3.5", 4, 3.5, 0, 0, 3.5},
      {"double -2.5", Variant::Double(-2.5), "-2.5", -2, -2.5, 0, 0, -2.5},
      {"double -3.5", Variant::Double(-3.5), "-3.5", -4, -3.5, 0, 0, -3.5},
      {"double 0.5", Variant::Double(0.5), "0.5", 0, 0.5, 0, 0, 0.5},
      {"double 1.5", Variant::Double(1.5), "1.5", 2, 1.5, 0, 0, 1.5},
      {"double 2.6", Variant::Double(2.6), "2.6", 3, 2.6, 0, 0, 2.6},
      {"double whole", Variant::Double(6.0), "6", 6, 6.0, 6, 6, 6.0},
      {"double third", Variant::Double(third), "0.333333333333333", 0, third, 0, 0,
       0.333333333333333},
      {"double 1e20", Variant::Double(1e20), "1E20", std::nullopt, 1e20, 0, 0, 1e20},
      {"double rounds above max", Variant::Double(2147483647.5), "2147483647.5", std::nullopt,
       2147483647.5, 0, 0, 2147483647.5},
      {"double rounds to even max-1", Variant::Double(2147483646.5), "2147483646.5", 2147483646,
       2147483646.5, 0, 0, 2147483646.5},
      {"double rounds to even min", Variant::Double(-2147483648.5), "-2147483648.5", INT32_MIN,
       -2147483648.5, 0, 0, -2147483648.5},
      {"double below min", Variant::Double(-2147483649.0), "-2147483649", std::nullopt,
       -2147483649.0, 0, -2147483649LL, -2147483649.0},
      {"single", Variant::Single(1.5f), "1.5", 2, 1.5, 0, 0, 1.5},
      {"currency 2.5", Variant::Currency(25000), "2.5", 2, 2.5, 0, 0, 2.5},
      {"currency 3.5", Variant::Currency(35000), "3.5", 4, 3.5, 0, 0, 3.5},
      {"currency negative", Variant::Currency(-12345), "-1.2345", -1, -1.2345, 0, 0, -1.2345},
      {"currency whole", Variant::Currency(70000), "7", 7, 7.0, 7, 7, 7.0},
      {"date", Variant::Date(45000.5), "2023-03-15 12:00:00", 45000, 45000.5, 0, 0, 0.0},
      {"date epoch", Variant::Date(0.0), "1899-12-30 00:00:00", 0, 0.0, 0, 0, 0.0},
      {"date before epoch", Variant::Date(-1.25), "1899-12-29 06:00:00", -1, -1.25, 0, 0, 0.0},
      {"boolean true", Variant::Boolean(true), "True", -1, -1.0, 0, 0, 0.0},
      {"boolean false", Variant::Boolean(false), "False", 0, 0.0, 0, 0, 0.0},
      {"utf16 digits", Variant::UString("42"), "42", 42, 42.0, 42, 42, 42.0},
      {"utf16 hex", Variant::UString(" $1F"), " $1F", 31, 0.0, 31, 31, 0.0},
      {"utf16 decimal fraction", Variant::UString("2.5"), "2.5", 0, 2.5, 0, 0, 2.5},
      {"utf16 too big for 32 bits", Variant::UString("99999999999"), "99999999999", 0,
       99999999999.0, 0, 99999999999LL, 99999999999.0},
      {"utf16 exponent", Variant::UString("1e3"), "1e3", 0, 1000.0, 0, 0, 1000.0},
      {"utf16 words", Variant::UString("abc"), "abc", 0, 0.0, 0, 0, 0.0},
      {"utf16 empty", Variant::UString(""), "", 0, 0.0, 0, 0, 0.0},
      {"utf16 chinese", Variant::UString("中文"), "中文", 0, 0.0, 0, 0, 0.0},
      {"ansi", Variant::AnsiString("-7"), "-7", -7, -7.0, -7, -7, -7.0},
      {"wide", Variant::OleStr(u"0x10"), "0x10", 16, 0.0, 16, 16, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TEntClas e;
    // The value is stored as "Value" and read back as "value" and "VALUE", so each case also
    // exercises case-insensitive lookup.
    e.SetObjProp("Value", c.value);
    EXPECT_TRUE(SameVariant(e.varGetObjProp("value"), c.value));
    EXPECT_EQ(e.strGetObjProp("VALUE"), c.text);
    EXPECT_EQ(e.sGetProp("value"), c.text);
    // The range check applies to the rounded value. 2147483647.5 rounds up past INT32_MAX and
    // throws. 2147483646.5 rounds to even, giving 2147483646, and -2147483648.5 rounds to even,
    // giving exactly INT32_MIN.
    if (c.asInteger) {
      EXPECT_EQ(e.iGetObjProp("value"), *c.asInteger);
    } else {
      EXPECT_THROW(e.iGetObjProp("value"), RangeError);
    }
    // Decimal strings such as "2.5" and "1e3" convert to doubles, but hex strings such as " $1F"
    // and "0x10" give 0.0, even though the integer readers accept them.
    EXPECT_EQ(e.dGetObjProp("value"), c.asDouble);
    EXPECT_EQ(e.iGetProp("value"), c.viaI);
    EXPECT_EQ(e.iGetProp64("value"), c.viaI64);
    EXPECT_EQ(e.dGetProp("value"), c.viaD);
    // bGetProp is checked against viaI > 0, so it follows the text-based integer reading. Boolean
    // true, whose text is "True", therefore reads false.
    EXPECT_EQ(e.bGetProp("value"), c.viaI > 0);
  }
}

TEST(EntityProps, NonFiniteFloatsAreRangeErrors) {
  // NaN and both infinities have no int32 value, so iGetObjProp throws. Their text is not integer
  // syntax either, so I[] gives 0.
  for (double v :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(v);
    TEntClas e;
    e.dSetProp("v", v);
    EXPECT_THROW(e.iGetObjProp("v"), RangeError);
    EXPECT_EQ(e.iGetProp("v"), 0);
  }
}

// The same stored values the callers meet: I[] goes through the text, iGetObjProp does not.
TEST(EntityProps, TypedAccessorsRoundTripThroughText) {
  TEntClas e;
  e.iSetProp("seven", 7);
  e.dSetProp("half", 2.5);
  e.iSetProp64("big", 5000000000LL);
  e.sSetProp("one", "1");
  EXPECT_EQ(e.sGetProp("seven"), "7");
  EXPECT_EQ(e.sGetProp("half"), "2.5");
  // I[] parses the text "2.5" and fails, giving 0, while iGetObjProp rounds the Double half to
  // even, giving 2.
  EXPECT_EQ(e.iGetProp("half"), 0);
  EXPECT_EQ(e.iGetObjProp("half"), 2);
  EXPECT_EQ(e.dGetProp("half"), 2.5);
  // 5000000000 is valid syntax but exceeds int32, so I[] gives 0 and only I64[] returns it.
  EXPECT_EQ(e.iGetProp("big"), 0);
  EXPECT_EQ(e.iGetProp64("big"), 5000000000LL);
  EXPECT_EQ(e.iGetProp("one"), 1);
  EXPECT_TRUE(e.bGetProp("one"));
}

TEST(EntityProps, BooleanReadsIntegerAboveZero) {
  // The outcome is true only when the text parses as an integer above zero. "-1", "True" and
  // Boolean true (text "True") read false. Double 1.0 has the text "1" and reads true, while 0.9
  // keeps its decimal point and reads false.
  const std::pair<Variant, bool> cases[] = {
      {Variant::UString("1"), true},     {Variant::UString("2"), true},
      {Variant::UString("0"), false},    {Variant::UString("-1"), false},
      {Variant::UString("True"), false}, {Variant::Boolean(true), false},
      {Variant::Integer(1), true},       {Variant::Double(1.0), true},
      {Variant::Double(0.9), false},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(Describe(value));
    TEntClas e;
    e.SetObjProp("flag", value);
    EXPECT_EQ(e.bGetProp("FLAG"), expected);
  }
}

// Text stored through S[] and read as integers: the 32-bit and the 64-bit syntax.
TEST(EntityProps, IntegerTextSyntax) {
  struct Case {
    const char* text;
    int32_t viaI;
    int64_t viaI64;
  };
  // Leading spaces are skipped, but a trailing space, a leading tab, a decimal point or an
  // exponent gives 0. The prefixes $, x, X, 0x and 0X mark hex and may follow a sign. For I[],
  // eight hex digits wrap into 32 bits ("$FFFFFFFF"→-1) while nine give 0, and decimal text
  // outside int32 gives 0. I64[] has the 64-bit range, so "$FFFFFFFFFFFFFFFF" gives -1 and
  // "9223372036854775808" gives 0. Every failure yields 0 rather than an exception.
  const Case cases[] = {
      {"42", 42, 42},
      {"   42", 42, 42},
      {"42 ", 0, 0},
      {"+5", 5, 5},
      {"-5", -5, -5},
      {"007", 7, 7},
      {"$1F", 31, 31},
      {"x1f", 31, 31},
      {"X1F", 31, 31},
      {"0x1F", 31, 31},
      {"0X1f", 31, 31},
      {"-$10", -16, -16},
      {"$FFFFFFFF", -1, 4294967295LL},
      {"$100000000", 0, 4294967296LL},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"2147483648", 0, 2147483648LL},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"-2147483649", 0, -2147483649LL},
      {"9223372036854775807", 0, INT64_MAX},
      {"9223372036854775808", 0, 0},
      {"-9223372036854775808", 0, INT64_MIN},
      {"$FFFFFFFFFFFFFFFF", 0, -1},
      {"", 0, 0},
      {"   ", 0, 0},
      {"\t5", 0, 0},
      {"1.0", 0, 0},
      {"1e3", 0, 0},
      {"1 2", 0, 0},
      {"abc", 0, 0},
      {"0x", 0, 0},
      {"$", 0, 0},
      {"$G", 0, 0},
      {"--1", 0, 0},
      {"+-1", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    TEntClas e;
    // Storing through sSetProp makes the value a UString, so both readers parse exactly this text.
    e.sSetProp("n", c.text);
    EXPECT_EQ(e.iGetProp("n"), c.viaI);
    EXPECT_EQ(e.iGetProp64("n"), c.viaI64);
  }
}

// ---- names ----

TEST(EntityNames, LookupIgnoresCaseAndKeepsFirstSpelling) {
  struct Case {
    const char* first;
    const char* other;
  };
  // The last two pairs differ in the case of multi-byte UTF-8 letters, showing that name lookup
  // folds case beyond ASCII.
  const Case cases[] = {
      {"UserName", "USERNAME"},
      {"UserName", "username"},
      {"\xC3\x84rger", "\xC3\xA4RGER"},                          // Ärger / äRGER
      {"\xD0\x98\xD0\xBC\xD1\x8F", "\xD0\xB8\xD0\x9C\xD0\xAF"},  // Имя / иМЯ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    TEntClas e;
    e.sSetProp(c.first, "1");
    EXPECT_TRUE(e.ExistsProp(c.other));
    EXPECT_EQ(e.iGetProp(c.other), 1);
    // Storing under another casing replaces the value in place. The count stays 1 and the stored
    // name keeps its first spelling.
    e.sSetProp(c.other, "2");
    ASSERT_EQ(e.iGetPropCount(), 1);
    EXPECT_EQ(e.vGetPropObj(0)->PropName(), c.first);
    EXPECT_EQ(e.sGetProp(c.first), "2");
  }
}

TEST(EntityNames, DifferentLettersAreDifferentNames) {
  TEntClas e;
  // Case folding neither strips accents nor trims spaces. These are four separate properties, and
  // each one is still found under another casing of itself.
  e.sSetProp("\xC3\x84rger", "umlaut");  // Ärger
  e.sSetProp("Arger", "plain");
  e.sSetProp("name", "a");
  e.sSetProp("name ", "b");
  EXPECT_EQ(e.iGetPropCount(), 4);
  EXPECT_EQ(e.sGetProp("\xC3\xA4rger"), "umlaut");
  EXPECT_EQ(e.sGetProp("arger"), "plain");
  EXPECT_EQ(e.sGetProp("NAME"), "a");
}

TEST(EntityNames, MalformedNameBytesBecomeReplacementCharacter) {
  TEntClas e;
  // The byte 0xFF is not valid UTF-8, so the stored name holds U+FFFD (EF BF BD) in its place. A
  // lookup with the same raw bytes still matches the stored form.
  e.sSetProp(
      "a\xFF"
      "b",
      "v");
  ASSERT_EQ(e.iGetPropCount(), 1);
  EXPECT_EQ(e.vGetPropObj(0)->PropName(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(e.sGetProp("a\xFF"
                       "b"),
            "v");

  // A default TObjProp has an empty name and an Empty value. SetPropName applies the same
  // replacement to a lead byte with no continuation byte, as in "x\xC3".
  TObjProp p;
  EXPECT_EQ(p.PropName(), "");
  EXPECT_TRUE(p.PropValue().IsEmpty());
  p.SetPropName("x\xC3");
  EXPECT_EQ(p.PropName(), "x\xEF\xBF\xBD");
}

TEST(EntityNames, ObjPropCopyIsIndependent) {
  TObjProp p("name", Variant::UString("v"));
  // The copy is a separate object: renaming the source and changing its value afterwards leaves
  // the copy as it was.
  auto copy = p.poCopyObj();
  p.SetPropValue(Variant::Integer(1));
  p.SetPropName("other");
  EXPECT_EQ(copy->PropName(), "name");
  EXPECT_TRUE(SameVariant(copy->PropValue(), Variant::UString("v")));
}

// vRemoveProp and vChangePropName match names case-insensitively for ASCII letters only.
TEST(EntityNames, RemovePropMatchesAsciiCaseOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> left;
  };
  const std::string umlaut = "\xC3\x84rger";  // Ärger
  const Case cases[] = {
      {"b", {"a", umlaut, "c"}},
      {"B", {"a", umlaut, "c"}},
      {"\xC3\x84RGER", {"a", "b", "c"}},          // ÄRGER: only ASCII letters differ
      {"\xC3\xA4rger", {"a", "b", umlaut, "c"}},  // ärger: the umlaut differs in case
      {"Arger", {"a", "b", umlaut, "c"}},
      {"missing", {"a", "b", umlaut, "c"}},
      {"", {"a", "b", umlaut, "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEntClas e;
    for (const auto& n : {std::string("a"), std::string("b"), umlaut, std::string("c")})
      e.sSetProp(n, n);
    // Only the first match is removed. An empty or unknown name leaves the list unchanged without
    // throwing.
    e.vRemoveProp(c.name);
    EXPECT_EQ(NamesOf(e), c.left);
  }
}

TEST(EntityNames, RemovePropTakesOnlyTheFirstOfTwins) {
  TEntClas e;
  e.sSetProp("twin", "first");
  // vAddProp appends without checking for an existing name, which creates a twin here. Removing
  // "Twin" takes out the first one, so "TWIN" then answers the lookup for "twin".
  e.vAddProp(std::make_unique<TObjProp>("TWIN", Variant::UString("second")));
  e.sSetProp("z", "z");
  e.vRemoveProp("Twin");
  EXPECT_EQ(NamesOf(e), (std::vector<std::string>{"TWIN", "z"}));
  EXPECT_EQ(e.sGetProp("twin"), "second");
}

TEST(EntityNames, ChangePropName) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"b", "x", {"a", "x", "c"}},       {"B", "x", {"a", "x", "c"}},
      {"b", "c", {"a", "c", "c"}},  // nothing checks the new name is free
      {"", "x", {"a", "b", "c"}},        {"b", "", {"a", "b", "c"}},
      {"missing", "x", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "->" + c.to);
    TEntClas e;
    e.sSetProp("a", "1");
    e.sSetProp("b", "2");
    e.sSetProp("c", "3");
    // The first match is renamed in place and keeps its position. An empty old name, an empty new
    // name or an unknown old name leaves every name unchanged.
    e.vChangePropName(c.from, c.to);
    EXPECT_EQ(NamesOf(e), c.names);
  }
}

TEST(EntityNames, ChangedNameIsAlsoTheLookupKey) {
  TEntClas e;
  e.sSetProp("old", "v");
  e.sSetProp("keep", "k");
  // After the rename, the old spelling is gone and the new name is the key that every later lookup
  // and store finds.
  e.vChangePropName("OLD", "New");
  EXPECT_FALSE(e.ExistsProp("old"));
  EXPECT_EQ(e.sGetProp("new"), "v");
  e.sSetProp("NEW", "w");  // found by the new key: no third property
  EXPECT_EQ(e.iGetPropCount(), 2);
  EXPECT_EQ(e.sGetProp("New"), "w");

  // Renamed onto an existing name: the first in list order is read.
  e.vChangePropName("keep", "new");
  EXPECT_EQ(e.sGetProp("new"), "w");
  e.vRemoveProp("new");
  EXPECT_EQ(e.sGetProp("new"), "k");

  // A non-ASCII case pair does not match here.
  e.sSetProp("\xC3\x84rger", "u");
  e.vChangePropName("\xC3\xA4rger", "zz");
  EXPECT_FALSE(e.ExistsProp("zz"));
}

// ---- the property list ----

TEST(EntityPropList, AddPropAllowsTwinsAndLookupsFindTheFirst) {
  TEntClas e;
  e.sSetProp("name", "first");
  // The twin is appended after "name". Both the lookup and the later store reach only index 0, so
  // the second value and the count stay as they were.
  e.vAddProp(std::make_unique<TObjProp>("Name", Variant::UString("second")));
  ASSERT_EQ(e.iGetPropCount(), 2);
  EXPECT_EQ(e.sGetProp("NAME"), "first");
  e.sSetProp("name", "changed");
  EXPECT_EQ(e.vGetPropObj(0)->PropValue().ToText(), "changed");
  EXPECT_EQ(e.vGetPropObj(1)->PropValue().ToText(), "second");
  EXPECT_EQ(e.iGetPropCount(), 2);
}

TEST(EntityPropList, GetPropObjOutsideTheListThrows) {
  TEntClas e;
  e.sSetProp("a", "1");
  e.sSetProp("b", "2");
  EXPECT_EQ(e.vGetPropObj(1)->PropName(), "b");
  // -1, the count itself and anything beyond it all throw ListIndexError, and the failed reads
  // leave the list intact.
  for (int i : {-1, 2, 100}) {
    SCOPED_TRACE(i);
    EXPECT_THROW(e.vGetPropObj(i), ListIndexError);
  }
  EXPECT_EQ(e.iGetPropCount(), 2);
}

TEST(EntityPropList, AddPropFromObjAppendsCopiesInOrder) {
  TEntClas src;
  src.sSetProp("a", "1");
  src.iSetProp("b", 2);
  src.vAddProp(std::make_unique<TObjProp>("A", Variant::Double(3.5)));
  TEntClas dst;
  dst.sSetProp("a", "mine");
  // Every source property is appended after dst's own properties, twins included, even where dst
  // already has the name "a". Changing src afterwards does not reach dst, as the expected values
  // show.
  dst.vAddPropFromObj(src);
  src.sSetProp("a", "changed later");

  const std::vector<std::pair<std::string, Variant>> expected = {{"a", Variant::UString("mine")},
                                                                 {"a", Variant::UString("1")},
                                                                 {"b", Variant::Integer(2)},
                                                                 {"A", Variant::Double(3.5)}};
  const auto props = PropsOf(dst);
  ASSERT_EQ(props.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(props[i].first, expected[i].first);
    EXPECT_TRUE(SameVariant(props[i].second, expected[i].second));
  }
}

// ---- clearing ----

TEST(EntityClear, KeepingNamesResetsValuesByTypeCode) {
  // Smallint, Integer and Byte reset to Byte 0. Single, Double and Currency reset to Currency 0.
  // The three string types reset to an empty UString. Every other type, including Empty and Null,
  // keeps its value.
  const std::pair<Variant, Variant> cases[] = {
      {Variant::Smallint(-3), Variant::Byte(0)},
      {Variant::Integer(7), Variant::Byte(0)},
      {Variant::Byte(9), Variant::Byte(0)},
      {Variant::Single(1.5f), Variant::Currency(0)},
      {Variant::Double(2.5), Variant::Currency(0)},
      {Variant::Currency(12345), Variant::Currency(0)},
      {Variant::OleStr(u"w"), Variant::UString(u"")},
      {Variant::AnsiString("a"), Variant::UString(u"")},
      {Variant::UString("u"), Variant::UString(u"")},
      {Variant(), Variant()},
      {Variant::Null(), Variant::Null()},
      {Variant::Boolean(true), Variant::Boolean(true)},
      {Variant::Date(45000.5), Variant::Date(45000.5)},
      {Variant::ShortInt(-1), Variant::ShortInt(-1)},
      {Variant::Word(5), Variant::Word(5)},
      {Variant::LongWord(6), Variant::LongWord(6)},
      {Variant::Int64(5000000000LL), Variant::Int64(5000000000LL)},
      {Variant::UInt64(8), Variant::UInt64(8)},
  };
  TEntClas e;
  for (size_t i = 0; i < std::size(cases); ++i)
    e.SetObjProp("p" + std::to_string(i), cases[i].first);
  // With false, names and list order survive and only the values change.
  e.vClear(false);
  ASSERT_EQ(e.iGetPropCount(), static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(Describe(cases[i].first));
    EXPECT_EQ(e.vGetPropObj(static_cast<int>(i))->PropName(), "p" + std::to_string(i));
    EXPECT_TRUE(SameVariant(e.vGetPropObj(static_cast<int>(i))->PropValue(), cases[i].second));
  }
}

TEST(EntityClear, BothFormsDestroyReferencesAndKeepTheLists) {
  for (bool clearNames : {false, true}) {
    SCOPED_TRACE(clearNames);
    std::vector<std::string> destroyed;
    TTwoListEnt e;
    e.iSetProp("i", 1);
    e.dSetProp("d", 2.5);
    e.sSetProp("s", "x");
    // The expectations read destroyed as the order in which probes are destroyed, so these probes
    // let the test see when each owned object ends.
    e.vAddRefObj(std::make_unique<TProbe>("r1", &destroyed));
    e.vAddRefObj(std::make_unique<TProbe>("r2", &destroyed));
    // Extra() is TTwoListEnt's second owned list. vClear empties it as well, after the reference
    // list, giving the order r1, r2, x1.
    e.Extra().push_back(std::make_unique<TProbe>("x1", &destroyed));
    e.vClear(clearNames);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"r1", "r2", "x1"}));
    EXPECT_EQ(e.iGetRefCount(), 0);
    EXPECT_TRUE(e.Extra().empty());
    // clearNames decides only whether the property list is emptied; the references go either way.
    EXPECT_EQ(e.iGetPropCount(), clearNames ? 0 : 3);
    if (!clearNames) {
      EXPECT_EQ(NamesOf(e), (std::vector<std::string>{"i", "d", "s"}));
    }
    // The lists stay usable.
    e.vAddRefObj(std::make_unique<TEntClas>());
    EXPECT_EQ(e.iGetRefCount(), 1);
  }
}

TEST(EntityClear, ReleasingTheListsLeavesAnEntityThatCanOnlyBeDestroyed) {
  std::vector<std::string> destroyed;
  {
    auto e = std::make_unique<TEntClas>();
    e->vAddRefObj(std::make_unique<TProbe>("r1", &destroyed));
    e->sSetProp("kept", "yes");
    // The argument true makes vDelRefList destroy r1 and leave the entity without a reference
    // list. Later reference calls throw Error, but properties still work. The size check after the
    // scope shows that the destructor does not destroy r1 a second time.
    e->vDelRefList(true);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"r1"}));
    EXPECT_THROW(e->ObjRef(), Error);
    EXPECT_THROW(e->iGetRefCount(), Error);
    EXPECT_THROW(e->vAddRefObj(std::make_unique<TEntClas>()), Error);
    EXPECT_EQ(e->sGetProp("kept"), "yes");
  }
  EXPECT_EQ(destroyed.size(), 1u);  // nothing destroyed twice
}

TEST(EntityClear, DestroyingTheEntityDestroysReferencesInOrder) {
  std::vector<std::string> destroyed;
  {
    TEntClas e;
    // References are destroyed in the order they were added. The child entity goes fourth, and its
    // own reference goes with it.
    for (const char* n : {"a", "b", "c"}) e.vAddRefObj(std::make_unique<TProbe>(n, &destroyed));
    auto child = std::make_unique<TEntClas>();
    child->vAddRefObj(std::make_unique<TProbe>("child's", &destroyed));
    e.vAddRefObj(std::move(child));
    EXPECT_TRUE(destroyed.empty());
  }
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b", "c", "child's"}));
}

// ---- special attributes ----

// An entity whose id lives in the property "UserId".
class TKeyEnt : public TEntClas {
 public:
  // Setting the key name here makes ObjId and SetObjId work through the property "UserId".
  TKeyEnt() { SetKeyIdName("UserId"); }
  std::string ClassName() const override { return "TKeyEnt"; }
  std::unique_ptr<TEntClas> Create() const override { return std::make_unique<TKeyEnt>(); }
};

TEST(EntityAttributes, ObjIdWithoutKeyName) {
  TEntClas e;
  // With no key name and type id 0, ObjId answers 0 and SetObjId stores nothing. Once the type id
  // is nonzero (1 or -3), both throw an Error whose text contains the class name, so a subclass
  // reports its own name.
  EXPECT_EQ(e.ObjId(), 0);
  e.SetObjId(42);
  EXPECT_EQ(e.iGetPropCount(), 0);

  e.SetObjTypeId(1);
  EXPECT_EQ(e.TypeId(), 1);
  const std::string expected = "类“TEntClas”没有设置属性FKeyIdName的值";
  EXPECT_EQ(ErrorText([&] { e.ObjId(); }), expected);
  EXPECT_EQ(ErrorText([&] { e.SetObjId(5); }), expected);
  EXPECT_EQ(e.iGetPropCount(), 0);

  TTestEnt sub;
  sub.SetObjTypeId(-3);
  EXPECT_EQ(ErrorText([&] { sub.ObjId(); }), "类“TTestEnt”没有设置属性FKeyIdName的值");
}

TEST(EntityAttributes, ObjIdWithKeyName) {
  TKeyEnt e;
  e.SetObjTypeId(7);
  EXPECT_EQ(e.KeyIdName(), "UserId");
  EXPECT_EQ(e.ObjId(), 0);
  // SetObjId stores an Integer under the key name, spelled as given to SetKeyIdName. ObjId then
  // finds it under any casing, and its conversions match iGetObjProp's: "$10" gives 16 and 3.5
  // rounds to 4.
  e.SetObjId(42);
  ASSERT_EQ(e.iGetPropCount(), 1);
  EXPECT_EQ(e.vGetPropObj(0)->PropName(), "UserId");
  EXPECT_TRUE(SameVariant(e.vGetPropObj(0)->PropValue(), Variant::Integer(42)));
  e.sSetProp("userid", "$10");
  EXPECT_EQ(e.ObjId(), 16);
  e.dSetProp("USERID", 3.5);
  EXPECT_EQ(e.ObjId(), 4);
}

TEST(EntityAttributes, TransActionIsCachedOnceRead) {
  TEntClas e;
  e.sSetProp("transaction", "first");
  e.sSetProp("TransAction", "second");  // not read yet: the property rules
  // The two stores above hit the same property, so "second" is current. This first read copies it
  // into the cache.
  EXPECT_EQ(e.TransAction(), "second");
  e.sSetProp("TransAction", "third");
  EXPECT_EQ(e.TransAction(), "second");  // cached
  EXPECT_EQ(e.sGetProp("transaction"), "third");

  // SetTransAction updates the cache and the property together, still as a single property.
  e.SetTransAction("set");
  EXPECT_EQ(e.TransAction(), "set");
  EXPECT_TRUE(SameVariant(e.varGetObjProp("TRANSACTION"), Variant::UString("set")));
  EXPECT_EQ(e.iGetPropCount(), 1);

  // An empty cache is filled again on the next read.
  TEntClas f;
  // Reading a missing property leaves the cache empty, so the next read consults the property
  // again and gets the Integer 9 as its text, "9".
  EXPECT_EQ(f.TransAction(), "");
  f.iSetProp("TransAction", 9);
  EXPECT_EQ(f.TransAction(), "9");
}

TEST(EntityAttributes, SessionIdAndErrorMsgAreProperties) {
  TEntClas e;
  // SetSessionId stores under "SessionID". SessionId reads that property's text on every call, so
  // later stores under any casing show through.
  e.SetSessionId("s-1");
  ASSERT_EQ(e.iGetPropCount(), 1);
  EXPECT_EQ(e.vGetPropObj(0)->PropName(), "SessionID");
  EXPECT_TRUE(SameVariant(e.vGetPropObj(0)->PropValue(), Variant::UString("s-1")));
  e.sSetProp("sessionid", "s-2");
  EXPECT_EQ(e.SessionId(), "s-2");
  e.iSetProp("SESSIONID", 5);
  EXPECT_EQ(e.SessionId(), "5");
  EXPECT_EQ(e.iGetPropCount(), 1);

  // The message is stored under "_WorkErrorMsg". CheckError throws an Error carrying the current
  // text when it is non-empty and passes when it is empty.
  e.SetErrorMsg("磁盘已满");
  EXPECT_TRUE(SameVariant(e.varGetObjProp("_WorkErrorMsg"), Variant::UString("磁盘已满")));
  EXPECT_EQ(ErrorText([&] { e.CheckError(); }), "磁盘已满");
  e.sSetProp("_workerrormsg", "other");
  EXPECT_EQ(e.ErrorMsg(), "other");
  EXPECT_EQ(ErrorText([&] { e.CheckError(); }), "other");
  e.SetErrorMsg("");
  EXPECT_NO_THROW(e.CheckError());
}

// ---- the value-change hook ----

class THookEnt : public TEntClas {
 public:
  // A snapshot taken inside the hook. countAtCall and storedText show whether the store happened
  // before or after the call.
  struct Call {
    std::string name;
    Variant value;
    int countAtCall;
    std::string storedText;  // what the entity holds under the name during the call
  };
  std::vector<Call> calls;

  // Reading back through sGetProp inside the hook shows what an override sees at that moment.
  void DoPropValueChange(const std::string& APropName, const Variant& AValue) override {
    calls.push_back({APropName, AValue, iGetPropCount(), sGetProp(APropName)});
  }
};

TEST(EntityHook, NotCalledWhileSwitchedOff) {
  THookEnt e;
  e.sSetProp("a", "1");
  TEntClas src;
  src.sSetProp("b", "2");
  e.vAddPropFromObj(src);
  // TrigPropValueChange starts false, so neither the setter nor the two copy paths reach the hook.
  e.ObjFromObj(src, false, false, "");
  EXPECT_TRUE(e.calls.empty());
}

TEST(EntityHook, CalledByEveryStorePath) {
  struct Expected {
    std::string name;
    Variant value;
    int countAtCall;
    std::string storedText;
  };
  struct Case {
    const char* label;
    std::function<void(THookEnt&)> action;
    std::vector<Expected> calls;
  };
  // Every entity starts with "a" = 1 (stored while the hook was off).
  const Case cases[] = {
      {"SetObjProp new name: after the store",
       [](THookEnt& e) { e.SetObjProp("b", Variant::Integer(2)); },
       {{"b", Variant::Integer(2), 2, "2"}}},
      {"SetObjProp existing name: the name as given",
       [](THookEnt& e) { e.SetObjProp("A", 5); },
       {{"A", Variant::Integer(5), 1, "5"}}},
      {"typed setters",
       [](THookEnt& e) {
         e.sSetProp("s", "x");
         e.iSetProp64("l", 5000000000LL);
         e.dSetProp("d", 0.25);
         // The earlier stores added s, l and d, so the count is 4. Storing to the existing "a"
         // adds nothing, and its value is already Integer 1 when the hook runs.
         e.bSetProp("a", true);
       },
       {{"s", Variant::UString("x"), 2, "x"},
        {"l", Variant::Int64(5000000000LL), 3, "5000000000"},
        {"d", Variant::Double(0.25), 4, "0.25"},
        {"a", Variant::Integer(1), 4, "1"}}},
      {"empty name: no store, no call", [](THookEnt& e) { e.SetObjProp("", 1); }, {}},
      {"vAddProp: before the append",
       [](THookEnt& e) { e.vAddProp(std::make_unique<TObjProp>("b", Variant::UString("v"))); },
       {{"b", Variant::UString("v"), 1, ""}}},
      {"vAddProp of a twin: the first is still read",
       [](THookEnt& e) { e.vAddProp(std::make_unique<TObjProp>("a", Variant::Integer(9))); },
       {{"a", Variant::Integer(9), 1, "1"}}},
      {"vAddPropFromObj: one call per property",
       [](THookEnt& e) {
         // vAddPropFromObj calls the hook before each append. That is why "x" sees a count of 1
         // and no stored value.
         TEntClas src;
         src.sSetProp("x", "1");
         src.sSetProp("y", "2");
         e.vAddPropFromObj(src);
       },
       {{"x", Variant::UString("1"), 1, ""}, {"y", Variant::UString("2"), 2, ""}}},
      {"ObjFromObj: copied properties only",
       [](THookEnt& e) {
         TEntClas src;
         src.sSetProp("a", "7");
         src.sSetProp("skip", "s");
         src.sSetProp("z", "8");
         // The hook is not called for "skip". "a" already exists and is replaced before its call.
         // "z" is new and is already appended when its call runs, with a count of 2, unlike the
         // vAddPropFromObj order.
         e.ObjFromObj(src, false, false, "skip");
       },
       {{"a", Variant::UString("7"), 1, "7"}, {"z", Variant::UString("8"), 2, "8"}}},
      {"RowToObj: one call per named field",
       [](THookEnt& e) {
         TCFDataSet ds;
         ds.AddFieldDef("n", TFieldType::ftInteger);
         // The unnamed field gets no call. The call for "n" comes before it is stored, with a
         // count of 1 and empty text.
         ds.AddFieldDef("", TFieldType::ftString);
         ds.CreateDataSet();
         ds.Append();
         ds.SetFieldValue(0, Variant::Integer(3));
         ds.Post();
         e.RowToObj(ds);
       },
       {{"n", Variant::Integer(3), 1, ""}}},
      {"vClear(false): no call", [](THookEnt& e) { e.vClear(false); }, {}},
      {"vClear(true): no call", [](THookEnt& e) { e.vClear(true); }, {}},
      {"vRemoveProp and vChangePropName: no call",
       [](THookEnt& e) {
         e.vChangePropName("a", "b");
         e.vRemoveProp("b");
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    THookEnt e;
    // "a" is stored before the hook is switched on, so setup adds no call to the record.
    e.iSetProp("a", 1);
    e.SetTrigPropValueChange(true);
    c.action(e);
    ASSERT_EQ(e.calls.size(), c.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(e.calls[i].name, c.calls[i].name);
      EXPECT_TRUE(SameVariant(e.calls[i].value, c.calls[i].value));
      EXPECT_EQ(e.calls[i].countAtCall, c.calls[i].countAtCall);
      EXPECT_EQ(e.calls[i].storedText, c.calls[i].storedText);
    }
  }
}

// ---- two threads on one job entity ----

// One thread flips "cancel" (and adds other properties, which grows the list) while another
// reads it; the reader must only ever see a whole value.
TEST(EntityThreads, CancelWrittenWhileRead) {
  TEntClas job;
  job.sSetProp("cancel", "0");
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::atomic<long> reads{0};

  // The reader alternates between two casings of the name, so every read goes through a
  // case-insensitive lookup while the writer works.
  std::thread reader([&] {
    while (!done.load()) {
      const std::string s = job.sGetProp("cancel");
      const int i = job.iGetProp("Cancel");
      if ((s != "0" && s != "1") || (i != 0 && i != 1)) ++badReads;
      ++reads;
    }
  });
  std::thread writer([&] {
    for (int n = 0; n < 20000; ++n) {
      if (n % 2 == 0) {
        job.sSetProp("cancel", "1");
      } else {
        job.iSetProp("CANCEL", 0);
      }
      // Every 50th step appends a new property, so the list grows while the reader searches it.
      if (n % 50 == 0) job.sSetProp("progress" + std::to_string(n), std::string(64, 'x'));
    }
    // The final "1" is stored before done is set, which fixes the value checked after the join.
    job.sSetProp("cancel", "1");
    done = true;
  });
  writer.join();
  reader.join();

  EXPECT_EQ(badReads.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(job.sGetProp("cancel"), "1");
  // n takes the values 0, 50, …, 19950, which adds 400 progress properties to the single "cancel".
  EXPECT_EQ(job.iGetPropCount(), 1 + 20000 / 50);
}

// ---- the registry and events ----

TEST(EntityEvents, AreStoredNotCalled) {
  int calls = 0;
  TEntClas e;
  // Both callbacks are only stored. Neither the store nor vClear(true) calls them, and
  // vClear(true) keeps them.
  e.SetOnAfterWork([&](wd::base::TObject*) { ++calls; });
  e.SetOnHttpWork([&](wd::base::TObject*, int64_t n) { calls += static_cast<int>(n); });
  e.sSetProp("a", "1");
  e.vClear(true);
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(e.OnAfterWork());
  // Calling them directly gives 1 + 10 = 11. OnWork was never set, so it tests false.
  e.OnAfterWork()(&e);
  e.OnHttpWork()(&e, 10);
  EXPECT_EQ(calls, 11);
  EXPECT_FALSE(e.OnWork());
}

}  // namespace
