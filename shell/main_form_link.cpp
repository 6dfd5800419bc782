#include "shell/main_form_link.h"

#include "shell/main_form.h"
#include "shell/msg_notify_form.h"

namespace wd::shell {

MainFormLink::MainFormLink(TqnNewMainForm& form) : form_(form), handle_(form.Handle()) {
  bridge::SetMainWindowLink(this);
}

MainFormLink::~MainFormLink() { bridge::SetMainWindowLink(nullptr); }

void MainFormLink::RunMainFrameScript(const std::string& script) { form_.RunPageScript(script); }

std::string MainFormLink::afterRecvMsg(const std::string& data) { return form_.afterRecvMsg(data); }

void MainFormLink::AfterOpenChat(const std::string& data) { MsgNotifyForm().AfterOpenChat(data); }

}  // namespace wd::shell
