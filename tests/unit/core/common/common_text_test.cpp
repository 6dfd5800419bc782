// Texts of the helper routines: sizes, durations, digests, GUIDs, months, command lines.
#include <gtest/gtest.h>

#include <glib.h>

#include <climits>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/common/common.h"

namespace wd::core {
namespace {

// Units step by 1024, shown with two decimals. The unit is chosen before rounding: 1048575 bytes
// is 1023.999 Kb and prints as 1024.00 Kb, not 1.00 Mb. Counts below 1024, including -5 and
// INT64_MIN, print whole with "byte". INT64_MAX divided by 2^30 is just under 8589934592 and
// rounds up to it.
TEST(SizeTextTest, Table) {
  const struct {
    int64_t count;
    const char* text;
  } cases[] = {
      {0, "0 byte"},
      {512, "512 byte"},
      {1023, "1023 byte"},
      {-5, "-5 byte"},
      {INT64_MIN, "-9223372036854775808 byte"},
      {1024, "1.00 Kb"},
      {1536, "1.50 Kb"},
      {1152, "1.13 Kb"},  // 1.125: halves round away from zero
      {1034, "1.01 Kb"},  // 1.009765625
      {1048575, "1024.00 Kb"},
      {1048576, "1.00 Mb"},
      {3 * 1048576 + 262144, "3.25 Mb"},
      {1073741823, "1024.00 Mb"},
      {1073741824, "1.00 Gb"},
      {1610612736, "1.50 Gb"},
      {1099511627776, "1024.00 Gb"},  // no larger unit
      {INT64_MAX, "8589934592.00 Gb"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.count), c.text) << c.count;
}

// Hours do not wrap at 24 and grow past two digits, while negative values clamp to zero. INT64_MAX
// is 2562047788015215 hours with 1807 seconds left, which gives 30:07.
TEST(SecondsTextTest, Table) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},         {-3, "00:00:00"},
      {INT64_MIN, "00:00:00"}, {1, "00:00:01"},
      {59, "00:00:59"},        {60, "00:01:00"},
      {61, "00:01:01"},        {3599, "00:59:59"},
      {3600, "01:00:00"},      {3661, "01:01:01"},
      {86399, "23:59:59"},     {359999, "99:59:59"},
      {360000, "100:00:00"},   {INT64_MAX, "2562047788015215:30:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(SecondsText(c.seconds), c.text) << c.seconds;
}

TEST(Md5HexTest, EachUtf16UnitBecomesOneByte) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},               // RFC 1321
      {"", "D41D8CD98F00B204E9800998ECF8427E"},                  // RFC 1321
      {"中文", "EA03FCB8C47822BCE772CF6C07D0EBBB"},              // "??"
      {"\xF0\x9F\x98\x80", "EA03FCB8C47822BCE772CF6C07D0EBBB"},  // one emoji, two units: "??"
      {"a\xC3\xA9"
       "b",
       "0166D849F21A9D699D896EA2A79A375F"},                  // "a?b"
      {"\x7F\xC2\x80", "59E0956EBC127D72D220B703F8914C69"},  // U+007F stays, U+0080 is "?"
  };
  for (const auto& c : cases) {
    // Md5Hex and Md5HexText must give the same uppercase hex for each case.
    EXPECT_EQ(Md5Hex(c.text), c.digest) << c.text;
    EXPECT_EQ(Md5HexText(c.text), c.digest) << c.text;
  }
  // Texts that differ only in non-ASCII characters of the same count share the digest.
  EXPECT_EQ(Md5Hex("http://h/文件.png"), Md5Hex("http://h/图片.png"));
}

TEST(StripCRLFTest, RemovesEveryCarriageReturnAndLineFeed) {
  // Every CR and LF is removed wherever it stands; tabs, spaces and non-ASCII stay.
  EXPECT_EQ(StripCRLF("a\r\nb\rc\nd\n\n"), "abcd");
  EXPECT_EQ(StripCRLF("\r\n"), "");
  EXPECT_EQ(StripCRLF("keep\t tabs 中"), "keep\t tabs 中");
}

TEST(NewGuidTextTest, RegistryFormAndUnique) {
  const std::regex form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string guid = NewGuidText();
    // 38 characters are 32 uppercase hex digits, four hyphens and the two braces.
    ASSERT_EQ(guid.size(), 38u);
    ASSERT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // All 1000 draws are different.
  EXPECT_EQ(seen.size(), 1000u);
}

// GUIDs become login ids, so they must not follow a generator whose state can be known: the
// same seed of GLib's generator gives different GUIDs, and they are random (version 4) UUIDs.
TEST(NewGuidTextTest, IndependentOfSeededGenerators) {
  g_random_set_seed(42);
  const std::string first = NewGuidText();
  g_random_set_seed(42);
  const std::string second = NewGuidText();
  EXPECT_NE(first, second);
  for (const std::string& guid : {first, second}) {
    // Index 15 is the first digit of the third group, which holds the version. Index 20 is the
    // first digit of the fourth group, which holds the variant and must be 8, 9, A or B.
    EXPECT_EQ(guid[15], '4') << guid;
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos) << guid;
  }
}

TEST(CurrentMonthTextTest, LocalYearAndMonth) {
  auto localMonth = [] {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m", &tm);
    return std::string(text);
  };
  // The local month is read before and after the call, so the check still passes if the month
  // changes during it.
  const std::string before = localMonth();
  const std::string month = CurrentMonthText();
  const std::string after = localMonth();
  EXPECT_TRUE(std::regex_match(month, std::regex("^[0-9]{4}-(0[1-9]|1[0-2])$"))) << month;
  EXPECT_TRUE(month == before || month == after) << month;
}

TEST(ParamsToEntityTest, OnlyArgumentsWithExactlyOneEqualsSign) {
  // Only logintype=1 and k= are stored, as the count of 2 shows: a=b=c has two signs, flag has
  // none, and =x has an empty name.
  const std::vector<std::string> args = {"logintype=1", "a=b=c", "flag", "=x", "k="};
  TEntClas entity;
  ParamsToEntity(args, entity);
  EXPECT_EQ(entity.iGetPropCount(), 2);
  EXPECT_EQ(entity.sGetProp("logintype"), "1");
  EXPECT_EQ(entity.iGetProp("logintype"), 1);
  EXPECT_TRUE(entity.ExistsProp("k"));
  EXPECT_EQ(entity.sGetProp("k"), "");
  EXPECT_FALSE(entity.ExistsProp("a"));
  EXPECT_FALSE(entity.ExistsProp("flag"));
}

TEST(ParamsToEntityTest, LaterValueReplacesEarlierWhateverTheCase) {
  // Names match whatever their case, so CHKEY and then ChKey replace chkey in turn and the count
  // stays at 2. The non-ASCII value is kept byte for byte.
  const std::vector<std::string> args = {"chkey=old", "sname=共享块", "CHKEY=new", "ChKey=newest"};
  TEntClas entity;
  ParamsToEntity(args, entity);
  EXPECT_EQ(entity.iGetPropCount(), 2);
  EXPECT_EQ(entity.sGetProp("chkey"), "newest");
  EXPECT_EQ(entity.sGetProp("sname"), "共享块");
}

}  // namespace
}  // namespace wd::core
