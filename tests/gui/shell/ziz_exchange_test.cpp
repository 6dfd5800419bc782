// The main window's side of the ZIZ exchange: a real main window with its page in this process,
// started as the ZIZ client starts it (StartLoginType 1, "sname"), and the fake ZIZ client
// (ziz_peer fixture) owning the shared block in a second process.
#include "shell/main_form.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/common.h"
#include "core/entity/ent_clas.h"
#include "platform/base/debug.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tray_icon.h"
#include "shell/forms_mgr.h"
#include "shell/startup.h"
#include "tests/fixtures/ziz_peer/peer_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/gtk_dialogs.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/page_script.h"
#include "tests/support/system_tray.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_presenters.h"

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FindMessageDialog;
using test::RunUntil;
using test::RunUntilIdle;

const std::string kPeer = std::string(WD_FIXTURE_DIR) + "/ziz_peer";

class ZizExchangeTest : public test::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(site_.Routes().set_mount_point("/", WD_ZIZ_PAGES_DIR));
    ASSERT_TRUE(site_.Start(3000));
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    StartParams = nullptr;
    StartLoginType = 0;
    IsDebugMode = false;
  }

  void StartPeer() {
    peer_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{kPeer, "-"}, true);
    ASSERT_TRUE(peer_->Started()) << peer_->Error();
    const auto ready = test::PeerFields(NextLine());
    ASSERT_EQ(ready.at("event"), "ready");
    sname_ = ready.at("sname");
    plmid_ = std::stoi(ready.at("plmid"));
    plmhandle_ = std::stoi(ready.at("plmhandle"));
  }

  std::string NextLine() { return peer_->ReadLine(test::kHangLimit).value_or("(no line)"); }

  // The peer's next line that starts with `prefix`; the main loop runs meanwhile, so the
  // window answers what the peer sends it.
  std::optional<std::string> PeerLine(const std::string& prefix,
                                      std::chrono::milliseconds limit = test::kHangLimit) {
    std::optional<std::string> found;
    RunUntil(
        [&] {
          while (const auto line = peer_->ReadLine(5ms)) {
            if (line->rfind(prefix, 0) == 0) {
              found = line;
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }

  void Command(const std::string& line) {
    ASSERT_TRUE(peer_->WriteLine(line));
    ASSERT_TRUE(peer_->WriteLine("ping"));
    ASSERT_TRUE(PeerLine("pong")) << line;
  }

  // Creates the main window as the ZIZ client starts it, with the block `sname`, and records
  // how the process would end.
  TqnNewMainForm* CreateMainForm(const std::string& sname, bool debugMode = false) {
    params_.vClear(true);
    params_.sSetProp("logintype", "1");
    params_.sSetProp("sname", sname);
    StartParams = &params_;
    StartLoginType = 1;
    IsDebugMode = debugMode;
    createdAt_ = Clock::now();
    auto form = std::make_unique<TqnNewMainForm>(cefCreateGlobalCEFApp());
    IsDebugMode = false;
    form->SetProcessExit([this](int code) {
      if (!exitedAt_) exitedAt_ = Clock::now();
      exits_.push_back(code);
    });
    qnNewMainForm = ui::Application::Instance().CreateForm(std::move(form));
    return qnNewMainForm;
  }

  // Shows the window with the test page; false when the page does not load.
  bool ShowPage(TqnNewMainForm& form) {
    form.SetURL(site_.Url("/rozeravede/home.html"));
    form.Show();
    return RunUntil(
        [&] { return !form.ErrorPanelInFront() && Evaluate(form, "typeof seen") == "object"; });
  }

  std::string Evaluate(TqnNewMainForm& form, const std::string& script) {
    return test::EvaluateInPage(form.chrmMain(), script);
  }

  test::LocalHttpServer site_;
  core::TEntClas params_;
  // Records the boxes instead of showing them.
  test::TestMessageBoxes boxes_;
  ui::ScopedMessageBoxPresenter scopedBoxes_{boxes_};
  std::unique_ptr<test::ChildProcess> peer_;
  std::string sname_;
  int plmid_ = 0;
  os::Handle plmhandle_ = 0;
  Clock::time_point createdAt_;
  std::optional<Clock::time_point> exitedAt_;
  std::vector<int> exits_;
};

TEST_F(ZizExchangeTest, CreationReportsWDIsOKAndTheWatchEndsUsOnceTheZizClientIsGone) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  TqnNewMainForm* form = CreateMainForm(sname_);
  const auto request = test::PeerFields(NextLine());
  EXPECT_EQ(request.at("event"), "request");
  EXPECT_EQ(request.at("actionstr"), "WDIsOK");
  EXPECT_EQ(request.at("actiondata"), "");
  EXPECT_EQ(request.at("wdid"), std::to_string(::getpid()));
  EXPECT_EQ(request.at("wdhandle"), std::to_string(form->Handle()));
  EXPECT_EQ(form->PLMHandle(), plmhandle_);
  EXPECT_EQ(form->PLMPID(), static_cast<uint32_t>(plmid_));
  EXPECT_EQ(form->WDHandle(), form->Handle());
  EXPECT_TRUE(form->tmr_CloseEnabled());
  EXPECT_TRUE(boxes_.shown.empty());

  // While the ZIZ client lives the watch leaves us alone.
  EXPECT_EQ(form->tmr_CloseInterval(), 1000u);
  form->tmr_CloseTimer();
  EXPECT_TRUE(exits_.empty());

  // Once it has gone, the watch's next tick ends us.
  ASSERT_TRUE(peer_->WriteLine("exit"));
  ASSERT_EQ(peer_->Wait(test::kHangLimit), 0);
  ASSERT_TRUE(RunUntil([&] { return exitedAt_.has_value(); }));
  EXPECT_EQ(exits_.front(), 0);
  EXPECT_EQ(form->Tag(), ForceCloseTag);
}

TEST_F(ZizExchangeTest, WithoutABlockTheUserSeesWhyAndTheWatchEndsUs) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  struct Case {
    std::string sname;
    bool debugMode;
    std::vector<std::string> boxes;
  };
  const std::string missing = "wendrel-ziz-missing-" + std::to_string(::getpid());
  const Case cases[] = {
      {missing, false, {"无法获取数据：Operation aborted sname: " + missing}},
      // A "Debug" program sends nothing at all, though the ZIZ client is there.
      {sname_, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sname + (c.debugMode ? " debug" : ""));
    boxes_.shown.clear();
    exits_.clear();
    exitedAt_.reset();
    TqnNewMainForm* form = CreateMainForm(c.sname, c.debugMode);
    EXPECT_EQ(boxes_.Texts(), c.boxes);
    EXPECT_EQ(form->PLMHandle(), 0);
    EXPECT_TRUE(form->tmr_CloseEnabled());
    // No window is watched: a tick of the watch ends the program, not its creation.
    ASSERT_TRUE(RunUntil([&] { return exitedAt_.has_value(); }));
    EXPECT_EQ(exits_.front(), 0);
    EXPECT_GE(*exitedAt_ - createdAt_, 900ms);
    form->SetProcessExit([](int) {});
    form->CloseWinNoAfirm();
    EXPECT_TRUE(RunApplicationUntilClosed());
  }
  ASSERT_TRUE(peer_->WriteLine("ping"));
  EXPECT_EQ(NextLine(), "pong") << "the ZIZ client got no request";
}

TEST_F(ZizExchangeTest, ActionsFromTheZizClientReachThePageAsScripts) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  TqnNewMainForm* form = CreateMainForm(sname_);
  ASSERT_TRUE(PeerLine("request actionstr=WDIsOK"));
  ASSERT_TRUE(ShowPage(*form));
  form->Hide();
  ASSERT_FALSE(form->Visible());

  const char* commands[] = {
      "action toWDPage {\"id\": 7, \"text\": \"你好\"}",
      "action TOWDPAGE \"upper\"",
      "action refreshList 3",
      "action setBadge",
      // Refused: a name or data that would run more than one call.
      "action alert(1);window.hacked=1;setBadge",
      "action refreshList 1);window.hacked=(2",
      "action refreshList {a: 1}",
      // Nothing: the engine's functions that run text as code, and names the page lacks.
      "action eval \"window.hacked=3\"",
      "action setTimeout \"window.hacked=4\"",
      "action setInterval \"window.hacked=5\"",
      "action Function \"window.hacked=6\"",
      "action boundEval \"window.hacked=7\"",
      "action missingFunction 1",
      "action openwd",
  };
  ASSERT_EQ(Evaluate(*form, "window.boundEval = eval.bind(window); typeof boundEval"), "function");
  for (const char* command : commands) {
    ASSERT_TRUE(peer_->WriteLine(command));
    ASSERT_TRUE(PeerLine("sent msg=WM_PLM_MSGDATA")) << command;
  }
  // Each was sent and answered: what it ran in the page came before the test's scripts.
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(seen.length)") == "4"; }));
  // A timer set now fires after any that the actions set before it.
  Evaluate(*form, "window.later = false; setTimeout(function () { later = true; }, 0); ''");
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(later)") == "true"; }));
  EXPECT_EQ(
      Evaluate(*form, "JSON.stringify(seen)"),
      R"([["PLMToWDPage",{"id":7,"text":"你好"}],["PLMToWDPage","upper"],["refreshList",3],["setBadge"]])");
  EXPECT_EQ(Evaluate(*form, "typeof window.hacked"), "undefined");
  EXPECT_TRUE(form->Visible()) << "openWD shows the window";
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(form->PLMHandle(), plmhandle_);
}

