// The window class of every browser window: one browser in a custom frame, a panel that
// covers the page while it loads or after it failed, docked developer tools, a trimmed context
// menu, and the browser side of the page bridge.
//
// Threads: GTK main thread only. Engine events arrive there too; the handlers that the
// window's own messages finish post those messages to the form's queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/browser.h"
#include "platform/ui/form.h"

typedef struct _GtkWidget GtkWidget;

namespace wd::engine {
class EngineApp;
}

namespace wd::shell {

class TcefFormFrame;

inline constexpr uint32_t WM_CEFFORM_AFTERCREATED = 0x8100;
inline constexpr uint32_t WM_CEFFORM_DESTROY = 0x8101;
inline constexpr uint32_t WM_CEFFORM_SHOWDEVTOOLS = 0x8102;
inline constexpr uint32_t WM_CEFFORM_CLOSEDEVTOOLS = 0x8103;
inline constexpr uint32_t WM_CEFFORM_SNAPSHOT = 0x8104;
inline constexpr uint32_t WM_CEFFORM_BEFOREBROWSE = 0x8105;
inline constexpr uint32_t WM_CEFFORM_LOADEND = 0x8106;
inline constexpr uint32_t WM_CEFFORM_LOADERROR = 0x8107;

// Context-menu commands of our own.
inline constexpr int kMenuSnapshot = 26501;
inline constexpr int kMenuInspect = 26502;

inline constexpr char kLoadingText[] = "加载中...";
// The load-failure text: the engine's error text and the failed address.
std::string LoadFailedText(const std::string& errorText, const std::string& failedUrl);

// The page script that hands a "wendrel://" argument to the page:
// commonFunHandle({"HandType":"protocolEntry","data":{"argument":...}}); with non-ASCII
// characters as \uXXXX when `escapeNonAscii`, else as they are.
std::string ProtocolEntryScript(const std::string& argument, bool escapeNonAscii);

// Windows key codes the window reacts to.
inline constexpr int kVkEscape = 27;
inline constexpr int kVkF12 = 123;

class TcefBaseForm : public ui::Form, public engine::BrowserClient {
 public:
  explicit TcefBaseForm(engine::EngineApp& engine);
  TcefBaseForm(engine::EngineApp& engine, const ui::FormOptions& options);
  ~TcefBaseForm() override;

  bool Closing() const { return FClosing; }
  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& value);
  bool IsShowMenu() const { return FIsShowMenu; }
  void SetIsShowMenu(bool value) { FIsShowMenu = value; }
  bool IsShowTitle() const { return FIsShowTitle; }
  void SetIsShowTitle(bool value) { FIsShowTitle = value; }
  // The first argument of the program's command line, which ProtocolEntry hands to the page;
  // "" until start-up sets it.
  void SetFirstArgument(std::string argument) { firstArgument_ = std::move(argument); }

  // The browser, or null before it is created and after the window closed.
  engine::Browser* chrmMain() const { return browser_.get(); }

  // What tests and descendants observe of the loading and error panel.
  bool ErrorPanelInFront() const;
  int ErrorPanelTag() const { return errorTag_; }
  std::string ErrorPanelCaption() const;
  const std::vector<std::string>& RequestHeaders() const { return FRequest; }
  const std::vector<std::string>& ResponseHeaders() const { return FResponse; }
  TcefFormFrame& Frame() const { return *frame_; }

  // Key handling of the window (Windows key codes, as the engine reports them).
  bool HandleKeyDown(int keyCode);
  bool HandleKeyUp(int keyCode, bool shift, bool control);

  // Runs a script in the main frame: the one way the client's own scripts reach the page.
  // Skipped while there is no browser, and whenever the main frame's document is not of the
  // service's origin.
  void RunPageScript(const std::string& script);
  // Runs `script` in the frame named `frameName` when the web process finds one of the
  // service's origin there, else in the main frame, under RunPageScript's rule.
  void RunFrameScript(const std::string& frameName, const std::string& script);

