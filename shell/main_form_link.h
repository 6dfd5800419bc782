// Links the browser-process operations to the main window while it lives.
#pragma once

#include "bridge/common/main_window_link.h"

namespace wd::shell {

class TqnNewMainForm;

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

 private:
  TqnNewMainForm& form_;
  const os::Handle handle_;  // fixed for the window's life, so any thread may read it
};

}  // namespace wd::shell