TEST_F(ZizExchangeTest, NotifyReportsWDIsOKAndHidesOnlyOnSuccess) {
  test::SystemTray tray;
  ASSERT_TRUE(tray.Started()) << tray.Error();
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  TqnNewMainForm* form = CreateMainForm(sname_);
  ASSERT_TRUE(PeerLine("request actionstr=WDIsOK"));
  ASSERT_TRUE(ShowPage(*form));
  ASSERT_TRUE(form->Visible());
  ASSERT_TRUE(RunUntil([&] { return form->trycnMain().Embedded(); }))
      << "no notification area took the icon";

  Command("reply 2 客户端未就绪");
  ASSERT_TRUE(peer_->WriteLine("notify"));
  ASSERT_TRUE(PeerLine("request actionstr=WDIsOK"));
  ASSERT_TRUE(PeerLine("sent msg=WM_PLM_NOTIFYIMOK"));
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"客户端未就绪"});
  EXPECT_TRUE(form->Visible());

  boxes_.shown.clear();
  Command("reply none");
  ASSERT_TRUE(peer_->WriteLine("notify"));
  ASSERT_TRUE(PeerLine("request actionstr=WDIsOK"));
  ASSERT_TRUE(PeerLine("sent msg=WM_PLM_NOTIFYIMOK"));
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_FALSE(form->Visible()) << "hidden to the tray";
  EXPECT_EQ(ui::Application::Instance().MainForm(), form) << "the window stays";
  EXPECT_EQ(form->Tag(), 0);
}

