// The one-pass reader of requests against the lenient reader: where it reads a text, the
// members and the answer text are those the lenient reader and ResultObject give.
#include <nlohmann/json.hpp>

#include "bridge/common/flat_request.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/common/answer_text.h"

namespace wd::bridge {
namespace {

using Type = FlatRequest::Type;

// What ResultObject answers for `text` when the body throws `failure` (none: it succeeds).
std::string TreeAnswer(const std::string& text, const char* failure) {
  // On success the body only sets errcode to 0; on failure it throws before touching result, so
  // the answer comes from ResultObject's own failure handling.
  return ResultObject(text, [failure](Json& result, const Json&) {
    if (failure != nullptr) throw std::runtime_error(failure);
    result["errcode"] = 0;
  });
}

std::string FlatAnswer(const FlatRequest& request, const char* failure) {
  // This body takes no arguments and only throws or returns, so any difference from TreeAnswer
  // lies in how the two ResultObject overloads build the answer.
  return ResultObject(request, [failure] {
    if (failure != nullptr) throw std::runtime_error(failure);
  });
}

// Where `request` read `text`, it agrees with the lenient reader and ResultObject.
void ExpectSameAsTheTree(const FlatRequest& request, const std::string& text) {
  const Json tree = ReadLenient(text);
  ASSERT_TRUE(tree.is_object()) << text;
  ASSERT_EQ(tree.size(), request.Members().size()) << text;
  // The walk pairs the i-th flat member with the i-th member the tree iterates, so the flat
  // reader's member order must equal the tree's iteration order; the size check above keeps the
  // iterator from passing the end.
  auto member = tree.begin();
  for (const FlatRequest::Member& flat : request.Members()) {
    EXPECT_EQ(flat.name, member.key()) << text;
    switch (flat.type) {
      case Type::kString:
        EXPECT_TRUE(member->is_string()) << text;
        break;
      case Type::kNull:
        EXPECT_TRUE(member->is_null()) << text;
        break;
      case Type::kLiteral:
        EXPECT_TRUE(member->is_number_integer() || member->is_boolean()) << text;
        break;
    }
    // A null member's stored value is "null" (case f below), but it is compared as empty text,
    // which is the text MemberText gives for it.
    EXPECT_EQ(flat.type == Type::kNull ? "" : flat.value, MemberText(tree, member.key().c_str()))
        << text;
    ++member;
  }
  // Both a success and a failure are compared, and the failure's message holds Chinese text, a
  // quote and the invalid byte \xFF, so both answers must carry the message in the same form.
  for (const char* failure : {static_cast<const char*>(nullptr), "失败 \"x\" \xFF"})
    EXPECT_EQ(FlatAnswer(request, failure), TreeAnswer(text, failure)) << text;
}

TEST(FlatRequest, ReadsObjectsOfPlainMembersAsTheLenientReaderDoes) {
  struct Member {
    std::string name;
    std::string value;
    Type type;
    bool verbatim;
  };
  struct Case {
    std::string text;
    std::vector<Member> members;
  };
  // The max and min members are the unsigned and signed 64-bit bounds, read as literals; one past
  // either bound is among the texts the next test leaves to the lenient reader.
  const Case cases[] = {
      {"{}", {}},
      {" \t\r\n{ } \n", {}},
      {R"({"a":"x","b":12,"c":-7,"d":true,"e":false,"f":null,"g":""})",
       {{"a", "x", Type::kString, true},
        {"b", "12", Type::kLiteral, true},
        {"c", "-7", Type::kLiteral, true},
        {"d", "true", Type::kLiteral, true},
        {"e", "false", Type::kLiteral, true},
        {"f", "null", Type::kNull, true},
        {"g", "", Type::kString, true}}},
      {R"({ "a" : "x" ,"b":1 })",
       {{"a", "x", Type::kString, false}, {"b", "1", Type::kLiteral, true}}},
      {R"({"max":18446744073709551615,"min":-9223372036854775808,"zero":0})",
       {{"max", "18446744073709551615", Type::kLiteral, true},
        {"min", "-9223372036854775808", Type::kLiteral, true},
        {"zero", "0", Type::kLiteral, true}}},
      {"{\"msg\":\"你好 😀\",\"p\":\"a/b\"}",
       {{"msg", "你好 😀", Type::kString, false}, {"p", "a/b", Type::kString, false}}},
      {R"({"e":"\"\\\/\b\f\n\r\t\u0041\u00e9\u4F60\ud83d\ude00\u0000"})",
       {{"e", std::string("\"\\/\b\f\n\r\tA\u00e9\u4f60\U0001F600") + std::string(1, '\0'),
         Type::kString, false}}},
      {R"({"\u006eame":"v","na\/me":1})",
       {{"name", "v", Type::kString, false}, {"na/me", "1", Type::kLiteral, false}}},
  };
  for (const Case& c : cases) {
    FlatRequest request;
    ASSERT_TRUE(request.Read(c.text)) << c.text;
    ASSERT_EQ(request.Members().size(), c.members.size()) << c.text;
    for (size_t i = 0; i < c.members.size(); ++i) {
      const FlatRequest::Member& member = request.Members()[i];
      EXPECT_EQ(member.name, c.members[i].name) << c.text;
      EXPECT_EQ(member.value, c.members[i].value) << c.text;
      EXPECT_EQ(member.type, c.members[i].type) << c.text;
      EXPECT_EQ(member.verbatim, c.members[i].verbatim) << c.text << " " << member.name;
    }
    ExpectSameAsTheTree(request, c.text);
  }
}

