// The page bridge in the real wendrel: a page of the service's origin on 127.0.0.1:3000 calls
// "jvapi" and reports what it got (tests/fixtures/bridge_pages).
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/app_sandbox.h"
#include "tests/support/page_bridge_names.h"
#include "tests/support/page_server.h"

namespace wd::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The first WebKit start under Xvfb can take a while, and the page waits a second on purpose.
constexpr auto kRunLimit = 45s;
constexpr auto kFrameLimit = 30s;

TEST(BridgeAppTest, ThePageCallsTheBridgeAndGetsItsAnswers) {
  PageServer server(WD_BRIDGE_PAGES_DIR);
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");
  AppProcess& app = sandbox.Start({}, {"G_MESSAGES_DEBUG=wendrel"});
  ASSERT_TRUE(app.Started()) << app.Error();

  const auto run = server.WaitForReport("bridge", kRunLimit);
  ASSERT_TRUE(run.has_value()) << "no report from the page; the program wrote:\n" << app.Log();
  EXPECT_EQ(run->at("functions"), std::size(kExpectedPageFunctions));
  std::vector<std::string> names;
  for (const ExpectedPageFunction& function : kExpectedPageFunctions)
    names.emplace_back(function.name);
  EXPECT_EQ(run->at("names"), Json(names));

  // A request returns "" at once; its answer, not an object, arrives as a string.
  EXPECT_EQ(run->at("md5Return"), "");
  EXPECT_EQ(run->at("md5"), "900150983CD24FB0D6963F7D28E17F72");

  // Local functions run in the web process, with the program folder of this copy.
  const Json typeAddress = Json::parse(run->at("typeAddress").get<std::string>());
  EXPECT_EQ(typeAddress.at("path"), (sandbox.ProgramDir() / "res/local/files").string());
  const Json localSync = Json::parse(run->at("localSync").get<std::string>());
  EXPECT_EQ(localSync.at("errcode"), 0);
  EXPECT_EQ(localSync.at("content"), false);

  // Wrong argument counts and kinds give no value and send nothing; a never-answered request
  // gets no callback.
  EXPECT_EQ(run->at("wrong"), Json(std::vector<std::string>(6, "undefined")));
  EXPECT_EQ(run->at("neverAnswered"), "");
  EXPECT_EQ(run->at("answerAfterRefused"), "632A2406BBCBCD553EEC45AC14B40A0A");  // MD5 of "after"

  // An object answer arrives as an object; its texts are the page's texts again.
  const Json& object = run->at("objectAnswer");
  ASSERT_TRUE(object.is_object()) << object.dump();
  EXPECT_EQ(object.at("errcode"), 0);
  EXPECT_EQ(object.at("content"), false);
  EXPECT_EQ(object.at("_data").at("localfile"), "/不存在/文件 \"引号\" \\ \u2028");

  // A frame's call is answered in the main frame.
  EXPECT_EQ(run->at("frameAnswer"), "DCF3E36EE8115282AAD46485CAB6A4BE");
  EXPECT_EQ(run->at("answers"), 4);

  // "jvapi" exists only in frames of the service's origin.
  std::vector<Json> frames;
  for (int i = 0; i < 2; ++i) {
    auto frame = server.WaitForReport("frame", kFrameLimit);
    ASSERT_TRUE(frame.has_value()) << "frame report " << i << " missing";
    frames.push_back(*frame);
  }
  for (const Json& frame : frames) {
    const bool service = frame.at("origin") == server.Origin();
    EXPECT_EQ(frame.at("hasBridge"), service) << frame.dump();
  }
  EXPECT_NE(frames[0].at("origin"), frames[1].at("origin"));
}

}  // namespace
}  // namespace wd::test
