#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/json_text.h"
#include "platform/base/text.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using wd::base::AsciiLower;
using wd::base::IsAscii;
using wd::base::IsValidUtf8;
using wd::base::SameTextAscii;
using wd::base::SameTextLocale;
using wd::base::ToValidUtf8;
using wd::base::Utf16ToUtf8;
using wd::base::Utf8ToUtf16;

struct Utf8Utf16Case {
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8Utf16, ValidTextRoundTrips) {
  const Utf8Utf16Case cases[] = {
      {"", u""},
      {"plain ASCII", u"plain ASCII"},
      // 中文消息
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB6\x88\xE6\x81\xAF", u"\u4E2D\u6587\u6D88\u606F"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // U+1F600
      // One character of each UTF-8 length.
      {"a\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80z", u"a\u20AC\u4E2D\xD83D\xDE00z"},
      // First and last code point of every UTF-8 length.
      {"\x7F", u"\x7F"},
      {"\xC2\x80", u"\x80"},
      {"\xDF\xBF", u"\x7FF"},
      {"\xE0\xA0\x80", u"\x800"},
      {"\xEF\xBF\xBF", u"\xFFFF"},
      {"\xF0\x90\x80\x80", u"\xD800\xDC00"},  // U+10000
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF
      {"a\0b"s, u"a\0b"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(ToValidUtf8(c.utf8), c.utf8);
    // Also past and inside runs of ASCII that are looked at eight bytes at a time.
    EXPECT_TRUE(IsValidUtf8(c.utf8));
    EXPECT_TRUE(IsValidUtf8(std::string(13, 'a') + c.utf8 + std::string(9, 'b')));
  }
}

// Each malformed byte becomes one U+FFFD; what follows is decoded afresh.
TEST(Utf8Utf16, MalformedUtf8BecomesReplacementPerBadByte) {
  const Utf8Utf16Case cases[] = {
      {"a\x80z", u"a\xFFFDz"},                            // stray continuation byte
      {"\xE4\x41", u"\xFFFD\x41"},                        // lead byte, then no continuation
      {"\xE4\xB8x\xAD", u"\xFFFD\xFFFDx\xFFFD"},          // continuation cut by ASCII
      {"\xC0\xAF", u"\xFFFD\xFFFD"},                      // overlong '/'
      {"\xC1\xBF", u"\xFFFD\xFFFD"},                      // overlong U+7F
      {"\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},            // overlong, 3 bytes
      {"\xF0\x82\x82\xAC", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // overlong, 4 bytes
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},            // encoded U+D800
      {"\xED\xBF\xBF", u"\xFFFD\xFFFD\xFFFD"},            // encoded U+DFFF
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {"\xE4\xB8", u"\xFFFD\xFFFD"},                      // truncated at the end
      {"x\xF0\x9F\x98", u"x\xFFFD\xFFFD\xFFFD"},          // truncated emoji
      {"\xFF\xFE", u"\xFFFD\xFFFD"},                      // never valid bytes
      {"\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},  // old 5-byte form
      {"\xE4\xB8\xAD\xE4\xB8", u"\x4E2D\xFFFD\xFFFD"},  // good character, then a cut one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    // ToValidUtf8 replaces the same bytes, so it agrees with the UTF-16 path.
    EXPECT_EQ(ToValidUtf8(c.utf8), Utf16ToUtf8(c.utf16));
    EXPECT_FALSE(IsValidUtf8(c.utf8));
    EXPECT_FALSE(IsValidUtf8(std::string(13, 'a') + c.utf8 + std::string(9, 'b')));
    EXPECT_FALSE(IsValidUtf8(std::string(16, 'a') + c.utf8));
  }
}

TEST(Utf8Utf16, LoneSurrogatesBecomeReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"\xD800", fffd},
      {u"\xDC00", fffd},
      {u"a\xDBFFz", "a" + fffd + "z"},
      {u"a\xDFFFz", "a" + fffd + "z"},
      {u"\xDE00\xD83D", fffd + fffd},                      // pair in the wrong order
      {u"\xD800\xD83D\xDE00", fffd + "\xF0\x9F\x98\x80"},  // high, then a whole pair
      {u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80" + fffd},  // whole pair, then a low
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

// JSON.stringify writes a lone surrogate as its escape; the library's reader refuses those.
TEST(JsonEscapes, LoneSurrogateEscapesBecomeReplacementEscapes) {
  const struct {
    std::string text;
    std::optional<std::string> mended;
  } cases[] = {
      {R"("plain \n \u0041 \\ud800")", std::nullopt},  // an escaped backslash, then text
      {R"("\ud83d\ude00 \uD83D\uDE00")", std::nullopt},
      {R"("a\ud83d")", R"("a\ufffd")"},
      {R"("a\uDBFFz")", R"("a\ufffdz")"},
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")"},  // a pair in the wrong order
      {R"(["\ud800\ud83d\ude00","\ude00"])", R"(["\ufffd\ud83d\ude00","\ufffd"])"},
      {R"("\ud800\u0041")", R"("\ufffd\u0041")"},
      {R"("cut \ud8)", std::nullopt},  // not an escape: left to the reader
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto mended = wd::base::LoneSurrogateEscapesReplaced(c.text);
    EXPECT_EQ(mended, c.mended);
    if (mended) {
      EXPECT_TRUE(nlohmann::json::accept(*mended));
    }
  }
}

TEST(JsonEscapes, OneJsonValueOnly) {
  for (const char* text : {R"({"stat":1})", " [1,2] ", R"("text")", "12", "null"}) {
    EXPECT_TRUE(wd::base::IsOneJsonValue(text)) << text;
  }
  for (const char* text : {"", "0);report(document.cookie);(0", R"({"a":1}{"b":2})", "{'a':1}",
                           "alert(1)", R"({"a":1} // x)"}) {
    EXPECT_FALSE(wd::base::IsOneJsonValue(text)) << text;
  }
  EXPECT_FALSE(wd::base::IsOneJsonValue(std::string(300, '[') + std::string(300, ']')));
}

TEST(ToValidUtf8, KeepsValidTextByteExact) {
  const std::string cases[] = {
      "",
      "\xEF\xBF\xBD",  // a real U+FFFD stays one character
      "x\xEF\xBF\xBDy\xF0\x9F\x98\x80",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",  // Привет
      "nul\0inside"s,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_EQ(ToValidUtf8(c), c);
  }
}

TEST(AsciiText, IsAsciiAndLower) {
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii("abc\x7F"));
  EXPECT_FALSE(IsAscii("abc\x80"));
  EXPECT_FALSE(IsAscii("\xC3\x84"));
  // Only A-Z change; neighbours of the letter ranges and non-ASCII bytes stay.
  EXPECT_EQ(AsciiLower("AZaz@[`{\xC3\x84-Q"), "azaz@[`{\xC3\x84-q");
}

struct SameTextCase {
  std::string a;
  std::string b;
  bool same;
};

TEST(SameText, AsciiFoldsOnlyAsciiLetters) {
  const SameTextCase cases[] = {
      {"", "", true},           {"TEntClas", "tentCLAS", true},
      {"abc", "abd", false},    {"abc", "abcd", false},
      {"@", "`", false},  // 0x40 / 0x60: same bits as a case pair, not letters
      {"[", "{", false},        {"\xC3\x84", "\xC3\xA4", false},  // Ä / ä
      {"a\0B"s, "A\0b"s, true}, {"a\0b"s, "a\0c"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(SameTextAscii(c.a, c.b), c.same);
    EXPECT_EQ(SameTextAscii(c.b, c.a), c.same);
  }
}

TEST(SameText, LocaleFoldsUnicodeCase) {
  const SameTextCase cases[] = {
      {"ABC", "abc", true},
      {"\xC3\x84", "\xC3\xA4", true},  // Ä / ä
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\xBF\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},  // Привет / пРИВЕТ
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", true},  // full folding: ß = ss
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xBE\xD1\x82", false},  // Привет / Привот
      {"\xC3\x84", "A", false},
      {"\xC3\x84", "\xC3\xA4x", false},
      {"abc", "abd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(SameTextLocale(c.a, c.b), c.same);
    EXPECT_EQ(SameTextLocale(c.b, c.a), c.same);
  }
}

// Case folding stops at NUL, so the comparison must go on past it.
TEST(SameText, LocaleComparesPastEmbeddedNul) {
  EXPECT_FALSE(SameTextLocale("\xC3\x84\0x"s, "\xC3\xA4\0y"s));
  EXPECT_TRUE(SameTextLocale("\xC3\x84\0X"s, "\xC3\xA4\0x"s));
}

}  // namespace
