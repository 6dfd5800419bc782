// The requests the browser half's dispatcher answers, against the names the service's page
// knows (tests/support), and how it answers: the bound on a request's size, and the heavy
// operations answering from the main loop after their work on another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/browser/jvapi.h"
#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "core/common/common.h"
#include "tests/support/main_loop.h"
#include "tests/support/page_bridge_names.h"
#include "tests/support/temp_dir.h"

namespace wd::bridge {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Answers = std::shared_ptr<std::vector<std::string>>;

Reply RecordingReply(Answers answers) {
  class Target final : public Reply::Target {
   public:
    explicit Target(Answers answers) : answers_(std::move(answers)) {}
    void Send(std::string answer) override { answers_->push_back(std::move(answer)); }

   private:
    Answers answers_;
  };
  return Reply(std::make_unique<Target>(std::move(answers)));
}

// The main window's page, linked while it lives.
class ScriptWindow final : public MainPage {
 public:
  os::Handle WindowHandle() const override { return 7; }
  void RunMainFrameScript(const std::string& script) override { scripts.push_back(script); }
  std::vector<std::string> scripts;

 private:
  const RolesLink link_{{.page = this}};
};

// Every request the page knows has its operation, one of its own. The dispatcher finds a
// request by its name, so only which names it answers, and with what, shows.
TEST(BridgeDispatcher, AnswersEveryRequestOfThePage) {
  const std::span<const Operation> operations = AnsweredRequests();
  std::set<std::string_view> answered;
  for (const Operation& operation : operations) {
    answered.insert(operation.name);
    EXPECT_NE(operation.run == nullptr, operation.start == nullptr) << operation.name;
    for (const Operation& other : operations) {
      if (&other == &operation) continue;
      EXPECT_FALSE(operation.run != nullptr && operation.run == other.run)
          << operation.name << " and " << other.name << " run one function";
      EXPECT_FALSE(operation.start != nullptr && operation.start == other.start)
          << operation.name << " and " << other.name << " start one function";
    }
  }
  EXPECT_EQ(answered.size(), operations.size()) << "a name listed twice";
  EXPECT_EQ(test::OneNameALine(answered), test::OneNameALine(test::ExpectedAnsweredRequests()));
}

class DispatcherTest : public wd::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    core::SetExeDir(dir_.string() + "/");
  }
  void TearDown() override { core::SetExeDir(""); }

  ScriptWindow window_;
};

TEST_F(DispatcherTest, RequestOverTheBoundIsRefusedUnread) {
  // A valid JSON text one byte over the bound, and one at it.
  const std::string over = "\"" + std::string(kMaxRequestBytes - 1, 'a') + "\"";
  ASSERT_EQ(over.size(), kMaxRequestBytes + 1);
  const auto answers = std::make_shared<std::vector<std::string>>();
  EXPECT_TRUE(TJVApi::Dispatch("CommonFunHandle", over, RecordingReply(answers)));
  ASSERT_EQ(answers->size(), 1u) << "answered at once";
  const Json refused = Json::parse(answers->front());
  EXPECT_EQ(refused["errcode"], 1);
  EXPECT_EQ(refused["_data"], nullptr);
  EXPECT_NE(refused["errmsg"].get<std::string>().find("64 MiB"), std::string::npos);
  EXPECT_TRUE(window_.scripts.empty()) << "the operation did not run";

  // At the bound the request is served (MD5 answers the digest of the text at once).
  const std::string at(kMaxRequestBytes, 'a');
  answers->clear();
  EXPECT_TRUE(TJVApi::Dispatch("MD5", at, RecordingReply(answers)));
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_EQ(*answers, std::vector<std::string>{core::Md5HexText(at)});
  answers->clear();
  EXPECT_TRUE(TJVApi::Dispatch("MD5", at + "a", RecordingReply(answers)));
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_EQ(Json::parse(answers->front())["errcode"], 1);
}

// A name is answered only as the row spells it: a near name is not a request, and nothing
// is sent for it.
TEST_F(DispatcherTest, NamesAreComparedExactly) {
  const auto answers = std::make_shared<std::vector<std::string>>();
  for (const char* near : {"md5", "MD5 ", " MD5", "", "GetTypeaddress", "runPLMClient", "zzz"}) {
    EXPECT_FALSE(TJVApi::Dispatch(near, "abc", RecordingReply(answers))) << near;
  }
  EXPECT_TRUE(answers->empty());
  EXPECT_TRUE(TJVApi::Dispatch("MD5", "abc", RecordingReply(answers)));
  EXPECT_EQ(*answers, std::vector<std::string>{core::Md5HexText("abc")});
}

// The work of these operations grows with their content: the dispatcher returns before it is
// done, and the answer comes from the main loop.
TEST_F(DispatcherTest, HeavyOperationsAnswerFromTheMainLoop) {
  const std::string file = dir_.string() + "/data.bin";
  std::ofstream(file, std::ios::binary) << std::string(3 << 20, 'x');
  struct Case {
    const char* name;
    Json request;
    const char* key;  // holds what the answer carries
  };
  const Case cases[] = {
      {"getFilesData", {{"filePath", file}}, "data"},
      {"saveBase64ToFile", {{"filename", "s.txt"}, {"base64", "aGVsbG8="}}, "file"},
      {"CommonFunHandle", {{"k", std::string(1 << 20, 'v')}}, "retData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.scripts.clear();
    const auto answers = std::make_shared<std::vector<std::string>>();
    EXPECT_TRUE(TJVApi::Dispatch(c.name, AnswerText(c.request), RecordingReply(answers)));
    EXPECT_TRUE(answers->empty()) << "answered inside the dispatcher's call";
    EXPECT_TRUE(window_.scripts.empty());
    ASSERT_TRUE(test::RunUntil([&] { return !answers->empty(); }, 60s));
    ASSERT_EQ(answers->size(), 1u);
    const Json answer = Json::parse(answers->front());
    EXPECT_EQ(answer["errcode"], 0) << answers->front().substr(0, 300);
    EXPECT_TRUE(answer.contains(c.key));
    if (std::string_view(c.name) == "CommonFunHandle") {
      EXPECT_EQ(window_.scripts,
                std::vector<std::string>{"commonFunHandle(" + answers->front() + ");"});
    }
  }
}

}  // namespace
}  // namespace wd::bridge
