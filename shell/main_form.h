// The main window: the base browser window that shows the service's page, reachable by
// other processes through its handle (a second copy hands its argument over here).
//
// This is the first cut: it writes the handle file, takes the second copy's WM_COPYDATA and
// closes every browser window before it closes itself.
//
// Threads: GTK main thread only; outside messages are handled there.
#pragma once

#include <memory>
#include <string>

#include "platform/os/messages.h"
#include "shell/base_form.h"

namespace wd::shell {

class TqnNewMainForm : public TcefBaseForm {
 public:
  explicit TqnNewMainForm(engine::EngineApp& engine);
  ~TqnNewMainForm() override;

  // The handle other processes address this window by.
  os::Handle Handle() const { return endpoint_->GetHandle(); }

  // Writes the handle as decimal text to ExeDir() + HandleFileName.
  void SaveHandleFile();
  // The login window's size.
  void setLoginPage();

 protected:
  bool CloseQuery() override;
  void FormShow() override;
  void OnLoadEnd(engine::Browser&, bool isMainFrame, const std::string& url,
                 int httpStatusCode) override;

 private:
  int64_t HandleOutsideMessage(const os::Message& message);
  // A second copy's argument: show the window; WParam 1 hands a "wendrel://" URL to the page.
  void OpenExistsForm(int64_t wParam, const std::string& text);

  std::unique_ptr<os::MessageEndpoint> endpoint_;
};

// The one main window; owned by the application object.
extern TqnNewMainForm* qnNewMainForm;

}  // namespace wd::shell