// The user's data reaches the ZIZ client whole; the trace names only the action and its size.
TEST_F(ZizExchangeTest, SetWDUserDataReachesTheZizClientButNotTheTrace) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  TqnNewMainForm* form = CreateMainForm(sname_);
  ASSERT_TRUE(PeerLine("request actionstr=WDIsOK"));
  const base::DebugSink sink;
  const std::string data = R"({"userid":"u1","token":"secret-7f3a"})";
  EXPECT_TRUE(form->setDataToPLM("setWDUser", data));
  const auto request = PeerLine("request actionstr=setWDUser");
  ASSERT_TRUE(request);
  EXPECT_EQ(test::PeerFields(*request).at("actiondata"), data);
  EXPECT_TRUE(sink.Contains("setDataToPLM: setWDUser, 37 bytes"));
  for (const std::string& line : sink.Lines())
    EXPECT_EQ(line.find("secret-7f3a"), std::string::npos) << line;
}

// Chooses "退出" in the tray menu.
void ChooseExit(TqnNewMainForm& form) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(form.trycnMain().Menu()));
  GtkMenuItem* exitItem = GTK_MENU_ITEM(g_list_nth_data(items, 2));
  g_list_free(items);
  ASSERT_STREQ(gtk_menu_item_get_label(exitItem), "退出");
  gtk_menu_item_activate(exitItem);
}

// The exit question is open when the ZIZ client closes the window: the window goes, the
// question goes with it, and an answer given afterwards reaches nothing.
TEST_F(ZizExchangeTest, TheZizClientsCloseCancelsAnOpenExitQuestion) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  for (const bool gtkDialog : {false, true}) {
    SCOPED_TRACE(gtkDialog ? "GTK's dialog" : "a question the test holds");
    boxes_.shown.clear();
    boxes_.held.clear();
    boxes_.hold = true;
    exits_.clear();
    TqnNewMainForm* form = CreateMainForm(sname_);
    ASSERT_TRUE(PeerLine("request actionstr=WDIsOK"));
    ASSERT_TRUE(ShowPage(*form));
    std::optional<ui::ScopedMessageBoxPresenter> gtk;
    if (gtkDialog) gtk.emplace(ui::GtkMessageBoxPresenter());

    ASSERT_NO_FATAL_FAILURE(ChooseExit(*form));
    if (gtkDialog) {
      ASSERT_TRUE(RunUntil([] { return FindMessageDialog() != nullptr; }));
    } else {
      ASSERT_EQ(boxes_.held.size(), 1u);
      EXPECT_EQ(boxes_.shown.at(0).text, "确定退出当前系统吗？");
    }
    ASSERT_NO_FATAL_FAILURE(ChooseExit(*form));
    EXPECT_EQ(boxes_.shown.size(), gtkDialog ? 0u : 1u) << "one question at a time";

    Command("close");
    ASSERT_TRUE(RunApplicationUntilClosed());
    EXPECT_EQ(FindMessageDialog(), nullptr) << "the question outlived its window";
    if (!gtkDialog) boxes_.held.front()(true);  // Yes, too late
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(exits_.empty()) << "the answer ran on the closed window";
  }
  ASSERT_TRUE(peer_->WriteLine("ping"));
  EXPECT_EQ(NextLine(), "pong") << "the ZIZ client got no further request";
}

}  // namespace
}  // namespace wd::shell
