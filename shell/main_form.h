// The main window: the base browser window that shows the service's page, with the tray icon
// and its menu, the login and main sizes, the coloured title bar, the exit paths, the handle
// file that lets a second copy find it, and the receivers of what other processes and threads
// send it (a second copy, the transfer worker, the ZIZ client, the power manager).
//
// Outside messages arrive on its message endpoint (its handle): WM_COPYDATA from a second
// copy, WM_PLM_MSGDATA, WM_PLM_CLOSE and WM_PLM_NOTIFYIMOK from the ZIZ client, and the
// transfer reports WM_FILE_UPLOAD, WM_FILE_DOWNLOAD and WM_FILE_DOWNLOAD_COPY whose payload is
// the report's JSON text.
//
// Started by the ZIZ client (StartLoginType 1), the window reports "WDIsOK" to it while it is
// created and from then on ends the process once the ZIZ client's window is gone.
//
// The tray icon and the window's flashing are a MainTray of its own; the window is the
// notification popup's owner.
//
// Threads: GTK main thread only; outside messages, timers, the tray and the public methods
// the bridge calls all run there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/messages.h"
#include "platform/ui/timer.h"
#include "shell/base_form.h"
#include "shell/main_form_rules.h"
#include "shell/msg_notify_form.h"

typedef struct _cairo cairo_t;
typedef struct _GSignalInvocationHint GSignalInvocationHint;
typedef struct _GValue GValue;
typedef struct _GParamSpec GParamSpec;

namespace wd::os {
class ResumeWatch;
}
namespace wd::ui {
class TrayIcon;
}

namespace wd::shell {

class MainTray;

class TqnNewMainForm : public TcefBaseForm, public MsgNotifyOwner {
 public:
  explicit TqnNewMainForm(engine::EngineApp& engine);
  ~TqnNewMainForm() override;

  // The handle other processes address this window by.
  os::Handle Handle() const { return endpoint_->GetHandle(); }
  // ForceCloseTag lets the window really close; any other value hides it on close (minimizes
  // it while no notification area shows the tray icon).
  int Tag() const { return Tag_; }

  // Writes the handle file ExeDir() + HandleFileName: the handle's digits and CR LF; the same
  // first to SharedHandleFilePath(), where later copies of other program folders look (a
  // failure there is written to the debug output). Throws wd::base::FileError.
  void SaveHandleFile();

  // The login window: fixed at 400 x 600 hundredths of an inch, centred.
  void setLoginPage();
  // The main window: at least iwidth x iheight hundredths of an inch, centred.
  void setMainPage(int iwidth, int iheight);
  // The title-bar colour switches and the tray hint from the page's JSON text. Throws
  // wd::base::Error for a text that is not an object or a switch that is no Boolean text.
  std::string setTopBarColor(const std::string& data);
  // Restores a minimized window, else shows it, and raises it above the others once.
  std::string showMainFormTop() override;
  // Shows, de-iconifies and raises the window (tray click, menu "显示主界面").
  void act_ShowExecute();
  // Asks "确定退出当前系统吗？" and returns; Yes closes the screenshot tool and every window
  // and ends the process with exit code 0. While the question is open a second call asks
  // nothing more; the question goes with this window. `declined` (when given) runs on No,
  // also when the window goes first.
  void act_ExitExecute(std::function<void()> declined = {});
  // Ends the process with exit code 0 at once.
  void exitApp();
  // Ends the process with exit code 0 at once, marked for closing.
  void closeMainFormDirect();
  // The process was told to end (SIGTERM, SIGINT): the screenshot tool is closed as on the
  // asked exit, then closeMainFormDirect.
  void EndOnSignal();
  // Closes every browser window, this one last, without asking (WM_PLM_CLOSE).
  void CloseWinNoAfirm();
  // Loads the start address again.
  void reloadThePcProject();
  // Closes every popup browser window.
  void CloseScrollForm();
  std::string GetVersionInfo() const { return ProgramVersion(); }
  // The drop list; the caller reads it and clears it.
  std::vector<std::string>& getDropFileList() { return FDropFiles; }
  // Three flashes of the window (the urgency hint on and off) over 3 s.
  void doFlashWindow() override;
  // A desktop notification; msgType 1 information, 2 warning, 3 error, else no icon.
  void showBaloonHint(const std::string& title, const std::string& msg, int msgType);
  void ShowIMConfForm() {}
  // A notice for the notification popup (made on first use); always "".
  std::string afterRecvMsg(const std::string& data);
  // One request to the ZIZ client through the block named by StartParams' "sname": true when
  // its reply reports success. Failures show an error box. Does nothing and answers false
  // while IsDebugMode is set. Blocks for at most the request's time limit.
  bool setDataToPLM(const std::string& action, const std::string& data);

  // The screen's pixels per inch: GDK's screen resolution (the desktop's font DPI, Xft/DPI, in
  // GTK's units), 96 when the screen reports none.
  int ScreenDpi() const;

  // The tray icon and the window's flashing.
  MainTray& Tray() const { return *tray_; }
  ui::TrayIcon& trycnMain() const;

  // The notification popup's owner: the tray's part is the tray's.
  bool OwnerFocused() const override;
  void RunOwnerScript(const std::string& script) override { RunPageScript(script); }
  std::optional<ScreenRect> TrayIconArea() const override;
  ScreenPoint TrayMovePoint() const override;
  void SetTrayAnimate(bool on) override;

