#include "shell/main_form_link.h"

#include "shell/main_form.h"

namespace wd::shell {

MainFormLink::MainFormLink(TqnNewMainForm& form) : form_(form), handle_(form.Handle()) {
  bridge::SetMainWindowLink(this);
}

MainFormLink::~MainFormLink() { bridge::SetMainWindowLink(nullptr); }

void MainFormLink::RunMainFrameScript(const std::string& script) { form_.RunPageScript(script); }

}  // namespace wd::shell
