// The main window's tests that go through the page bridge: the engine's messages reach the
// bridge's dispatcher, the window is linked to the bridge, and its page comes from a server on
// the service's address (127.0.0.1:3000) whose routes the test sets first.
//
// Threads: the test's main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/browser/jvapi.h"
#include "platform/ui/application.h"
#include "shell/forms_mgr.h"
#include "shell/main_form.h"
#include "shell/main_form_link.h"
#include "shell/startup.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/page_script.h"

namespace wd::test {

class BridgedMainWindowTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    shell::cefCreateGlobalCEFApp().SetMessageDispatcher(
        &bridge::TJVApi::handleProcessMessageReceived);
  }

  void TearDown() override {
    link_.reset();
    MainWindowTest::TearDown();
  }

  // Starts server_ and opens the main window on its `path`, its process exits recorded in
  // exitCodes_; the window once the page has "jvapi" and its document (frames included) has
  // loaded, null on failure.
  shell::TqnNewMainForm* OpenMainForm(const std::string& path) {
    if (!server_.Start(3000)) return nullptr;
    auto form = std::make_unique<shell::TqnNewMainForm>(shell::cefCreateGlobalCEFApp());
    form->SetProcessExit([this](int code) { exitCodes_.push_back(code); });
    shell::qnNewMainForm = ui::Application::Instance().CreateForm(std::move(form));
    link_ = std::make_unique<shell::MainFormLink>(*shell::qnNewMainForm);
    shell::qnNewMainForm->SetURL(server_.Url(path));
    shell::qnNewMainForm->Show();
    if (!RunUntil(
            [] {
              return shell::qnNewMainForm->chrmMain() != nullptr &&
                     !shell::qnNewMainForm->chrmMain()->IsLoading() &&
                     Evaluate("typeof jvapi + document.readyState") == "objectcomplete";
            },
            2 * kHangLimit))  // the first page starts the engine's processes
      return nullptr;
    return shell::qnNewMainForm;
  }

  // The script's value in the main window's page (see EvaluateInPage).
  static std::string Evaluate(const std::string& script) {
    return EvaluateInPage(shell::qnNewMainForm->chrmMain(), script);
  }

  LocalHttpServer server_;
  std::unique_ptr<shell::MainFormLink> link_;
  std::vector<int> exitCodes_;
};

}  // namespace wd::test