  // What tests observe.
  const TopBarState& TopBar() const { return topBar_; }
  bool tmr_CloseEnabled() const { return tmr_Close.Enabled(); }
  bool tmr_checkOnlineEnabled() const { return tmr_checkOnline.Enabled(); }
  unsigned tmr_CloseInterval() const { return tmr_Close.Interval(); }
  unsigned tmr_checkOnlineInterval() const { return tmr_checkOnline.Interval(); }
  // The ZIZ client's watch, a tick of tmr_Close: ends the process once the ZIZ client's window
  // is gone (a handle of 0 included).
  void tmr_CloseTimer();
  // Tests shorten the online-state period instead of waiting it out (the flash's: the tray's).
  void SetCheckOnlineIntervalForTest(unsigned ms) { tmr_checkOnline.SetInterval(ms); }
  // The system bus delivers the resume signal to the window.
  bool ResumeWatched() const;
  // The ZIZ client as the block last named it, and what the last request said of us.
  uint32_t PLMPID() const { return FPLMPID; }
  os::Handle PLMHandle() const { return FPLMHandle; }
  uint32_t WDID() const { return FWDID; }
  os::Handle WDHandle() const { return FWDHandle; }

  // How the process ends on the immediate exit paths; the default flushes the standard
  // streams and ends the process with the code. Tests put a recorder in place.
  using ProcessExit = std::function<void(int exitCode)>;
  void SetProcessExit(ProcessExit exit) { processExit_ = std::move(exit); }

 protected:
  bool CloseQuery() override;
  void FormShow() override;
  void HandleMessage(const ui::FormMessage& message) override;
  void OnLoadEnd(engine::Browser&, bool isMainFrame, const std::string& url,
                 int httpStatusCode) override;
  void OnAfterCreated(engine::Browser& browser) override;
  void OnLoadingStateChange(engine::Browser& browser, bool isLoading) override;

 private:
  // Starts the screenshot tool once, after the first page load is over: started earlier it
  // competes with the engine's processes for the start of the page.
  void StartScreenshotTool();
  int64_t HandleOutsideMessage(const os::Message& message);
  // WM_PLM_MSGDATA: the ZIZ client left an action in the block.
  void MsgDataFromPLM();
  // WM_PLM_NOTIFYIMOK: "WDIsOK" again; on success the window hides to the tray.
  void NotifyIMIsOK();
  // The block's name: "sname" of StartParams.
  static std::string PlmShareName();
  // A second copy's argument: show and raise the window; WParam 1 hands it to the page,
  // WParam 2 restores a minimized window.
  void OpenExistsForm(int64_t wParam, const std::string& text);
  // WM_CEFFORM_SNAPSHOT: the page's picture to a bitmap file the user names.
  void SaveSnapshot();

  void FormActivate();
  void FormDeactivate();
  void tmr_checkOnlineTimer();
  void WMPowerBroadCast();
  // The pointer rests on the tray icon: the popup, when it has entries, shows at the anchor.
  void TrayHover(int x, int anchorY);
  // The exit paths close the notification popup.
  static void CloseMsgNotifyForm();

  void BringToFront();
  // Size constraints (0: none) and, when the window is in normal state, centring.
  void ApplySize(int minWidth, int minHeight, int maxWidth, int maxHeight);
  void ShowNormalCaptionButtons();
  void EndProcess();
  // The exit question's Yes.
  void ExitAfterQuestion();
  static void CloseScreenshotTool();

  static int OnHeadDraw(GtkWidget* widget, cairo_t* cr, void* self);
  static int OnSurfaceDraw(GtkWidget* widget, cairo_t* cr, void* self);
  static void OnActiveChanged(GtkWidget* window, GParamSpec* pspec, void* self);
  void PaintTitleBar(GtkWidget* head, cairo_t* cr);

  int Tag_ = 0;
  // The ZIZ client ("plmid", "plmhandle" of the last block read) and ourselves as the last
  // request named us.
  uint32_t FPLMPID = 0;
  os::Handle FPLMHandle = 0;
  uint32_t FWDID = 0;
  os::Handle FWDHandle = 0;
  bool mainFrameReady_ = false;  // the browser's after-created has arrived
  bool exitQuestionOpen_ = false;
  // Who waits for the open exit question's No.
  std::vector<std::function<void()>> exitDeclined_;
  bool screenshotToolStarted_ = false;
  std::vector<std::string> FDropFiles;
  TopBarState topBar_;
  // What the last paint (or setLoginPage) set on the title bar.
  Rgb headColor_ = kBtnFaceColor;
  bool shapeNavVisible_ = false, shapeMidVisible_ = false, shapeLineVisible_ = false;
  Rgb canvasBrush_ = kCanvasColor;
  ProcessExit processExit_;

  ui::Timer tmr_Close;
  ui::Timer tmr_checkOnline;
  std::unique_ptr<MainTray> tray_;
  std::unique_ptr<os::ResumeWatch> resumeWatch_;
  std::unique_ptr<os::MessageEndpoint> endpoint_;
  unsigned long headDrawHandler_ = 0, surfaceDrawHandler_ = 0, activeHandler_ = 0;

  // Files dropped on the page: the browser's drag data fills the drop list.
  void WatchDrops(GtkWidget* browserWidget);
  static int OnDragData(GSignalInvocationHint*, unsigned count, const GValue* values,
                        void* self) noexcept;
  GtkWidget* dropWidget_ = nullptr;  // weak: null once the browser's widget is gone
  unsigned dropSignal_ = 0;
  unsigned long dropHook_ = 0;
};

// The one main window; owned by the application object.
extern TqnNewMainForm* qnNewMainForm;

}  // namespace wd::shell
