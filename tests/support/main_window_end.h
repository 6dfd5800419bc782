// Ends a test's main window and every other form, as the program's end would.
//
// Threads: the test's main thread.
#pragma once

#include <chrono>

#include "platform/ui/application.h"
#include "shell/main_form.h"
#include "tests/support/main_loop.h"

namespace wd::test {

// Closes `form` (when it is still the main form) without asking, waits for it to go, then
// destroys the forms left and clears the application's end for the next test.
inline void EndMainWindowAndForms(shell::TqnNewMainForm* form) {
  ui::Application& app = ui::Application::Instance();
  if (form != nullptr && app.MainForm() == form) {
    form->CloseWinNoAfirm();
    RunUntil([&app] { return app.MainForm() == nullptr; }, 2 * kHangLimit);
  }
  app.DestroyForms();
  // The main form's end terminated the application: clear that for the next test.
  if (app.Terminated()) app.Run();
}

}  // namespace wd::test
