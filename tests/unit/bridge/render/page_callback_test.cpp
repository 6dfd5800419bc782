// The page's callback runs in a real JavaScriptCore context: what the page's callback receives
// must equal the answer.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/render/page_callback.h"

namespace wd::bridge {
namespace {

using namespace std::string_literals;

struct ReleaseContext {
  void operator()(JSGlobalContextRef context) const { JSGlobalContextRelease(context); }
};
using ContextPtr = std::unique_ptr<OpaqueJSContext, ReleaseContext>;

// The UTF-8 text of a string of the engine.
std::string Utf8(JSStringRef string) {
  std::string text(JSStringGetMaximumUTF8CStringSize(string), '\0');
  text.resize(JSStringGetUTF8CString(string, text.data(), text.size()) - 1);
  return text;
}

class PageCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.reset(JSGlobalContextCreate(nullptr));
    Evaluate(
        "var received; var calls = 0;"
        "var $jvapi = { currCallBack: function (value) { received = value; calls++; } };");
  }

  JSValueRef Evaluate(const std::string& script) {
    JSStringRef text = JSStringCreateWithUTF8CString(script.c_str());
    JSValueRef exception = nullptr;
    const JSValueRef value =
        JSEvaluateScript(context_.get(), text, nullptr, nullptr, 1, &exception);
    JSStringRelease(text);
    lastError_.clear();
    if (exception != nullptr) {
      JSStringRef message = JSValueToStringCopy(context_.get(), exception, nullptr);
      lastError_ = Utf8(message);
      JSStringRelease(message);
    }
    return value;
  }

  std::string Text(const std::string& expression) {
    const JSValueRef value = Evaluate(expression);
    if (value == nullptr) return "";
    JSStringRef string = JSValueToStringCopy(context_.get(), value, nullptr);
    std::string text = Utf8(string);
    JSStringRelease(string);
    return text;
  }

  // The page's value of `received`, read as JSON text on the page's side (NUL characters and
  // lone surrogates become escapes there).
  Json Received() { return Json::parse(Text("JSON.stringify(received)")); }

  void Answer(const std::string& answer) {
    Evaluate("received = undefined;");
    ASSERT_TRUE(PageCallback(context_.get()).Call(answer)) << answer;
  }

  ContextPtr context_;
  std::string lastError_;
};

