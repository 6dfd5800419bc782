/*
 * Forwards each bridge role to the main window, so the browser-process operations reach it only
 * through this link. The window's handle is taken once at construction. The shakes are kept here
 * so that a request arriving during a shake joins that shake.
 */
#include "shell/main_form_link.h"

#include <gtk/gtk.h>

#include "platform/engine/browser.h"
#include "shell/main_form.h"
#include "shell/msg_notify_form.h"
#include "shell/startup.h"
#include "shell/window_shake.h"

namespace wd::shell {

// Every role in link_ is this object except the viewer, which may be null. handle_ is initialised
// before link_ because the members are declared in that order.
MainFormLink::MainFormLink(TqnNewMainForm& form, bridge::PictureViewer* viewer)
    : form_(form),
      handle_(form.Handle()),
      link_({.page = this,
             .browser = this,
             .window = this,
             .capture = this,
             .drops = this,
             .popup = this,
             .ziz = this,
             .version = this,
             .viewer = viewer}) {}

// Destroying link_ undoes the roles set up in the constructor; shake_ goes with it.
MainFormLink::~MainFormLink() = default;

void MainFormLink::RunMainFrameScript(const std::string& script) { form_.RunPageScript(script); }

std::string MainFormLink::afterRecvMsg(const std::string& data) { return form_.afterRecvMsg(data); }

void MainFormLink::AfterOpenChat(const std::string& data) { MsgNotifyForm().AfterOpenChat(data); }

void MainFormLink::act_ExitExecute(std::function<void()> declined) {
  form_.act_ExitExecute(std::move(declined));
}

void MainFormLink::exitApp() { form_.exitApp(); }

// The form's returned string is dropped, since this role answers nothing.
void MainFormLink::showMainFormTop() { form_.showMainFormTop(); }

void MainFormLink::act_ShowExecute() { form_.act_ShowExecute(); }

void MainFormLink::ShowIMConfForm() { form_.ShowIMConfForm(); }

std::string MainFormLink::setTopBarColor(const std::string& data) {
  return form_.setTopBarColor(data);
}

void MainFormLink::setLoginPage() { form_.setLoginPage(); }

void MainFormLink::setMainPage(int iwidth, int iheight) { form_.setMainPage(iwidth, iheight); }

void MainFormLink::CloseScrollForm() { form_.CloseScrollForm(); }

void MainFormLink::reloadThePcProject() { form_.reloadThePcProject(); }

// This reads the program-wide start type, not anything held by the form.
int MainFormLink::StartLoginType() const { return shell::StartLoginType; }

bool MainFormLink::setDataToPLM(const std::string& action, const std::string& data) {
  return form_.setDataToPLM(action, data);
}

// Any window state other than minimized or maximized, kNormal included, is reported as kNormal.
bridge::MainWindow::WindowState MainFormLink::State() const {
  switch (form_.State()) {
    case ui::WindowState::kMinimized:
      return WindowState::kMinimized;
    case ui::WindowState::kMaximized:
      return WindowState::kMaximized;
    case ui::WindowState::kNormal:
      break;
  }
  return WindowState::kNormal;
}

bool MainFormLink::Visible() const { return form_.Visible(); }

std::string MainFormLink::GetVersionInfo() const { return form_.GetVersionInfo(); }

// This does nothing while the form has no main browser.
void MainFormLink::FocusBrowser() {
  if (engine::Browser* browser = form_.chrmMain()) gtk_widget_grab_focus(browser->Widget());
}

void MainFormLink::RunFrameScript(const std::string& frameName, const std::string& script) {
  form_.RunFrameScript(frameName, script);
}

// While a shake is still running, the new callback joins it and runs when it ends. Otherwise a new
// shake replaces the finished one, or starts the first.
void MainFormLink::Shake(std::function<void()> done) {
  if (shake_ && !shake_->Over()) {
    shake_->AddDone(std::move(done));
    return;
  }
  shake_ = std::make_unique<WindowShake>(form_.Window(), std::move(done));
}

std::vector<std::string>& MainFormLink::DropFileList() { return form_.getDropFileList(); }

void MainFormLink::HideMainWindow() { form_.Hide(); }

void MainFormLink::ShowMainWindow() { form_.Show(); }

}  // namespace wd::shell
