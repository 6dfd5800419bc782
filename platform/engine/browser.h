// One browser: a WebKitWebView and the events a browser window needs, in the engine's terms
// (load-error codes, window-open dispositions, context-menu command ids, Windows key codes)
// so that window code above this layer includes no WebKit header.
//
// Threads: GTK main thread only. Events run on the main thread too, never inside a call made by
// the client (they are raised from WebKit signals or from idle sources).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/process_message.h"
#include "platform/os/sealed_file.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GCancellable GCancellable;

namespace wd::engine {

class EngineApp;
class Browser;

// Load-error codes as the client's windows know them.
inline constexpr int kErrFailed = -2;
inline constexpr int kErrAborted = -3;
inline constexpr int kErrTimedOut = -7;
inline constexpr int kErrConnectionRefused = -102;
inline constexpr int kErrNameNotResolved = -105;
inline constexpr int kErrAddressUnreachable = -109;
inline constexpr int kErrCertInvalid = -207;

// Context-menu command ids of the engine's own items.
inline constexpr int kMenuBack = 100;
inline constexpr int kMenuForward = 101;
inline constexpr int kMenuReload = 102;
inline constexpr int kMenuReloadNoCache = 103;
inline constexpr int kMenuStop = 104;
inline constexpr int kMenuUndo = 110;
inline constexpr int kMenuRedo = 111;
inline constexpr int kMenuCut = 112;
inline constexpr int kMenuCopy = 113;
inline constexpr int kMenuPaste = 114;
inline constexpr int kMenuDelete = 115;
inline constexpr int kMenuSelectAll = 116;
inline constexpr int kMenuPrint = 131;
inline constexpr int kMenuViewSource = 132;
// Items the engine offers that have no id of their own above (open link, copy image, ...).
inline constexpr int kMenuOtherEngineItem = 0;

enum class WindowOpenDisposition : int {
  kUnknown = 0,
  kCurrentTab = 1,
  kSingletonTab = 2,
  kNewForegroundTab = 3,
  kNewBackgroundTab = 4,
  kNewPopup = 5,
  kNewWindow = 6,
};

struct PopupRequest {
  std::string targetUrl;
  // The target name of a link; WebKit does not tell the one window.open gives (the popup's
  // MainFrameName() knows it once its page has committed).
  std::string targetFrameName;
  WindowOpenDisposition disposition = WindowOpenDisposition::kUnknown;
  bool userGesture = false;
};

// What window.open asked for; place and size only when given.
struct PopupFeatures {
  std::optional<int> x{}, y{}, width{}, height{};
  bool menuBarVisible = true, statusBarVisible = true, toolBarVisible = true;
  bool locationBarVisible = true, scrollbarsVisible = true, resizable = true;
  bool fullscreen = false;
};

enum class KeyEventType { kRawKeyDown, kKeyDown, kKeyUp, kChar };

struct KeyEvent {
  KeyEventType type = KeyEventType::kRawKeyDown;
  int windowsKeyCode = 0;  // VK_* value: F12 123, Esc 27, 'A' 65 ...
  bool shift = false;
  bool control = false;
  bool alt = false;
};

// The context menu as a list the client edits; the engine shows what is left. WebKit's own
// "Inspect Element" item is never in it: the developer tools open through ShowDevTools.
class ContextMenu {
 public:
  struct Item {
    int commandId = kMenuOtherEngineItem;
    std::string label;
    bool separator = false;
    int engineIndex = -1;  // position in the engine's own menu; -1 for items the client added
  };

  // Removes every item with this id; false when there was none.
  bool Remove(int commandId);
  void AddSeparator();
  void AddItem(int commandId, std::string label);

  const std::vector<Item>& Items() const { return items_; }
  std::vector<Item>& MutableItems() { return items_; }

 private:
  std::vector<Item> items_;
};

struct LoadError {
  int code = kErrFailed;
  std::string text;  // e.g. "ERR_CONNECTION_REFUSED"
  std::string failedUrl;
  std::string message;  // the engine's own words, e.g. "Could not connect: Connection refused"
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The answer to one message from a web process: a message named `name` that carries `text`
// (TextBodyOf; the text moves into it uncopied). Send at most once, now or later. Dropped
// unsent, it tells the sender that nobody answered.
class ProcessMessageReply {
 public:
  virtual ~ProcessMessageReply() = default;
  virtual void Send(const std::string& name, os::TextOrFile text) = 0;
};

// A download the page started: the client decides where it goes.
class Download {
 public:
  virtual ~Download() = default;
  virtual std::string SuggestedFileName() const = 0;
  virtual std::string Url() const = 0;
  // Saves under `path`; empty path with `showDialog`: ask the user with a save dialog.
  virtual void Continue(const std::string& path, bool showDialog) = 0;
  virtual void Cancel() = 0;
};

class BrowserClient {
 public:
  virtual ~BrowserClient() = default;

