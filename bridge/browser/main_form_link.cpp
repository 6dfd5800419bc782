/*
 * Links the main form to the bridge for the link's own lifetime, caching the form's handle, and
 * runs the bridge's main-frame scripts in the form's page.
 */
#include "bridge/browser/main_form_link.h"

#include "shell/main_form.h"

namespace wd::bridge {

MainFormLink::MainFormLink(shell::TqnNewMainForm& form) : form_(form), handle_(form.Handle()) {
  SetMainWindowLink(this);
}

MainFormLink::~MainFormLink() { SetMainWindowLink(nullptr); }

void MainFormLink::RunMainFrameScript(const std::string& script) { form_.RunPageScript(script); }

}  // namespace wd::bridge
