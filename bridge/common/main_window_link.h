// What the browser-process operations need of the main window: its handle, which the transfer
// pool reports to, its page, where progress and notices run, and the window itself, which the
// page sizes, shows, shakes and closes. Start-up links the main window; tests link their own.
//
// Threads: set once on the GTK main thread before the first request. WindowHandle may be read
// from any thread; everything else only on the GTK main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

  // The window operations of the page. Each throws wd::base::Error while there is no main
  // window (the defaults do).
  enum class WindowState { kNormal, kMinimized, kMaximized };
  // The exit question. Yes ends the process; `declined` runs on No (also when the window goes
  // before the answer). Returns at once.
  virtual void act_ExitExecute(std::function<void()> declined);
  // Ends the process at once with exit code 0.
  virtual void exitApp();
  // Restores or shows the window and raises it once.
  virtual void showMainFormTop();
  // Shows, de-iconifies and raises the window.
  virtual void act_ShowExecute();
  virtual void ShowIMConfForm();
  // The title bar's colours from the page's JSON text; answers "".
  virtual std::string setTopBarColor(const std::string& data);
  virtual void setLoginPage();
  virtual void setMainPage(int iwidth, int iheight);
  // Closes every popup browser window.
  virtual void CloseScrollForm();
  // Loads the start address again.
  virtual void reloadThePcProject();
  // How the program was started (0 login page, 1 by the ZIZ client).
  virtual int StartLoginType() const;
  // One action to the ZIZ client; true when it reports success.
  virtual bool setDataToPLM(const std::string& action, const std::string& data);
  virtual WindowState State() const;
  // Mapped on the screen (false while hidden to the tray).
  virtual bool Visible() const;
  // The program's file version, four numbers joined by ".".
  virtual std::string GetVersionInfo() const;
  // The main browser takes the keyboard focus.
  virtual void FocusBrowser();
  // Runs `script` in the main browser's frame named `frameName`, else in its main frame.
  virtual void RunFrameScript(const std::string& frameName, const std::string& script);
  // Shakes the window and puts it back where it was; `done` runs once it is over (not when
  // the window goes first). Returns at once.
  virtual void Shake(std::function<void()> done);

  // Dialogs and the screenshot. The files dropped on the window, in order (the caller reads
  // the list and clears it); null when there is no list.
  virtual std::vector<std::string>* DropFileList() { return nullptr; }
  // Hides the window, and shows it again; nothing without a window.
  virtual void HideMainWindow() {}
  virtual void ShowMainWindow() {}
};

// Not owned; null unlinks. Operations find no main window (handle 0, no scripts) while unlinked.
void SetMainWindowLink(MainWindowLink* link);
MainWindowLink* GetMainWindowLink();
// The linked main window; throws wd::base::Error while unlinked.
MainWindowLink& LinkedMainWindow();

}  // namespace wd::bridge