  virtual void OnAfterCreated(Browser&) {}
  // A load of the main frame starts (a new document, not a sub-frame's navigation nor a
  // change within the document such as a new fragment or pushState). Navigations are never
  // cancelled.
  virtual void OnBeforeBrowse(Browser&, bool /*isMainFrame*/, const std::string& /*url*/) {}
  virtual void OnAddressChange(Browser&, const std::string& /*url*/) {}
  virtual void OnTitleChange(Browser&, const std::string& /*title*/) {}
  virtual void OnLoadingStateChange(Browser&, bool /*isLoading*/) {}
  virtual void OnLoadEnd(Browser&, bool /*isMainFrame*/, const std::string& /*url*/,
                         int /*httpStatusCode*/) {}
  virtual void OnLoadError(Browser&, bool /*isMainFrame*/, const LoadError&) {}

  // The page opens a window. Answer the browser that will host it, made with
  // Browser::CreatePopup(opener, ...) and not shown yet; nullptr cancels the popup.
  // WebKit tells the window's features only after it made the window, so this is raised when
  // the new page asks to be shown: a cancelled popup has briefly existed for the page
  // (window.open returned a window that is closed at once).
  virtual Browser* OnBeforePopup(Browser& /*opener*/, const PopupRequest&) { return nullptr; }
  // Raised on a popup browser when its page is ready to be shown.
  virtual void OnPopupReadyToShow(Browser&, const PopupFeatures&) {}

  virtual void OnBeforeContextMenu(Browser&, ContextMenu&) {}
  // Answer false to let the engine carry out its own items (reload, copy, ...).
  virtual bool OnContextMenuCommand(Browser&, int /*commandId*/, int /*x*/, int /*y*/) {
    return false;
  }

  // Before the page sees the key. Answer true to swallow it; set isKeyboardShortcut so that
  // OnKeyEvent sees the key before the page does.
  virtual bool OnPreKeyEvent(Browser&, const KeyEvent&, bool& /*isKeyboardShortcut*/) {
    return false;
  }
  // Keys marked as shortcuts, and keys the page did not consume. True: handled.
  // WebKitGTK never says whether the page used a key release: a release goes with its press
  // (the page kept the press: the release is the page's; otherwise it follows the page here,
  // and its answer changes nothing).
  virtual bool OnKeyEvent(Browser&, const KeyEvent&) { return false; }

  // Answer true when the client changes its window itself; false lets the engine make the
  // toplevel window full screen.
  virtual bool OnFullScreenModeChange(Browser&, bool /*fullscreen*/) { return false; }

  // Without an answer the download continues with a save dialog.
  virtual void OnBeforeDownload(Browser&, Download& download) { download.Continue("", true); }

  // The request headers of a main-frame load, and the response headers of the main frame's
  // document.
  virtual void OnBeforeResourceLoad(Browser&, const Headers& /*requestHeaders*/) {}
  virtual void OnResourceResponse(Browser&, const Headers& /*responseHeaders*/) {}

  // A message from the browser's web process. Answer false for names the client does not
  // know (the sender learns that nobody handled it).
  virtual bool OnProcessMessageReceived(Browser&, const ProcessMessage&,
                                        std::unique_ptr<ProcessMessageReply>) {
    return false;
  }

  // The developer tools closed themselves (their own close button); not raised by
  // CloseDevTools.
  virtual void OnDevToolsClosed(Browser&) {}

  // Close order: CloseBrowser → OnClose → (the browser's widget is destroyed) → OnBeforeClose.
  // Answer true from OnClose to destroy the widget yourself later with DestroyWidget (the
  // host window's own order); false lets the engine destroy it at once.
  virtual bool OnClose(Browser&) { return false; }
  // The last event; the Browser object may be deleted from here on (not inside the call).
  virtual void OnBeforeClose(Browser&) {}
};

enum class DevToolsDock { kRight, kBottom };

class Browser {
 public:
  // A new browser on the engine's in-memory data store, which all browsers share.
  // OnAfterCreated follows from the main loop. `client` must outlive the browser.
  static std::unique_ptr<Browser> Create(EngineApp& engine, BrowserClient& client);
  // The host of a popup that `opener`'s page opens; give it from OnBeforePopup. The engine
  // loads the popup's page itself.
  static std::unique_ptr<Browser> CreatePopup(Browser& opener, BrowserClient& client);

