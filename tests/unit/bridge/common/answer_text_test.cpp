/*
 * Table-driven tests of the bridge's answer writers (UTF-8 and ASCII forms), the lenient reader,
 * ResultObject's wrapping of an operation, and the typed member readers. Each table row states the
 * exact text or value expected.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "platform/base/json_text.h"

namespace wd::bridge {
namespace {

// Answers the page parses carry UTF-8 as it is; the plain ASCII form (answers the page gets as
// text, values in scripts) escapes it. Both escape the rest alike, and the ASCII form is the
// UTF-8 form with its characters from 128 up escaped.
TEST(AnswerText, WritesTheBridgeEscapesInUtf8AndInPlainAscii) {
  // One value with its expected UTF-8 text and its expected ASCII text.
  struct Case {
    Json value;
    std::string utf8;
    std::string ascii;
  };
  // Every invalid byte becomes one U+FFFD: the cut pair E4 B8 gives two, overlong C0 AF gives two,
  // and the encoded surrogate ED A0 80 gives three. Infinity is written as null.
  const Case cases[] = {
      {Json{{"a", "x/y"}}, R"({"a":"x\/y"})", R"({"a":"x\/y"})"},
      {Json{{"q", "say \"hi\" \\ now"}}, R"({"q":"say \"hi\" \\ now"})",
       R"({"q":"say \"hi\" \\ now"})"},
      {Json("\b\t\n\f\r"), R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {Json(std::string("\x01\x1f\x7f\0", 4)), "\"\\u0001\\u001f\x7f\\u0000\"",
       "\"\\u0001\\u001f\x7f\\u0000\""},
      {Json("中文"), R"("中文")", R"("\u4e2d\u6587")"},
      {Json("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
      {Json("\xE2\x80\xA8"), "\"\xE2\x80\xA8\"", R"("\u2028")"},
      {Json("\xEF\xBF\xBD"), "\"\xEF\xBF\xBD\"", R"("\ufffd")"},
      // Invalid UTF-8 (from a file, a peer, a database value): never passed on as it is.
      {Json("bad \xFF byte"), "\"bad \xEF\xBF\xBD byte\"", R"("bad \ufffd byte")"},
      {Json("cut \xE4\xB8"), "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\"", R"("cut \ufffd\ufffd")"},
      {Json("overlong \xC0\xAF, surrogate \xED\xA0\x80"),
       "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD, surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       R"("overlong \ufffd\ufffd, surrogate \ufffd\ufffd\ufffd")"},
      {Json{{"n", -42}, {"u", 18446744073709551615ull}, {"b", true}, {"z", nullptr}},
       R"({"n":-42,"u":18446744073709551615,"b":true,"z":null})",
       R"({"n":-42,"u":18446744073709551615,"b":true,"z":null})"},
      {Json{{"f", 0.5}, {"inf", std::numeric_limits<double>::infinity()}},
       R"({"f":0.5,"inf":null})", R"({"f":0.5,"inf":null})"},
      {Json{{"list", Json::array({1, "two", Json::object()})}}, R"({"list":[1,"two",{}]})",
       R"({"list":[1,"two",{}]})"},
      {Json{{"键", "值"}}, R"({"键":"值"})", R"({"\u952e":"\u503c"})"},
  };
  // Each case is checked four ways: the UTF-8 text, the ASCII text, converting the UTF-8 text with
  // AsciiJsonText, and both texts parsing to the same value.
  for (const Case& c : cases) {
    const std::string utf8 = AnswerText(c.value);
    EXPECT_EQ(utf8, c.utf8) << c.value.dump();
    EXPECT_EQ(AsciiAnswerText(c.value), c.ascii) << c.value.dump();
    EXPECT_EQ(base::AsciiJsonText(utf8), c.ascii) << c.value.dump();
    EXPECT_EQ(Json::parse(utf8), Json::parse(c.ascii)) << c.value.dump();
  }
}

TEST(AnswerText, ReadsTheFirstValueAndIgnoresWhatFollows) {
  struct Case {
    std::string text;
    Json value;
  };
  // A valid first value is kept and any trailing text ignored. Unreadable or unfinished text,
  // single-quoted keys, and nesting 100000 deep all give a null value.
  const Case cases[] = {
      {R"({"a":1})", Json{{"a", 1}}},
      {R"(  {"a":"b"} trailing text)", Json{{"a", "b"}}},
      {R"([1,2]{)", Json::array({1, 2})},
      {R"("text")", Json("text")},
      {"12abc", Json(12)},
      {"abc", Json()},
      {"", Json()},
      {R"({"a":)", Json()},
      {"{'a':1}", Json()},
      // Writing a value this deep back would recurse that deep.
      {std::string(100000, '[') + std::string(100000, ']'), Json()},
      // A text the page cut inside a surrogate pair: the lone half reads as U+FFFD.
      {R"({"val":"a\ud83d"})", Json{{"val", "a\uFFFD"}}},
      {R"({"val":"\ude00b\ud83d\ude00"})", Json{{"val", "\uFFFDb\U0001F600"}}},
      {R"({"\ud800":"\u0000x"})", Json{{"\uFFFD", std::string("\0x", 2)}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLenient(c.text), c.value) << c.text;
  // Nesting 200 deep is still read, so the depth limit lies between 200 and 100000.
  EXPECT_TRUE(ReadLenient(std::string(200, '[') + std::string(200, ']')).is_array());
}

TEST(ResultObject, CarriesTheRequestAndTheOperationsMembers) {
  // The answer holds the parsed request under "_data" plus every member the callback sets.
  const std::string answer = ResultObject(R"({"key":"a"})", [](Json& result, const Json& request) {
    result["errcode"] = 0;
    result["content"] = MemberText(request, "key") + "!";
  });
  EXPECT_EQ(Json::parse(answer),
            (Json{{"_data", {{"key", "a"}}}, {"errcode", 0}, {"content", "a!"}}));
}

// A thrown exception turns errcode into 1 and puts its message in errmsg. Members set before the
// throw stay in the answer.
TEST(ResultObject, AFailureKeepsWhatWasSetAndAddsTheMessage) {
  const std::string answer = ResultObject(R"({"key":"a"})", [](Json& result, const Json&) {
    result["errcode"] = 0;
    result["partial"] = true;
    throw std::runtime_error("磁盘已满");
  });
  const Json parsed = Json::parse(answer);
  EXPECT_EQ(parsed["errcode"], 1);
  EXPECT_EQ(parsed["errmsg"], "磁盘已满");
  EXPECT_EQ(parsed["partial"], true);
  EXPECT_EQ(parsed["_data"], (Json{{"key", "a"}}));
}

// An unparsable request leaves "_data" null. MemberText then throws on it, so errcode is 1 and
// "content" is never set.
TEST(ResultObject, ARequestThatIsNoObjectFailsAnOperationThatReadsMembers) {
  const std::string answer = ResultObject("not json", [](Json& result, const Json& request) {
    result["content"] = MemberText(request, "key");
    result["errcode"] = 0;
  });
  const Json parsed = Json::parse(answer);
  EXPECT_TRUE(parsed["_data"].is_null());
  EXPECT_EQ(parsed["errcode"], 1);
  EXPECT_FALSE(parsed.contains("content"));
}

// MemberText writes non-strings as JSON text and gives "" for missing or null members. MemberInt
// accepts 3.0 and "-7", gives 0 when missing, and throws on 2.5, on non-numeric text, on objects
// and on booleans. MemberBool takes "TRUE" and non-zero numbers as true, and throws on other text.
TEST(RequestMembers, ReadMissingAsEmptyAndRefuseWhatTheyCannotHold) {
  const Json request = Json::parse(
      R"({"s":"text","n":12,"f":3.0,"h":2.5,"ns":"-7","t":"TRUE","b":false,"zero":0,"o":{"x":1},"nul":null})");
  EXPECT_EQ(MemberText(request, "s"), "text");
  EXPECT_EQ(MemberText(request, "n"), "12");
  EXPECT_EQ(MemberText(request, "o"), R"({"x":1})");
  EXPECT_EQ(MemberText(request, "missing"), "");
  EXPECT_EQ(MemberText(request, "nul"), "");

  EXPECT_EQ(MemberInt(request, "n"), 12);
  EXPECT_EQ(MemberInt(request, "f"), 3);
  EXPECT_EQ(MemberInt(request, "ns"), -7);
  EXPECT_EQ(MemberInt(request, "missing"), 0);
  for (const char* key : {"h", "s", "o", "b"})
    EXPECT_THROW(MemberInt(request, key), std::exception) << key;

  EXPECT_TRUE(MemberBool(request, "t"));
  EXPECT_TRUE(MemberBool(request, "n"));
  EXPECT_FALSE(MemberBool(request, "zero"));
  EXPECT_FALSE(MemberBool(request, "b"));
  EXPECT_FALSE(MemberBool(request, "missing"));
  EXPECT_THROW(MemberBool(request, "s"), std::exception);

  // Reading a member from a value that is not an object throws, whether the value is text or null.
  EXPECT_THROW(MemberText(Json("text"), "s"), std::exception);
  EXPECT_THROW(MemberText(Json(), "s"), std::exception);
}

}  // namespace
}  // namespace wd::bridge
