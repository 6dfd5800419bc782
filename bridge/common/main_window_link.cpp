#include "bridge/common/main_window_link.h"

#include <atomic>

#include "platform/base/errors.h"

namespace wd::bridge {

namespace {

std::atomic<MainWindowLink*> mainWindowLink{nullptr};

}  // namespace

std::string MainWindowLink::afterRecvMsg(const std::string&) {
  throw base::Error("No notification popup");
}

void MainWindowLink::AfterOpenChat(const std::string&) {
  throw base::Error("No notification popup");
}

namespace {

[[noreturn]] void NoMainWindow() { throw base::Error("No main window"); }

}  // namespace

void MainWindowLink::act_ExitExecute(std::function<void()>) { NoMainWindow(); }
void MainWindowLink::exitApp() { NoMainWindow(); }
void MainWindowLink::showMainFormTop() { NoMainWindow(); }
void MainWindowLink::act_ShowExecute() { NoMainWindow(); }
void MainWindowLink::ShowIMConfForm() { NoMainWindow(); }
std::string MainWindowLink::setTopBarColor(const std::string&) { NoMainWindow(); }
void MainWindowLink::setLoginPage() { NoMainWindow(); }
void MainWindowLink::setMainPage(int, int) { NoMainWindow(); }
void MainWindowLink::CloseScrollForm() { NoMainWindow(); }
void MainWindowLink::reloadThePcProject() { NoMainWindow(); }
int MainWindowLink::StartLoginType() const { NoMainWindow(); }
bool MainWindowLink::setDataToPLM(const std::string&, const std::string&) { NoMainWindow(); }
MainWindowLink::WindowState MainWindowLink::State() const { NoMainWindow(); }
bool MainWindowLink::Visible() const { NoMainWindow(); }
std::string MainWindowLink::GetVersionInfo() const { NoMainWindow(); }
void MainWindowLink::FocusBrowser() { NoMainWindow(); }
void MainWindowLink::RunFrameScript(const std::string&, const std::string&) { NoMainWindow(); }
void MainWindowLink::Shake(std::function<void()>) { NoMainWindow(); }

void SetMainWindowLink(MainWindowLink* link) { mainWindowLink.store(link); }

MainWindowLink* GetMainWindowLink() { return mainWindowLink.load(); }

MainWindowLink& LinkedMainWindow() {
  MainWindowLink* link = GetMainWindowLink();
  if (link == nullptr) NoMainWindow();
  return *link;
}

}  // namespace wd::bridge
