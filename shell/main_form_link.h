// Links the browser-process operations to the main window while it lives.
#pragma once

#include <memory>

#include "bridge/common/main_window_link.h"

namespace wd::shell {

class TqnNewMainForm;
class WindowShake;

class MainFormLink final : public bridge::MainWindowLink {
 public:
  // Links `form`; the destructor unlinks. The form outlives the link.
  explicit MainFormLink(TqnNewMainForm& form);
  ~MainFormLink() override;
  MainFormLink(const MainFormLink&) = delete;
  MainFormLink& operator=(const MainFormLink&) = delete;

  os::Handle WindowHandle() const override { return handle_; }
  void RunMainFrameScript(const std::string& script) override;
  std::string afterRecvMsg(const std::string& data) override;
  void AfterOpenChat(const std::string& data) override;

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
  int StartLoginType() const override;
  bool setDataToPLM(const std::string& action, const std::string& data) override;
  WindowState State() const override;
  bool Visible() const override;
  std::string GetVersionInfo() const override;
  void FocusBrowser() override;
  void RunFrameScript(const std::string& frameName, const std::string& script) override;
  // A shake while one is under way waits for that one's end.
  void Shake(std::function<void()> done) override;

  std::vector<std::string>* DropFileList() override;
  void HideMainWindow() override;
  void ShowMainWindow() override;

 private:
  TqnNewMainForm& form_;
  std::unique_ptr<WindowShake> shake_;
  const os::Handle handle_;  // fixed for the window's life, so any thread may read it
};

}  // namespace wd::shell
