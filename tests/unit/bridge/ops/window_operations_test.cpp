// The page's main-window operations against a main window that records what it is asked:
// the answers' shapes, the calls made, failures of guarded and unguarded operations.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "bridge/ops/windows.h"
#include "platform/base/errors.h"
#include "tests/support/main_loop.h"

namespace wd::bridge {
namespace {

// Records each call as one line; `fail` makes every call throw.
class RecordingMainWindow final : public MainPage,
                                  public MainBrowser,
                                  public MainWindow,
                                  public ZizExchange,
                                  public VersionInfo {
 public:
  os::Handle WindowHandle() const override { return 7; }
  // Main-frame scripts are recorded as "script ..." and named-frame scripts as "frame [name] ...",
  // so a test can see where each script went.
  void RunMainFrameScript(const std::string& script) override { Call("script " + script); }
  void RunFrameScript(const std::string& frameName, const std::string& script) override {
    Call("frame [" + frameName + "] " + script);
  }
  void FocusBrowser() override { Call("FocusBrowser"); }
  void act_ExitExecute(std::function<void()>) override { Call("act_ExitExecute"); }
  void exitApp() override { Call("exitApp"); }
  void showMainFormTop() override { Call("showMainFormTop"); }
  void act_ShowExecute() override { Call("act_ShowExecute"); }
  void ShowIMConfForm() override { Call("ShowIMConfForm"); }
  std::string setTopBarColor(const std::string& data) override {
    Call("setTopBarColor " + data);
    return "";
  }
  void setLoginPage() override { Call("setLoginPage"); }
  void setMainPage(int iwidth, int iheight) override {
    Call("setMainPage " + std::to_string(iwidth) + " " + std::to_string(iheight));
  }
  void CloseScrollForm() override { Call("CloseScrollForm"); }
  void reloadThePcProject() override { Call("reloadThePcProject"); }
  // State records no call but still throws when fail is set, which lets winIsNormal fail. Visible
  // never throws.
  WindowState State() const override {
    Fail();
    return state;
  }
  bool Visible() const override { return visible; }
  void Shake(std::function<void()>) override { Call("Shake"); }
  int StartLoginType() const override { return loginType; }
  // Records the action and its data on one line and always reports false.
  bool setDataToPLM(const std::string& action, const std::string& data) override {
    Call("setDataToPLM " + action + " " + data);
    return false;
  }
  std::string GetVersionInfo() const override { return "1.2.3.4"; }

  std::vector<std::string> calls;
  bool fail = false;
  int loginType = 0;
  WindowState state = WindowState::kNormal;
  bool visible = true;

 private:
  // The message of this error is the errmsg that guarded operations pass back when the window
  // fails.
  void Fail() const {
    if (fail) throw base::Error("窗口出错");
  }
  // Fails before recording, so a throwing call leaves calls unchanged.
  void Call(const std::string& line) {
    Fail();
    calls.push_back(line);
  }
};

class WindowOperationsTest : public ::testing::Test {
 protected:
  RecordingMainWindow window_;
  // Links this one object in all five roles for the life of the fixture; only one link may live at
  // a time.
  const RolesLink link_{{.page = &window_,
                         .browser = &window_,
                         .window = &window_,
                         .ziz = &window_,
                         .version = &window_}};
};

using Operation = std::function<std::string(const std::string&)>;

// An operation that answers through its reply, as one that answers at once: this thread's
// main loop runs until the answer comes.
Operation Waited(void (*operation)(const std::string&, const Reply&)) {
  // The answer slot is shared with the reply target, so it stays valid however long the Reply is
  // kept after the operation returns.
  return [operation](const std::string& data) {
    auto answer = std::make_shared<std::optional<std::string>>();
    class Target final : public Reply::Target {
     public:
      explicit Target(std::shared_ptr<std::optional<std::string>> to) : to_(std::move(to)) {}
      void Send(std::string text) override { *to_ = std::move(text); }

     private:
      std::shared_ptr<std::optional<std::string>> to_;
    };
    operation(data, Reply(std::make_unique<Target>(answer)));
    // Runs this thread's main loop for up to 30 s until the target receives text. On timeout the
    // test fails and an empty string is returned.
    EXPECT_TRUE(test::RunUntil([&] { return answer->has_value(); }, std::chrono::seconds(30)));
    return answer->value_or("");
  };
}

// One table row: the operation, its request, the exact answer text, and the window calls expected
// in order.
struct AnswerCase {
  const char* name;
  Operation operation;
  std::string request;
  std::string answer;
  std::vector<std::string> calls;
};

TEST_F(WindowOperationsTest, AnswerInTheirShapesAfterTheirCalls) {
  const std::string request = R"({"a":"中"})";
  const std::string echoed = R"("_data":{"a":"中"})";
  // Some operations echo the request text unchanged, some wrap it under _data with errcode 0, and
  // some answer with empty text. A request that is not JSON becomes null _data.
  const AnswerCase cases[] = {
      {"mouseover text", &windows::mouseover, "abc", "abc", {}},
      {"mouseover object", &windows::mouseover, request, request, {}},
      {"exitApp", &windows::exitApp, request, "{" + echoed + R"(,"errcode":0})", {"exitApp"}},
      {"showIMConfForm", &windows::showIMConfForm, "", "", {"ShowIMConfForm"}},
      {"execScript",
       &windows::execScript,
       R"j({"script":"f(1)","frameName":"side"})j",
       R"j({"_data":{"script":"f(1)","frameName":"side"},"errcode":0})j",
       {"frame [side] f(1)"}},
      {"showMainForm",
       &windows::showMainForm,
       "",
       R"({"_data":null,"errcode":0})",
       {"showMainFormTop"}},
      {"setTopBarColor", &windows::setTopBarColor, request, "", {"setTopBarColor " + request}},
      {"setLoginPage",
       &windows::setLoginPage,
       request,
       "{" + echoed + R"(,"errcode":0})",
       {"setLoginPage", "CloseScrollForm"}},
      {"setMainPage reads height, passes width first",
       &windows::setMainPage,
       R"({"height":"700","width":900})",
       R"({"_data":{"height":"700","width":900},"errcode":0})",
       {"setMainPage 900 700"}},
      {"reloadThePcProject",
       &windows::reloadThePcProject,
       request,
       "{" + echoed + R"(,"errcode":0})",
       {"reloadThePcProject"}},
      {"setPLMUserInfo has no errcode",
       &windows::setPLMUserInfo,
       request,
       "{" + echoed + "}",
       {"setDataToPLM setWDUser " + request}},
      {"updateMsgNum not from the ZIZ client",
       &windows::updateMsgNum,
       request,
       "{" + echoed + R"(,"errcode":0})",
       {}},
      {"GetchrmMainFocus in front",
       &windows::GetchrmMainFocus,
       R"({"isFront":true})",
       R"({"_data":{"isFront":true},"errcode":0})",
       {"act_ShowExecute", "FocusBrowser"}},
      {"GetchrmMainFocus behind",
       &windows::GetchrmMainFocus,
       R"({"isFront":false})",
       R"({"_data":{"isFront":false},"errcode":0})",
       {"FocusBrowser"}},
      {"CommonFunHandle",
       Waited(&windows::CommonFunHandle),
       R"({"k":"é"})",
       R"({"_data":{"k":"é"},"retData":{"k":"é"},"errcode":0})",
       {R"(script commonFunHandle({"_data":{"k":"\u00e9"},"retData":{"k":"\u00e9"},"errcode":0});)"}},
      {"CommonFunHandle with no JSON",
       Waited(&windows::CommonFunHandle),
       "not json",
       R"({"_data":null,"retData":null,"errcode":0})",
       {R"(script commonFunHandle({"_data":null,"retData":null,"errcode":0});)"}},
  };
  // calls is cleared for each case, so it holds only that case's calls.
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    window_.calls.clear();
    EXPECT_EQ(c.operation(c.request), c.answer);
    EXPECT_EQ(window_.calls, c.calls);
  }
}

TEST_F(WindowOperationsTest, UpdateMsgNumReachesTheZizClientOnlyWhenItStartedUs) {
  // With loginType 1 the count is forwarded to the window; with 0, as in the table, no call is
  // made. The text "7" appears in _data as the number 7.
  window_.loginType = 1;
  EXPECT_EQ(windows::updateMsgNum("7"), R"({"_data":7,"errcode":0})");
  EXPECT_EQ(window_.calls, std::vector<std::string>{"setDataToPLM updateWDmsgNum 7"});
}

// result appears only in the normal state and equals visibility; the minimized and maximized
// states answer without it.
TEST_F(WindowOperationsTest, WinIsNormalAnswersResultOnlyInNormalState) {
  using State = MainWindow::WindowState;
  const struct {
    State state;
    bool visible;
    const char* answer;
  } cases[] = {
      {State::kNormal, true, R"({"_data":{},"errcode":0,"result":true})"},
      {State::kNormal, false, R"({"_data":{},"errcode":0,"result":false})"},
      {State::kMinimized, true, R"({"_data":{},"errcode":0})"},
      {State::kMaximized, true, R"({"_data":{},"errcode":0})"},
  };
  for (const auto& c : cases) {
    window_.state = c.state;
    window_.visible = c.visible;
    EXPECT_EQ(windows::winIsNormal("{}"), c.answer);
  }
}

// libwdFun answers from the desktop's association data: a known file extension exists.
TEST_F(WindowOperationsTest, IsRegistryAsksTheRegistryProbe) {
  const struct {
    const char* request;
    const char* answer;
  } cases[] = {
      {R"({"key":".txt"})",
       R"({"_data":{"key":".txt"},"retData":{"key":".txt"},"isExit":true,"errcode":0})"},
      {R"({"key":".wd-no-such-extension"})",
       R"({"_data":{"key":".wd-no-such-extension"},"retData":{"key":".wd-no-such-extension"},"isExit":false,"errcode":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::IsRegistry(c.request), c.answer);
  // A request that is not JSON fails with errcode 1 but still carries isExit false.
  const Json failed = Json::parse(windows::IsRegistry("no json"));
  EXPECT_EQ(failed["errcode"], 1);
  EXPECT_EQ(failed["isExit"], false);
}

TEST_F(WindowOperationsTest, GetVersionInfoGivesTheVersionAndTheCurrentFolder) {
  const Json answer = Json::parse(windows::getVersionInfo("{}"));
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["version"], "1.2.3.4");
  const std::string folder = answer["currentdir"];
  ASSERT_FALSE(folder.empty());
  // The folder is absolute and has no trailing slash, unless it is the root.
  EXPECT_EQ(folder.front(), '/');
  if (folder != "/") {
    EXPECT_NE(folder.back(), '/');
  }
}

// A request that is no JSON object fails where the operation reads a member; a failing main
// window fails every guarded one.
TEST_F(WindowOperationsTest, GuardedOperationsAnswerTheirFailures) {
  const struct {
    const char* name;
    Operation operation;
  } readers[] = {
      {"execScript", &windows::execScript},
      {"setMainPage", &windows::setMainPage},
      {"GetchrmMainFocus", &windows::GetchrmMainFocus},
  };
  // Each of these reads a member of the request, so text that is not a JSON object fails before
  // any window call is made.
  for (const auto& c : readers) {
    SCOPED_TRACE(c.name);
    const Json answer = Json::parse(c.operation("not json"));
    EXPECT_EQ(answer["errcode"], 1);
    EXPECT_FALSE(answer.value("errmsg", "").empty());
  }
  EXPECT_TRUE(window_.calls.empty());

  // From here on, every window call throws, and its message appears as errmsg.
  window_.fail = true;
  const struct {
    const char* name;
    Operation operation;
    const char* answer;
  } failing[] = {
      {"exitApp", &windows::exitApp, R"({"_data":{},"errcode":1,"errmsg":"窗口出错"})"},
      // These three put "_data" only after the main window's call.
      {"setLoginPage", &windows::setLoginPage, R"({"errcode":1,"errmsg":"窗口出错"})"},
      {"setMainPage", &windows::setMainPage, R"({"errcode":1,"errmsg":"窗口出错"})"},
      {"reloadThePcProject", &windows::reloadThePcProject, R"({"errcode":1,"errmsg":"窗口出错"})"},
      {"setPLMUserInfo", &windows::setPLMUserInfo,
       R"({"_data":{},"errcode":1,"errmsg":"窗口出错"})"},
      {"winIsNormal", &windows::winIsNormal, R"({"_data":{},"errcode":1,"errmsg":"窗口出错"})"},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.operation("{}"), c.answer);
  }
}

// Operations without the result object's guard: the dispatcher sends no answer for one that
// throws.
constexpr std::string (*kUnguardedWindowOperations[])(const std::string&) = {
    &windows::showIMConfForm, &windows::showMainForm, &windows::setTopBarColor,
    &windows::updateMsgNum};

TEST_F(WindowOperationsTest, UnguardedOperationsSendNothingWhenTheyFail) {
  window_.fail = true;
  // loginType 1 makes updateMsgNum reach the window, so that it throws too.
  window_.loginType = 1;
  for (auto operation : kUnguardedWindowOperations) EXPECT_THROW(operation("{}"), base::Error);
}

TEST(WindowOperationsUnlinked, FailWithoutAMainWindow) {
  // With no link alive, the unguarded operations throw, while setLoginPage answers with errcode 1
  // and the message "No main window".
  for (auto operation : kUnguardedWindowOperations) EXPECT_THROW(operation("{}"), base::Error);
  EXPECT_EQ(windows::setLoginPage("{}"), R"({"errcode":1,"errmsg":"No main window"})");
}

// A link holds its roles while it lives, one link at a time; a role it leaves out is missing.
TEST(WindowOperationsUnlinked, RolesAreLinkedWhileTheLinkLives) {
  RecordingMainWindow window;
  {
    // A link that names only the window: the page role stays null, so LinkedPage throws.
    const RolesLink link({.window = &window});
    EXPECT_EQ(&LinkedWindow(), &window);
    EXPECT_EQ(LinkedRoles().page, nullptr);
    EXPECT_THROW(LinkedPage(), base::Error);
    // A second link made while the first lives throws, and the first link's roles stay in place.
    EXPECT_THROW({ const RolesLink second({.page = &window}); }, base::Error);
    EXPECT_EQ(&LinkedWindow(), &window);
  }
  // Once the link is gone, every role is null again and the accessors throw.
  EXPECT_EQ(LinkedRoles().window, nullptr);
  EXPECT_THROW(LinkedWindow(), base::Error);
}

}  // namespace
}  // namespace wd::bridge
