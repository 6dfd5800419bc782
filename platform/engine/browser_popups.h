// The windows one browser's pages open. WebKit asks for a view at once ("create") and tells the
// window's features only when the new page asks to be shown ("ready-to-show"); the client is
// asked then whether to host it (BrowserClient::OnBeforePopup), and a popup it does not host
// is closed.
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/engine/browser.h"
#include "platform/engine/signal_handlers.h"
#include "platform/engine/window_features_compat.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;

namespace wd::engine {

class BrowserPopups {
 public:
  // Raises OnPopupReadyToShow on the browser that hosts a popup.
  using ReadyFn = std::function<void(Browser& host, const PopupFeatures&)>;
  // Makes the browser that hosts a popup's view; `frameName` is the target name of a link.
  using HostFn = std::function<std::unique_ptr<Browser>(base::GObjectPtr<WebKitWebView> view,
                                                        std::string frameName)>;

  // Windows `view`'s pages open reach `client` with `opener`. The opener holds the view.
  BrowserPopups(Browser& opener, BrowserClient& client, WebKitWebView* view, ReadyFn ready);
  BrowserPopups(const BrowserPopups&) = delete;
  BrowserPopups& operator=(const BrowserPopups&) = delete;
  ~BrowserPopups() { Detach(); }

  // Closes the popups not yet decided on; none reaches the client after this.
  void Detach();

  // Within OnBeforePopup: the host of the popup being decided on, made by `makeHost` (once;
  // that host's "ready-to-show" follows). Null outside that call or once a host was made.
  std::unique_ptr<Browser> AdoptPending(const HostFn& makeHost);

 private:
  // A window the page opened, waiting for its features before the client is asked whether to
  // host it. Its view is null once a host took it.
  struct Pending {
    base::GObjectPtr<WebKitWebView> view;
    PopupRequest request;
    bool fromLink = false;
    // The geometry as the page asked for it, before WebKit fills and clamps it.
    compat::AskedGeometry asked;
    Browser* adoptedBy = nullptr;
    // Declared last: disconnected before the view goes.
    SignalHandlers readyHandler;
  };

  GtkWidget* Create(WebKitNavigationAction* action);
  void Ready(WebKitWebView* popupView);
  static void Drop(Pending& pending);

  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                             gpointer self) noexcept;
  static void OnReadyToShow(WebKitWebView* popup, gpointer self) noexcept;

  Browser& opener_;
  BrowserClient& client_;
  WebKitWebView* view_;
  ReadyFn ready_;
  SignalHandlers handlers_;
  std::vector<std::unique_ptr<Pending>> pending_;
  // The popup the client is deciding on in OnBeforePopup, if any.
  Pending* adopting_ = nullptr;
};

}  // namespace wd::engine
