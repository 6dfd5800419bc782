// What the browser-process operations need of the main window: its handle, which the transfer
// pool reports to, and its page, where progress and notices run. Start-up links the main
// window; tests link their own.
//
// Threads: set once on the GTK main thread before the first request. WindowHandle may be read
// from any thread; RunMainFrameScript only on the GTK main thread.
#pragma once

#include <string>

#include "platform/os/messages.h"

namespace wd::bridge {

class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  // 0 while there is no main window.
  virtual os::Handle WindowHandle() const = 0;
  // Runs `script` in the main frame of the main window's browser; nothing without a browser.
  virtual void RunMainFrameScript(const std::string& script) = 0;

  // The notification popup. A notice for it (the page's JSON text of one entry); answers "".
  virtual std::string afterRecvMsg(const std::string& data);
  // The chat the page opened (JSON text with "realid"); its row leaves the popup. Throws
  // wd::base::Error for a text that is no JSON object, or when there is no popup.
  virtual void AfterOpenChat(const std::string& data);
};

// Not owned; null unlinks. Operations find no main window (handle 0, no scripts) while unlinked.
void SetMainWindowLink(MainWindowLink* link);
MainWindowLink* GetMainWindowLink();

}  // namespace wd::bridge
