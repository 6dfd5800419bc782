// The set-up the main window's tests share: the engine of the whole binary (it loads the
// web-process extension from the build's program folder), a program folder and a runtime
// folder of the test's own for the handle files and the window's message endpoint, the
// application object, and at the end the main window closed without asking (its process exit
// a recorder) and every form gone.
//
// Threads: the test's main thread.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/common/common.h"
#include "platform/ui/application.h"
#include "shell/forms_mgr.h"
#include "shell/main_form.h"
#include "shell/startup.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace wd::test {

class MainWindowTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() {
    core::SetExeDir(WD_APP_DIR);
    shell::cefCreateGlobalCEFApp();
  }

  void SetUp() override {
    TempDirTest::SetUp();
    core::SetExeDir(dir_.string());
    shell::HandleFileName = "ko.koh";
    // The window's message endpoint and its shared handle file stay in the test's folder.
    std::filesystem::create_directory(dir_ / "run");
    runtimeDir_.emplace("XDG_RUNTIME_DIR", (dir_ / "run").string());
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  }

  void TearDown() override {
    if (ui::Application::Instance().MainForm() != nullptr && shell::qnNewMainForm != nullptr) {
      shell::qnNewMainForm->SetProcessExit([](int) {});
      shell::qnNewMainForm->CloseWinNoAfirm();
      if (!RunApplicationUntilClosed()) ui::Application::Instance().DestroyForms();
    }
    core::SetExeDir("");
  }

  // Runs the application until the main form has closed, at most `seconds` in runs of one
  // second (something in the test may end a run early); false when it is still open.
  static bool RunApplicationUntilClosed(int seconds = 60) {
    ui::Application& app = ui::Application::Instance();
    for (int run = 0; run < seconds && app.MainForm() != nullptr; ++run) {
      bool fired = false;
      const guint watchdog = g_timeout_add_seconds(
          1,
          [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            ui::Application::Instance().Terminate();
            return G_SOURCE_REMOVE;
          },
          &fired);
      app.Run();
      if (!fired) g_source_remove(watchdog);
    }
    return app.MainForm() == nullptr;
  }

 private:
  std::optional<ScopedEnv> runtimeDir_;
};

}  // namespace wd::test
