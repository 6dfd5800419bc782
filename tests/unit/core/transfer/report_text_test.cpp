// The report texts: the writer's escaping, the lenient reading of requests and replies, and
// the progress figures.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/transfer/report_text.h"

namespace wd::core {
namespace {

TEST(ReportTextTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
  struct Case {
    std::string value;
    std::string json;
  } const cases[] = {
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"C:\\dir\\f.txt", R"("C:\\dir\\f.txt")"},
      {"/path/", R"("/path/")"},  // the solidus stays
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x7f", "\"\x7f\""},
      {"中文 ü 😀", "\"中文 ü 😀\""},  // non-ASCII raw, no \u escapes
      {"</script>", R"("</script>")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportJsonText(ReportObject(c.value)), c.json) << c.json;
    // Member names follow the same rules.
    ReportObject object = ReportObject::object();
    object[c.value] = 1;
    EXPECT_EQ(ReportJsonText(object), "{" + c.json + ":1}") << c.json;
  }
}

TEST(ReportTextTest, WritesCompactObjects) {
  ReportObject report = ParseRequest(R"( { "z" : [1, 2.5, true, null, {"k": "v"}], "a": -7 } )");
  report["errcode"] = 0;
  report["stat"] = 1;
  report["z"] = "replaced";
  // The order of the members means nothing to a reader: each once, with its value.
  const std::string text = ReportJsonText(report);
  const std::string expected = R"({"z":"replaced","a":-7,"errcode":0,"stat":1})";
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(expected)) << text;
  EXPECT_EQ(text.size(), expected.size()) << text;
  EXPECT_EQ(ReportJsonText(ParseRequest(R"({"n":[1,2.5,1e300,-0.125,true,false,null,{}]})")),
            R"({"n":[1,2.5,1e+300,-0.125,true,false,null,{}]})");
}

TEST(ReportTextTest, RequestThatIsNoObjectGivesAnEmptyObject) {
  for (const char* text :
       {"", "[1,2]", "\"text\"", "42", "{\"a\":", "not json", "{\"a\":1} trailing"}) {
    const ReportObject r = ParseRequest(text);
    EXPECT_TRUE(r.is_object() && r.empty()) << text;
  }
  // Far too deep nesting is refused rather than followed.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_TRUE(ParseRequest(deep).empty());
  // A bad byte does not cost the other keys.
  EXPECT_EQ(ParseRequest("{\"a\":\"x\xff\",\"b\":2}")["b"], 2);
}

TEST(ReportTextTest, ReadsTheReplyLeniently) {
  struct Case {
    std::string reply;
    std::string aret;  // the value as the report writes it
  } const cases[] = {
      {R"({"code":0,"url":"http://x/y"})", R"({"code":0,"url":"http://x/y"})"},
      {"[1,\"a\"]", "[1,\"a\"]"},
      {"\"quoted\"", "\"quoted\""},
      {"42", "42"},
      {"true", "true"},
      {"ok", "\"ok\""},
      {"  upload done\r\n", "\"upload done\""},
      {"成功", "\"成功\""},
      {"_id=5", "\"_id=5\""},
      {"", "null"},
      {" \r\n", "null"},
      {"{\"broken\":", "null"},
      {"<html>", "null"},
      {"12abc", "null"},
      {"\"unterminated", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportJsonText(ParseReply(c.reply)), c.aret) << c.reply;
}

TEST(ReportTextTest, ProgressFigures) {
  struct Case {
    int64_t count, max;
    uint32_t ms;
    const char *percent, *speed, *remain;
  } const cases[] = {
      {512, 1024, 1000, "50.00%", "512 byte/s", "00:00:01"},
      {1048576, 4194304, 1000, "25.00%", "1.00 Mb/s", "00:00:03"},
      {1, 3, 1000, "33.33%", "1 byte/s", "00:00:02"},
      {2, 3, 1000, "66.67%", "2 byte/s", "00:00:00"},  // 0.5 s: halves go to even
      {1, 8, 1000, "12.50%", "1 byte/s", "00:00:07"},
      {2, 5, 1000, "40.00%", "2 byte/s", "00:00:02"},         // 1.5 s: halves go to even
      {1, 800, 1000, "0.13%", "1 byte/s", "00:13:19"},        // 0.125 % rounds up
      {1000, 1000, 1, "100.00%", "976.56 Kb/s", "00:00:00"},  // t = 1 ms
      {1000, 1000, 0, "100.00%", "976.56 Kb/s", "00:00:00"},  // t below 1 ms counts as 1
      {3, 10, 2, "30.00%", "1.46 Kb/s", "00:00:00"},          // speed 1500 byte/s
      {1, 2, 2000, "50.00%", "0 byte/s", "00:00:02"},         // 0.5 byte/s rounds to 0 byte/s
      {3, 4, 2000, "75.00%", "2 byte/s", "00:00:01"},         // 1.5 byte/s rounds to 2 byte/s
      {0, 1000, 500, "0.00%", "0 byte/s", "00:00:00"},        // nothing moved: speed 0
      {5000, 0, 1000, "0.00%", "4.88 Kb/s", "00:00:00"},      // no length announced
      {0, 0, 0, "0.00%", "0 byte/s", "00:00:00"},
      {3600000, 7200000, 1000000, "50.00%", "3.52 Kb/s", "00:16:40"},
      {1, 1073741824, 1000, "0.00%", "1 byte/s", "298261:37:03"},
  };
  for (const auto& c : cases) {
    const ProgressFigures f = MakeProgressFigures(c.count, c.max, c.ms);
    EXPECT_EQ(f.percent, c.percent) << c.count << "/" << c.max;
    EXPECT_EQ(f.speed, c.speed) << c.count << "/" << c.max;
    EXPECT_EQ(f.remain, c.remain) << c.count << "/" << c.max;
  }
  const ProgressFigures f = MakeProgressFigures(1536, 1048576, 10);
  EXPECT_EQ(f.currsize, "1.50 Kb");
  EXPECT_EQ(f.filesize, "1.00 Mb");
}

}  // namespace
}  // namespace wd::core
