// The real wendrel started by the fake ZIZ client (ziz_peer fixture) in a sandbox, against the
// pages of tests/fixtures/ziz_pages on 127.0.0.1:3000: it reports "WDIsOK" as it starts, the
// ZIZ client's actions reach its page, and it ends once the ZIZ client is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_sandbox.h"
#include "tests/support/child_process.h"
#include "tests/support/page_server.h"

namespace wd::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Bounds of a hang, not expectations of speed (kLoadLimit: tests/support/app_sandbox.h).
constexpr auto kStepLimit = 30s;

// Whether the process still runs (a zombie nobody reaped has ended).
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(ZizAppTest, StartedByTheZizClientReportsActsAndEndsWithIt) {
  PageServer server(WD_ZIZ_PAGES_DIR);
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");

  ChildOptions options;
  options.withInput = true;
  options.env = sandbox.Environment({"G_MESSAGES_DEBUG=wendrel"});
  const fs::path clientLog = sandbox.RuntimeDir() / "client.log";
  ChildProcess peer(
      {std::string(WD_FIXTURE_DIR) + "/ziz_peer", "--client-output=" + clientLog.string(),
       sandbox.ExePath().string(), "chkey=k1", "chid=c1", "wdkey=w1", "wdid=9"},
      options);
  const auto log = [&] {
    std::ifstream in(clientLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const auto started = peer.ReadLineStartingWith("started pid=", kLoadLimit);
  ASSERT_TRUE(started);
  const int pid = std::stoi(started->substr(std::string("started pid=").size()));

  // "WDIsOK" while the main window is created, from the program's own process.
  const auto request = peer.ReadLineStartingWith("request ", kLoadLimit);
  ASSERT_TRUE(request) << log();
  EXPECT_EQ(request->rfind("request actionstr=WDIsOK wdid=" + std::to_string(pid) + " ", 0), 0u)
      << *request;
  const auto load = server.WaitForReport("load", kLoadLimit);
  ASSERT_TRUE(load) << log();
  EXPECT_NE(load->at("href").get<std::string>().find("#/login?act=autologin&chkey=k1"),
            std::string::npos);

  ASSERT_TRUE(peer.WriteLine("action toWDPage {\"to\":\"会话\",\"n\":2}"));
  // A name that would make two calls of a page function is refused whole.
  ASSERT_TRUE(peer.WriteLine("action refreshList(2);refreshList 1"));
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(peer.ReadLineStartingWith("sent msg=WM_PLM_MSGDATA", kStepLimit)) << log();
  const auto toPage = server.WaitForReport("PLMToWDPage", kStepLimit);
  ASSERT_TRUE(toPage) << log();
  EXPECT_EQ(toPage->at("args"), Json::parse(R"([{"to":"会话","n":2}])"));
  EXPECT_FALSE(server.WaitForReport("refreshList", 2s)) << "the injected name ran";

  // The ZIZ client goes away: the watch ends the program with it.
  ASSERT_TRUE(peer.WriteLine("exit"));
  ASSERT_EQ(peer.Wait(kStepLimit), 0);
  const auto goneAt = Clock::now();
  while (Running(pid) && Clock::now() - goneAt < kStepLimit) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(Running(pid)) << log();
  EXPECT_LE(Clock::now() - goneAt, 2500ms) << "about one tick of the 1000-ms watch";
}

}  // namespace
}  // namespace wd::test