// Read returns false for everything other than one object with unique names, integer, boolean,
// null or string values, well-formed UTF-8 and complete escapes; lone surrogates are declined too,
// so they reach the lenient reader, which mends them.
TEST(FlatRequest, LeavesEveryOtherTextToTheLenientReader) {
  const std::string texts[] = {
      "",
      "   ",
      "[]",
      R"("text")",
      "12",
      "null",
      "\xEF\xBB\xBF{}",  // a byte order mark
      R"({"a":1} )"
      "trailing",  // text after the object
      R"({"a":1}{"b":2})",
      R"({"a":1,"a":2})",  // a repeated name
      R"({"a":1,"b":2,"a":3})",
      R"({"a":{"b":1}})",  // objects and arrays
      R"({"a":[1]})",
      R"({"a":1.5})",  // numbers the library reads as floats
      R"({"a":1e2})",
      R"({"a":1E2})",
      R"({"a":-0})",
      R"({"a":18446744073709551616})",
      R"({"a":-9223372036854775809})",
      R"({"a":01})",  // not JSON
      R"({"a":-})",
      R"({"a":+1})",
      R"({"a":tru})",
      R"({"a":nul})",
      R"({"a":True})",
      R"({"a":1,})",
      R"({"a":1 "b":2})",
      R"({"a" 1})",
      R"({a:1})",
      R"({'a':1})",
      R"({"a":"b)",
      R"({"a":1)",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\x7F\xFF\"}",
      "{\"a\":\"\xC0\xAF\"}",
      "{\"a\":\"\xED\xA0\x80\"}",
      "{\"a\":\"\xF4\x90\x80\x80\"}",
      "{\"a\":\"\xE4\xBD\"}",
      R"({"a":"\x"})",
      R"({"a":"\u12"})",
      R"({"a":"\u12G4"})",
      R"({"a":"\ud83d"})",  // lone surrogates: the lenient reader mends them
      R"({"a":"\ude00"})",
      R"({"a":"\ud83d\u0041"})",
      R"({"\ud83d":1})",
  };
  for (const std::string& text : texts) {
    FlatRequest request;
    EXPECT_FALSE(request.Read(text)) << text;
  }
}

TEST(FlatRequest, FindsThePlacesOfTheNamesItIsGiven) {
  constexpr std::string_view kNames[] = {"a", "b", "c"};
  // Given names, a member's place is its name's index in kNames, and a name not given gets kNames'
  // size: for a, x, c, b, y and "" that is 0, 3, 2, 1, 3, 3.
  FlatRequest request(kNames);
  ASSERT_TRUE(request.Read(R"({"a":1,"x":2,"c":3,"b":4,"y":5,"":6})"));
  std::vector<size_t> places;
  for (const FlatRequest::Member& member : request.Members()) places.push_back(member.place);
  EXPECT_EQ(places, (std::vector<size_t>{0, 3, 2, 1, 3, 3}));
  // A repeated name, given or not, leaves the text to the lenient reader.
  for (const char* text : {R"({"a":1,"b":2,"a":3})", R"({"x":1,"a":2,"x":3})"}) {
    EXPECT_FALSE(request.Read(text)) << text;
    // The lenient reader keeps one member per name, so each of these texts reads to two members.
    EXPECT_EQ(ReadLenient(text).size(), 2u) << text;
  }
  // The same object read again, in any order.
  ASSERT_TRUE(request.Read(R"({"c":"3","b":"2","a":"1"})"));
  places.clear();
  for (const FlatRequest::Member& member : request.Members()) places.push_back(member.place);
  EXPECT_EQ(places, (std::vector<size_t>{2, 1, 0}));
}

// Every text one byte away from requests of the usual form reads either as the lenient reader
// reads it or not at all.
TEST(FlatRequest, AgreesWithTheLenientReaderOnTextsNearTheUsualForm) {
  const std::string seeds[] = {
      R"({"msgownerid":"1","sysmsgid":12,"istemp":0,"msg":"hi \"x\" \n\u4f60","path":null,)"
      R"("sender":true,"n":-5})",
      "{\"msg\":\"你好😀/\",\"a\":\"\\ud83d\\ude00\",\"b\":false}",
  };
  // The bytes cover JSON punctuation, whitespace, digits, number signs, the letters of true, false
  // and null, and bytes that start, continue or break UTF-8 sequences.
  const std::string bytes =
      "\"\\/:,{}[] \t\n0123-+.eEtrufalsn\x01\x7F\x80\xBF\xC2\xE4\xED\xF0\xF4\xFF";
  size_t read = 0;
  size_t mutants = 0;
  constexpr std::string_view kNames[] = {"msgownerid", "sysmsgid", "msg", "a", "b"};
  // Each mutant goes through a reader without names and one given kNames; both must agree on
  // whether the text reads, and where it does, both must agree with the lenient reader.
  auto check = [&](const std::string& text) {
    ++mutants;
    FlatRequest request;
    FlatRequest named(kNames);
    const bool reads = request.Read(text);
    EXPECT_EQ(named.Read(text), reads) << text;
    if (!reads) return;
    ++read;
    ExpectSameAsTheTree(request, text);
    ExpectSameAsTheTree(named, text);
  };
  for (const std::string& seed : seeds) {
    // Position seed.size() only appends; every other position also gets each byte in place of its
    // own and is deleted once.
    for (size_t at = 0; at <= seed.size(); ++at) {
      for (const char byte : bytes) {
        std::string inserted = seed;
        check(inserted.insert(at, 1, byte));
        if (at == seed.size()) continue;
        std::string replaced = seed;
        replaced[at] = byte;
        check(replaced);
      }
      if (at < seed.size()) check(std::string(seed).erase(at, 1));
    }
  }
  // Many of them are still requests of the usual form.
  EXPECT_GT(read, mutants / 20);
}

}  // namespace
}  // namespace wd::bridge