  virtual ~Browser() = default;
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // The widget to pack into the host window: the page and, when shown, the developer tools.
  virtual GtkWidget* Widget() const = 0;
  virtual bool IsPopup() const = 0;

  virtual void LoadURL(const std::string& url) = 0;
  virtual void Reload() = 0;
  virtual void StopLoad() = 0;
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual std::string CurrentUrl() const = 0;
  virtual std::string Title() const = 0;
  virtual bool IsLoading() const = 0;
  // The main frame's name: the target name a popup was opened with, else "". Read from the
  // page each time a main-frame load commits.
  virtual std::string MainFrameName() const = 0;

  // The main frame's document: each committed main-frame load makes a new one (a fragment
  // change or pushState keeps it). Cancelled once that document has gone, replaced or with
  // the browser's widget; what a document asked for ends with it. Lock it with a reference of
  // your own to keep it.
  virtual GCancellable* DocumentEnd() const = 0;
  // The origin (base::OriginOf) of the main frame's document, read when a main-frame load
  // commits; "" before the first commit and once the widget is gone. It names the document
  // that shows, whose scripts send the page's messages, never one a load is on its way to.
  virtual const std::string& DocumentOrigin() const = 0;

  // Runs the script in the main frame; nothing when there is no page.
  virtual void ExecuteJavaScript(const std::string& script) = 0;
  // Runs the script in the main frame and hands its value as text (strings as they are, other
  // values as JSON, undefined as "undefined"), or ok=false and the error message. `done` is
  // not called once the browser's widget is destroyed.
  virtual void EvaluateJavaScript(
      const std::string& script,
      std::function<void(bool ok, const std::string& valueOrError)> done) = 0;

  // Shows `html` as the main frame's document under the address `url`.
  virtual void LoadString(const std::string& html, const std::string& url) = 0;
  // The main frame's source as the server sent it (bytes as they are; empty without a page).
  // `done` is not called once the browser's widget is destroyed.
  virtual void GetSource(std::function<void(const std::string& source)> done) = 0;

  // The message's texts move into it, uncopied.
  virtual void SendProcessMessage(ProcessMessage message) = 0;
  // The same, with the web process's answer: ok=false when no handler there took the message
  // (or the page went away). Not called once the browser's widget is destroyed.
  virtual void SendProcessMessage(
      const ProcessMessage& message,
      std::function<void(bool ok, const ProcessMessage& reply)> onReply) = 0;

  // The engine's zoom level: 0 is 100 %, each step up or down a factor of 1.2.
  virtual void SetZoomLevel(double level) = 0;
  virtual double ZoomLevel() const = 0;
  virtual void Print() = 0;
  // A picture of the visible page, or nullptr on failure (the caller owns the reference).
  // Not called once the browser's widget is destroyed.
  virtual void TakeSnapshot(std::function<void(GdkPixbuf*)> done) = 0;

  // Shows the developer tools docked on `dock`'s side of Widget(), a quarter of its size when
  // they open; when they are open on the other side they move. WebKit cannot inspect the
  // element at a point, so x and y only open the tools.
  virtual void ShowDevTools(int x, int y, DevToolsDock dock) = 0;
  // The tools' height (docked at the bottom) or width (right) in pixels from their next
  // sizing on; 0, the start: a quarter of the pane.
  virtual void SetDevToolsExtent(int pixels) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool DevToolsVisible() const = 0;
  virtual DevToolsDock DevToolsSide() const = 0;

  // Starts the close order (see BrowserClient::OnClose). `force`: skip the page's
  // beforeunload handlers; without it the page may refuse, and the order starts only when it
  // agrees. A second call while closing does nothing.
  virtual void CloseBrowser(bool force) = 0;
  // Destroys the widget after OnClose answered true; OnBeforeClose follows.
  virtual void DestroyWidget() = 0;
  virtual bool IsClosing() const = 0;

  // A handle that outlives the browser: lock() gives the browser while it exists and null once
  // it has been destroyed. The locked pointer does not keep the browser alive: lock it, use it
  // at once, and let it go (GTK main thread only).
  std::weak_ptr<Browser> WeakPtr() const { return self_; }

 protected:
  Browser() = default;

 private:
  // Owns nothing: it only lets weak handles see the end of this object.
  const std::shared_ptr<Browser> self_{this, [](Browser*) {}};
};

}  // namespace wd::engine
