// The callback scripts run in a real JavaScriptCore context: what the page's callback receives
// must equal the answer.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "bridge/common/answer_text.h"
#include "platform/base/glib_ptr.h"

namespace wd::bridge {
namespace {

// Each test gets a fresh JavaScriptCore context holding a stub $jvapi.currCallBack, which stores
// its argument in `received` and counts its calls, so what a callback script delivered can be read
// back with Text.
class CallbackScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.reset(jsc_context_new());
    Evaluate(
        "var received; var calls = 0;"
        "var $jvapi = { currCallBack: function (value) { received = value; calls++; } };");
  }

  // Any exception's message goes to lastError_, which is empty when there is none, and the
  // exception is then cleared, so a failing script does not carry over and lastError_ always
  // describes the last script alone.
  base::GObjectPtr<JSCValue> Evaluate(const std::string& script) {
    base::GObjectPtr<JSCValue> value(
        jsc_context_evaluate(context_.get(), script.c_str(), static_cast<gssize>(script.size())));
    JSCException* exception = jsc_context_get_exception(context_.get());
    lastError_ = exception != nullptr ? jsc_exception_get_message(exception) : "";
    jsc_context_clear_exception(context_.get());
    return value;
  }

  // Text uses JavaScript's own string conversion, so "typeof received" yields names such as
  // "string" or "object".
  std::string Text(const std::string& expression) {
    base::GCharPtr text(jsc_value_to_string(Evaluate(expression).get()));
    return text.get();
  }

  base::GObjectPtr<JSCContext> context_;
  std::string lastError_;
};

TEST_F(CallbackScriptTest, PlainAnswersArriveAsTheSameString) {
  // Quotes, backslashes, line breaks, control bytes, U+2028 and U+2029, non-ASCII text, closing
  // script tags and call-breaking fragments must all arrive byte for byte as one string.
  const std::string answers[] = {
      "",
      "900150983cd24fb0d6963f7d28e17f72",
      "it's",
      "back\\slash and 'both' \"kinds\"",
      "two\nlines\r\nand\ttab",
      "controls \x01\x02\x1f end",
      "separators \xE2\x80\xA8 and \xE2\x80\xA9",
      "中文 and emoji \xF0\x9F\x98\x80",
      "</script><script>alert(1)</script>",
      "{ not an object",
      R"({"a":1}); received = 'injected'; ({)",
      "${template} `back` ticks",
  };
  for (const std::string& answer : answers) {
    // Resetting received first means a script that never reaches the callback cannot pass on the
    // previous answer.
    Evaluate("received = undefined;");
    Evaluate(CallbackScript(answer));
    ASSERT_EQ(lastError_, "") << answer;
    EXPECT_EQ(Text("typeof received"), "string") << answer;
    EXPECT_EQ(Text("received"), answer);
  }
}

TEST_F(CallbackScriptTest, AnObjectAnswerArrivesAsAnObject) {
  const Json answer{{"_data", {{"key", "a"}}}, {"errcode", 0}, {"errmsg", "中文 \"quoted\" \\ /"}};
  const std::string text = AnswerText(answer);
  const std::string script = CallbackScript(text);
  // One string literal, parsed on the page's side.
  EXPECT_EQ(script, "$jvapi.currCallBack(JSON.parse(" + JsStringLiteral(text) + "));");
  Evaluate(script);
  ASSERT_EQ(lastError_, "");
  EXPECT_EQ(Text("typeof received"), "object");
  // Comparing parsed JSON rather than text leaves out member order and escaping choices of
  // JSON.stringify.
  EXPECT_EQ(Json::parse(Text("JSON.stringify(received)")), answer);
}

// Texts of an object answer come from the page, files and peers: none of them runs.
TEST_F(CallbackScriptTest, AHostileObjectAnswerArrivesAsDataAndNothingRuns) {
  Evaluate("var ran = 0;");
  const std::string hostile[] = {
      "'); ran = 1; ('",   "\"}); ran = 2; ({\"",      "</script><script>ran = 3</script>",
      "\\'); ran = 4; //", "line\u2028ran = 5;\u2029", "${ran = 6}",
  };
  for (const std::string& member : hostile) {
    const Json answer{{"errcode", 0}, {"content", member}, {member, member}};
    // Each hostile member is tried both in AnswerText's form and in the library's own dump, and
    // ran must still be 0 at the end, so no fragment ran as code in either form.
    for (const std::string& text : {AnswerText(answer), answer.dump()}) {
      Evaluate("received = undefined;");
      Evaluate(CallbackScript(text));
      ASSERT_EQ(lastError_, "") << text;
      EXPECT_EQ(Text("typeof received"), "object") << text;
      EXPECT_EQ(Json::parse(Text("JSON.stringify(received)")), answer) << text;
    }
  }
  EXPECT_EQ(Text("String(ran)"), "0");
  // A member named __proto__ is data, not the object's prototype.
  Evaluate(CallbackScript(R"({"__proto__":{"polluted":1}})"));
  EXPECT_EQ(Text("String(received.polluted)"), "undefined");
  EXPECT_EQ(Text("Object.keys(received).join()"), "__proto__");
}

TEST_F(CallbackScriptTest, EmptyAnswerIsTwoSingleQuotes) {
  EXPECT_EQ(CallbackScript(""), "$jvapi.currCallBack('');");
}

TEST_F(CallbackScriptTest, APageWithoutTheCallbackFailsInsideThePageOnly) {
  // Removing $jvapi makes the script throw, yet the context stays usable afterwards: a later
  // script still sets calls.
  Evaluate("$jvapi = undefined;");
  Evaluate(CallbackScript("abc"));
  EXPECT_NE(lastError_, "");
  Evaluate("calls = 5;");
  EXPECT_EQ(Text("calls"), "5");
}

}  // namespace
}  // namespace wd::bridge
