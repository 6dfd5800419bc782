// Links the browser-process operations to the main window while it lives: the window plays
// every role of bridge/common/main_window_link.h but the picture viewer, which it is given.
#pragma once

#include <memory>

#include "bridge/common/main_window_link.h"

namespace wd::shell {

class TqnNewMainForm;
class WindowShake;

class MainFormLink final : public bridge::MainPage,
                           public bridge::MainBrowser,
                           public bridge::MainWindow,
                           public bridge::CaptureWindow,
                           public bridge::DropList,
                           public bridge::NotifyPopup,
                           public bridge::ZizExchange,
                           public bridge::VersionInfo {
 public:
  // Links `form` in every role, and `viewer` (none when null); the destructor unlinks. Both
  // outlive the link.
  explicit MainFormLink(TqnNewMainForm& form, bridge::PictureViewer* viewer = nullptr);
  ~MainFormLink() override;
  MainFormLink(const MainFormLink&) = delete;
  MainFormLink& operator=(const MainFormLink&) = delete;

  os::Handle WindowHandle() const override { return handle_; }
  void RunMainFrameScript(const std::string& script) override;

  void RunFrameScript(const std::string& frameName, const std::string& script) override;
  void FocusBrowser() override;

  void act_ExitExecute(std::function<void()> declined) override;
  void exitApp() override;
  void showMainFormTop() override;
  void act_ShowExecute() override;
  void ShowIMConfForm() override;
  std::string setTopBarColor(const std::string& data) override;
  void setLoginPage() override;
  void setMainPage(int iwidth, int iheight) override;
  void CloseScrollForm() override;
  void reloadThePcProject() override;
  WindowState State() const override;
  bool Visible() const override;
  // A shake while one is under way waits for that one's end.
  void Shake(std::function<void()> done) override;

  void HideMainWindow() override;
  void ShowMainWindow() override;

  std::vector<std::string>& DropFileList() override;

  std::string afterRecvMsg(const std::string& data) override;
  void AfterOpenChat(const std::string& data) override;

  int StartLoginType() const override;
  bool setDataToPLM(const std::string& action, const std::string& data) override;

  std::string GetVersionInfo() const override;

 private:
  TqnNewMainForm& form_;
  std::unique_ptr<WindowShake> shake_;
  const os::Handle handle_;  // fixed for the window's life, so any thread may read it
  const bridge::RolesLink link_;
};

}  // namespace wd::shell
