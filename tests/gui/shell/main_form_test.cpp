// The main window as the application's main form: a second copy's hand-over, the command
// line's scheme argument, and the close-all relay through popups.
#include "shell/main_form.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/common/common.h"
#include "core/common/send_copy_data.h"
#include "platform/base/file.h"
#include "platform/ui/application.h"
#include "shell/forms_mgr.h"
#include "shell/popup_form.h"
#include "shell/startup.h"
#include "tests/gui/shell/test_site.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;

// Evaluates a script in the main form's page and answers its text, or "<error>".
std::string Evaluate(TqnNewMainForm& form, const std::string& script) {
  bool done = false;
  std::string result = "<error>";
  form.chrmMain()->EvaluateJavaScript(script, [&](bool ok, const std::string& value) {
    if (ok) result = value;
    done = true;
  });
  RunUntil([&] { return done; }, 5s);
  return result;
}

class MainFormTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    // The handle file goes to this program folder.
    core::SetExeDir(dir_.string());
    HandleFileName = "ko.koh";
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  }
  void TearDown() override {
    SetProgramArguments({});
    core::SetExeDir("");
  }

  // The main form, loaded; null on failure.
  TqnNewMainForm* StartMainForm() {
    auto form = std::make_unique<TqnNewMainForm>(cefCreateGlobalCEFApp());
    qnNewMainForm = ui::Application::Instance().CreateForm(std::move(form));
    EXPECT_EQ(ui::Application::Instance().MainForm(), qnNewMainForm);
    qnNewMainForm->SetURL(site_.Url("/page.html"));
    qnNewMainForm->Show();
    if (!RunUntil([] { return !qnNewMainForm->ErrorPanelInFront(); })) return nullptr;
    return qnNewMainForm;
  }

  // Runs the application until the main form has closed; false when it is still open.
  static bool RunApplicationUntilClosed() {
    ui::Application& app = ui::Application::Instance();
    const guint watchdog = g_timeout_add_seconds(20, [](gpointer) -> gboolean {
      ui::Application::Instance().Terminate();
      return G_SOURCE_REMOVE;
    }, nullptr);
    app.Run();
    const bool closed = app.MainForm() == nullptr;
    if (closed) g_source_remove(watchdog);
    return closed;
  }

  test::TestSite site_;
};

TEST_F(MainFormTest, HandsTheSchemeArgumentToThePageOnce) {
  SetProgramArguments({"wendrel://first?x=1"});
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(calls.length)") == "1"; }));
  EXPECT_EQ(Evaluate(*form, "JSON.stringify(calls[0])"),
            R"({"HandType":"protocolEntry","data":{"argument":"wendrel://first?x=1"}})");

  // Only once, however often the page ends loading.
  form->Post(WM_CEFFORM_LOADEND);
  RunFor(300ms);
  EXPECT_EQ(Evaluate(*form, "String(calls.length)"), "1");
  form->chrmMain()->Reload();
  ASSERT_TRUE(RunUntil([&] { return !form->chrmMain()->IsLoading(); }));
  RunFor(300ms);
  EXPECT_EQ(Evaluate(*form, "String(calls.length)"), "0");  // the reloaded page saw none

  // The handle file names the window, and a second copy's WM_COPYDATA reaches the page.
  EXPECT_EQ(ReadHandleFile(), form->Handle());
  std::thread secondCopy([handle = form->Handle()] {
    core::SendCopyData(handle, "wendrel://abc", 1);
    core::SendCopyData(handle, "something else", 2);
  });
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(calls.length)") == "1"; }));
  secondCopy.join();
  RunFor(300ms);
  EXPECT_EQ(Evaluate(*form, "JSON.stringify(calls)"),
            R"([{"HandType":"protocolEntry","data":{"argument":"wendrel://abc"}}])");

  form->Close();
  EXPECT_TRUE(RunApplicationUntilClosed());
}

TEST_F(MainFormTest, ClosingRelaysThroughEveryPopup) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  Evaluate(*form,
           "window.open('/popup.html','one','width=300,height=200');"
           "window.open('/popup.html','two');'ok'");
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormsCount() == 3; }));
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormByName("one") != nullptr; }));
  EXPECT_EQ(FormsMgr().GetCefFormByName("nobody"), nullptr);

  form->Close();
  EXPECT_TRUE(RunApplicationUntilClosed());
  EXPECT_EQ(FormsMgr().GetCefFormsCount(), 0);
}

}  // namespace
}  // namespace wd::shell
