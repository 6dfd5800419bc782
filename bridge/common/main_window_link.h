// What the browser-process operations need of the shell above them, as one small role per
// kind of caller: the main window's page, its browser, the window itself, the screenshot's
// hiding of it, its drop list, the notification popup, the ZIZ client, the program's version
// and the picture viewer. Start-up links the roles once (shell::MainFormLink); tests link the
// ones they fake.
//
// Threads: linked and unlinked on the GTK main thread, never while a request runs.
// MainPage::WindowHandle may be read from any thread; everything else only on the GTK main
// thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/common/answer_text.h"
#include "platform/os/messages.h"

namespace wd::bridge {

// The main window's page: the handle the transfer pool reports to, and the page's events.
class MainPage {
 public:
  virtual ~MainPage() = default;
  // 0 while there is no main window.
  virtual os::Handle WindowHandle() const = 0;
  // Runs `script` in the main frame of the main window's browser; nothing without a browser.
  virtual void RunMainFrameScript(const std::string& script) = 0;
};

// The main window's browser.
class MainBrowser {
 public:
  virtual ~MainBrowser() = default;
  // Runs `script` in the main browser's frame named `frameName`, else in its main frame.
  virtual void RunFrameScript(const std::string& frameName, const std::string& script) = 0;
  // The main browser takes the keyboard focus.
  virtual void FocusBrowser() = 0;
};

// The window operations of the page.
class MainWindow {
 public:
  enum class WindowState { kNormal, kMinimized, kMaximized };

  virtual ~MainWindow() = default;
  // The exit question. Yes ends the process; `declined` runs on No (also when the window goes
  // before the answer). Returns at once.
  virtual void act_ExitExecute(std::function<void()> declined) = 0;
  // Ends the process at once with exit code 0.
  virtual void exitApp() = 0;
  // Restores or shows the window and raises it once.
  virtual void showMainFormTop() = 0;
  // Shows, de-iconifies and raises the window.
  virtual void act_ShowExecute() = 0;
  virtual void ShowIMConfForm() = 0;
  // The title bar's colours from the page's JSON text; answers "".
  virtual std::string setTopBarColor(const std::string& data) = 0;
  virtual void setLoginPage() = 0;
  virtual void setMainPage(int iwidth, int iheight) = 0;
  // Closes every popup browser window.
  virtual void CloseScrollForm() = 0;
  // Loads the start address again.
  virtual void reloadThePcProject() = 0;
  virtual WindowState State() const = 0;
  // Mapped on the screen (false while hidden to the tray).
  virtual bool Visible() const = 0;
  // Shakes the window and puts it back where it was; `done` runs once it is over (not when
  // the window goes first). Returns at once.
  virtual void Shake(std::function<void()> done) = 0;
};

// The main window out of the way of a screenshot.
class CaptureWindow {
 public:
  virtual ~CaptureWindow() = default;
  virtual void HideMainWindow() = 0;
  virtual void ShowMainWindow() = 0;
};

// The files dropped on the main window, in order (the caller reads the list and clears it).
class DropList {
 public:
  virtual ~DropList() = default;
  virtual std::vector<std::string>& DropFileList() = 0;
};

// The notification popup.
class NotifyPopup {
 public:
  virtual ~NotifyPopup() = default;
  // A notice for it (the page's JSON text of one entry); answers "".
  virtual std::string afterRecvMsg(const std::string& data) = 0;
  // The chat the page opened (JSON text with "realid"); its row leaves the popup. Throws
  // wd::base::Error for a text that is no JSON object.
  virtual void AfterOpenChat(const std::string& data) = 0;
};

// The exchange with the ZIZ client.
class ZizExchange {
 public:
  virtual ~ZizExchange() = default;
  // How the program was started (0 login page, 1 by the ZIZ client).
  virtual int StartLoginType() const = 0;
  // One action to the ZIZ client; true when it reports success.
  virtual bool setDataToPLM(const std::string& action, const std::string& data) = 0;
};

// The program's version.
class VersionInfo {
 public:
  virtual ~VersionInfo() = default;
  // The program's file version, four numbers joined by ".".
  virtual std::string GetVersionInfo() const = 0;
};

// The picture viewer, which lives in the shell above the bridge.
class PictureViewer {
 public:
  virtual ~PictureViewer() = default;
  // Opens the viewer for the page's request (an object with "urls" and "index"); throws
  // wd::base::Error when it cannot.
  virtual void ShowPictures(const Json& request) = 0;
};

// The roles a link offers; null leaves one out.
struct MainWindowRoles {
  MainPage* page = nullptr;
  MainBrowser* browser = nullptr;
  MainWindow* window = nullptr;
  CaptureWindow* capture = nullptr;
  DropList* drops = nullptr;
  NotifyPopup* popup = nullptr;
  ZizExchange* ziz = nullptr;
  VersionInfo* version = nullptr;
  PictureViewer* viewer = nullptr;
};

// Links its roles while it lives (they outlive it). One link at a time: a second one throws
// wd::base::Error.
class RolesLink {
 public:
  explicit RolesLink(const MainWindowRoles& roles);
  ~RolesLink();
  RolesLink(const RolesLink&) = delete;
  RolesLink& operator=(const RolesLink&) = delete;

 private:
  const MainWindowRoles roles_;
};

// The linked roles; all null while nothing is linked.
MainWindowRoles LinkedRoles();

// A role of the link; throws wd::base::Error "No main window" while it is not linked.
MainPage& LinkedPage();
MainBrowser& LinkedBrowser();
MainWindow& LinkedWindow();
NotifyPopup& LinkedPopup();
ZizExchange& LinkedZiz();
VersionInfo& LinkedVersion();

}  // namespace wd::bridge