TEST_F(PageCallbackTest, PlainAnswersArriveAsTheSameString) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string answer;
    std::string arrives;  // as UTF-8
  };
  const Case cases[] = {
      {"", ""},
      {"900150983cd24fb0d6963f7d28e17f72", "900150983cd24fb0d6963f7d28e17f72"},
      {"it's", "it's"},
      {"back\\slash and 'both' \"kinds\"", "back\\slash and 'both' \"kinds\""},
      {"two\nlines\r\nand\ttab", "two\nlines\r\nand\ttab"},
      {"controls \x01\x02\x1f end", "controls \x01\x02\x1f end"},
      {"nul \0 inside and at the end \0"s, "nul \0 inside and at the end \0"s},
      {"separators \xE2\x80\xA8 and \xE2\x80\xA9", "separators \xE2\x80\xA8 and \xE2\x80\xA9"},
      {"中文 and emoji \xF0\x9F\x98\x80", "中文 and emoji \xF0\x9F\x98\x80"},
      {"escapes as text \\u2028 \\x41 \\0", "escapes as text \\u2028 \\x41 \\0"},
      {"bad \xFF byte, cut \xE4\xB8", "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      // Each byte of a form UTF-8 does not allow: overlong, a surrogate, past U+10FFFF.
      {"overlong \xC0\xAF surrogate \xED\xA0\x80 past \xF4\x90\x80\x80 12345678\x80",
       "overlong " + fffd + fffd + " surrogate " + fffd + fffd + fffd + " past " + fffd + fffd +
           fffd + fffd + " 12345678" + fffd},
      {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
      {"{ not an object", "{ not an object"},
      {R"({"a":1}); received = 'injected'; ({)", R"({"a":1}); received = 'injected'; ({)"},
      {"${template} `back` ticks", "${template} `back` ticks"},
      {"[1,2]", "[1,2]"},
  };
  for (const Case& c : cases) {
    Answer(c.answer);
    EXPECT_EQ(Text("typeof received"), "string") << c.answer;
    EXPECT_EQ(Received(), Json(c.arrives)) << c.answer;
  }
  EXPECT_EQ(Text("String(calls)"), std::to_string(std::size(cases)));
}

// Characters of one to four bytes at every place around the runs of ASCII that are read eight
// bytes at a time, in plain and object answers.
TEST_F(PageCallbackTest, CharactersOfEveryLengthArriveWholeAtEveryPlace) {
  const std::string characters[] = {"\x01", "\xC3\xA9", "\xE8\xA1\x8C", "\xF0\x9F\x98\x80", "\0"s};
  for (const std::string& character : characters) {
    for (size_t before = 0; before <= 17; ++before) {
      const std::string text =
          std::string(before, 'a') + character + std::string(17 - before, 'b') + character;
      Answer(text);
      EXPECT_EQ(Received(), Json(text)) << before;
      const Json object{{"t", text}};
      Answer(AnswerText(object));
      EXPECT_EQ(Received(), object) << before;
    }
  }
}

TEST_F(PageCallbackTest, AnObjectAnswerArrivesAsAnObject) {
  const Json answer{{"_data", {{"key", "a"}}},
                    {"errcode", 0},
                    {"errmsg", "中文 \"quoted\" \\ / \xE2\x80\xA8 \xF0\x9F\x98\x80 \0 end"s}};
  // The answer writer's form (UTF-8 as it is), its ASCII form and the library's.
  for (const std::string& text : {AnswerText(answer), AsciiAnswerText(answer), answer.dump()}) {
    Answer(text);
    EXPECT_EQ(Text("typeof received"), "object") << text;
    EXPECT_EQ(Received(), answer) << text;
  }

  // Bytes that are no UTF-8 become U+FFFD; the object still arrives.
  Answer("{\"a\":\"bad \xFF byte, cut \xE4\xB8\"}");
  EXPECT_EQ(Text("typeof received"), "object");
  EXPECT_EQ(Received(), (Json{{"a", "bad \uFFFD byte, cut \uFFFD\uFFFD"}}));
}

// A large answer (megabytes of rows) arrives whole, row for row.
TEST_F(PageCallbackTest, ALargeObjectAnswerArrivesWhole) {
  constexpr int kRows = 200000;
  std::string answer = R"({"content":[)";
  for (int i = 1; i <= kRows; ++i) {
    if (i > 1) answer += ',';
    answer += R"({"i":")" + std::to_string(i) + R"(","name":"行 )" + std::to_string(i) + R"("})";
  }
  answer += R"(],"errcode":0})";
  Answer(answer);
  EXPECT_EQ(Text("String(received.content.length)"), std::to_string(kRows));
  EXPECT_EQ(Text("String(received.content.filter((r, k) => r.i !== String(k + 1) || "
                 "r.name !== '行 ' + (k + 1)).length)"),
            "0");
  EXPECT_EQ(Text("received.content[199999].name"), "行 200000");
}

// Texts of an object answer come from the page, files and peers: none of them runs.
TEST_F(PageCallbackTest, AHostileObjectAnswerArrivesAsDataAndNothingRuns) {
  Evaluate("var ran = 0;");
  const std::string hostile[] = {
      "'); ran = 1; ('",   "\"}); ran = 2; ({\"",      "</script><script>ran = 3</script>",
      "\\'); ran = 4; //", "line\u2028ran = 5;\u2029", "${ran = 6}",
  };
  for (const std::string& member : hostile) {
    const Json answer{{"errcode", 0}, {"content", member}, {member, member}};
    for (const std::string& text : {AnswerText(answer), answer.dump()}) {
      Answer(text);
      EXPECT_EQ(Text("typeof received"), "object") << text;
      EXPECT_EQ(Received(), answer) << text;
    }
  }
  EXPECT_EQ(Text("String(ran)"), "0");
  // A member named __proto__ is data, not the object's prototype.
  Answer(R"({"__proto__":{"polluted":1}})");
  EXPECT_EQ(Text("String(received.polluted)"), "undefined");
  EXPECT_EQ(Text("Object.keys(received).join()"), "__proto__");
}

// The function is made once per window object: the page's callback is looked up at each call,
// wherever the page keeps "$jvapi".
TEST_F(PageCallbackTest, EachAnswerGoesToThePagesCurrentCallback) {
  const PageCallback callback(context_.get());
  ASSERT_TRUE(callback.Call("first"));
  EXPECT_EQ(Text("received"), "first");
  Evaluate("var second; $jvapi.currCallBack = function (value) { second = value; };");
  ASSERT_TRUE(callback.Call("second"));
  EXPECT_EQ(Text("second"), "second");
  EXPECT_EQ(Text("received"), "first");

  // A page that declares "$jvapi" as a lexical binding of its scripts.
  context_.reset(JSGlobalContextCreate(nullptr));
  Evaluate("var got; let $jvapi = { currCallBack: v => { got = v; } };");
  ASSERT_EQ(lastError_, "");
  ASSERT_TRUE(PageCallback(context_.get()).Call("lexical"));
  EXPECT_EQ(Text("got"), "lexical");
}

TEST_F(PageCallbackTest, APageWithoutTheCallbackFailsInsideThePageOnly) {
  const PageCallback callback(context_.get());
  for (const char* page : {"$jvapi = undefined;", "$jvapi = {};",
                           "$jvapi = { currCallBack: () => { throw new Error('page'); } };"}) {
    Evaluate(page);
    EXPECT_TRUE(callback.Call("abc")) << page;
    Evaluate("calls = 5;");
    EXPECT_EQ(lastError_, "") << page;
    EXPECT_EQ(Text("calls"), "5") << page;
  }
}

}  // namespace
}  // namespace wd::bridge