 protected:
  virtual void LoadErrorHook(const std::string& url);
  virtual void BeforeBrowseHook(const std::string& url);
  virtual void ProtocolEntry(const std::string& url);

  // Creates the browser when there is none yet (the form is being shown).
  virtual void FormShow();
  // Puts a browser made elsewhere (a popup's) into the window.
  void AttachBrowser(std::unique_ptr<engine::Browser> browser);
  void ShowDevToolsAt(int x, int y);
  void CloseDevToolsPanel();

  // ui::Form
  void HandleMessage(const ui::FormMessage& message) override;
  bool CloseQuery() override;
  void OnClose(ui::CloseAction& action) override;
  void OnStateChanged() override;
  void OnResize() override;

  // engine::BrowserClient
  void OnAfterCreated(engine::Browser&) override;
  void OnBeforeBrowse(engine::Browser&, bool isMainFrame, const std::string& url) override;
  void OnAddressChange(engine::Browser&, const std::string& url) override;
  void OnTitleChange(engine::Browser&, const std::string& title) override;
  void OnLoadingStateChange(engine::Browser&, bool isLoading) override;
  void OnLoadEnd(engine::Browser&, bool isMainFrame, const std::string& url,
                 int httpStatusCode) override;
  void OnLoadError(engine::Browser&, bool isMainFrame, const engine::LoadError& error) override;
  engine::Browser* OnBeforePopup(engine::Browser& opener,
                                 const engine::PopupRequest& request) override;
  void OnBeforeContextMenu(engine::Browser&, engine::ContextMenu& menu) override;
  bool OnContextMenuCommand(engine::Browser&, int commandId, int x, int y) override;
  bool OnPreKeyEvent(engine::Browser&, const engine::KeyEvent& event,
                     bool& isKeyboardShortcut) override;
  bool OnKeyEvent(engine::Browser&, const engine::KeyEvent& event) override;
  bool OnFullScreenModeChange(engine::Browser&, bool fullscreen) override;
  void OnBeforeResourceLoad(engine::Browser&, const engine::Headers& headers) override;
  void OnResourceResponse(engine::Browser&, const engine::Headers& headers) override;
  bool OnClose(engine::Browser&) override;
  void OnBeforeClose(engine::Browser&) override;
  // A page's request: handed to the engine's dispatcher (the page bridge) when the page shows
  // the service's origin; any other page is not served.
  bool OnProcessMessageReceived(engine::Browser&, const engine::ProcessMessage& message,
                                std::unique_ptr<engine::ProcessMessageReply>) override;

  // Brings the page (false) or the loading/error panel (true) to the front.
  void ShowErrorPanel(bool inFront);
  bool IsCurrentAddress(const std::string& url) const;

  engine::EngineApp& engine_;
  std::string FURL = "about:blank";
  std::string CURL;
  bool Firstexecution = false;
  std::string firstArgument_;
  bool FCanClose = false;
  bool FClosing = false;
  bool FDevToolHShow = false;
  bool FIsShowMenu = false;
  bool FIsShowTitle = false;
  std::vector<std::string> FResponse;
  std::vector<std::string> FRequest;

 private:
  void BuildLayout();
  static void OnWindowShow(GtkWidget* widget, void* self);

  std::unique_ptr<engine::Browser> browser_;
  bool browserCreated_ = false;  // after-created has arrived
  int errorTag_ = 0;             // 0 loading, 1 error
  GtkWidget* pnl_cefView_ = nullptr;
  GtkWidget* pnl_Client_ = nullptr;
  GtkWidget* cefWinParent_ = nullptr;
  GtkWidget* pnl_Error_ = nullptr;
  std::unique_ptr<TcefFormFrame> frame_;
  unsigned long showHandler_ = 0;
};

}  // namespace wd::shell
