/*
 * Handles the windows a page opens, in two steps. On "create", Create builds a related view,
 * records the request from the navigation action, and keeps the view in pending_, which holds its
 * only reference. On the view's "ready-to-show", Ready takes the entry out of pending_, settles
 * the disposition from the window features, and asks the client through OnBeforePopup. During that
 * call adopting_ points at the entry, so AdoptPending can hand the view to a host the client
 * makes. If the client returns that host, ready_ is raised; otherwise the view is destroyed.
 */
#include "platform/engine/browser_popups.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/engine/engine_detail.h"

namespace wd::engine {

BrowserPopups::BrowserPopups(Browser& opener, BrowserClient& client, WebKitWebView* view,
                             ReadyFn ready)
    : opener_(opener), client_(client), view_(view), ready_(std::move(ready)) {
  handlers_.Connect(view, "create", G_CALLBACK(OnCreate), this);
}

// Destroys each view still waiting; views already taken out by Ready are no longer in pending_.
void BrowserPopups::Detach() {
  handlers_.DisconnectAll();
  for (auto& pending : pending_) Drop(*pending);
  pending_.clear();
}

// Both adoptedBy and the moved-out view refuse a second adoption within the same call.
std::unique_ptr<Browser> BrowserPopups::AdoptPending(const HostFn& makeHost) {
  Pending* pending = adopting_;
  if (pending == nullptr || pending->adoptedBy != nullptr || !pending->view) return nullptr;
  std::unique_ptr<Browser> host =
      makeHost(std::move(pending->view), pending->request.targetFrameName);
  pending->adoptedBy = host.get();
  return host;
}

GtkWidget* BrowserPopups::Create(WebKitNavigationAction* action) {
  // Returning null tells WebKit that no window is opened.
  if (opener_.IsClosing()) return nullptr;
  auto pending = std::make_unique<Pending>();
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  pending->request.targetUrl =
      request ? base::TextOrEmpty(webkit_uri_request_get_uri(request)) : std::string();
  std::string frameName = base::TextOrEmpty(webkit_navigation_action_get_frame_name(action));
  // "_blank" names no frame, so it is stored as empty.
  if (frameName == "_blank") frameName.clear();
  pending->request.targetFrameName = frameName;
  pending->request.userGesture = webkit_navigation_action_is_user_gesture(action);
  pending->fromLink =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // Links take their disposition from the mouse button and modifiers now. Script opens get
  // kNewWindow until Ready decides from the features.
  pending->request.disposition =
      pending->fromLink
          ? detail::DispositionForLink(webkit_navigation_action_get_mouse_button(action),
                                       webkit_navigation_action_get_modifiers(action))
          : WindowOpenDisposition::kNewWindow;
  pending->view = detail::NewRelatedView(view_);
  pending->readyHandler.Connect(pending->view.get(), "ready-to-show", G_CALLBACK(OnReadyToShow),
                                this);
  // Watching starts at once, before ready-to-show, so the geometry the page asks for is captured.
  pending->asked.Watch(webkit_web_view_get_window_properties(pending->view.get()));
  // WebKit takes the view without a reference of its own; ours lives in the pending entry.
  GtkWidget* widget = GTK_WIDGET(pending->view.get());
  pending_.push_back(std::move(pending));
  return widget;
}

void BrowserPopups::Ready(WebKitWebView* popupView) {
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [popupView](const auto& p) { return p->view.get() == popupView; });
  if (it == pending_.end()) return;
  // The entry leaves pending_ before the client is asked, so from here only this function decides
  // its fate.
  std::unique_ptr<Pending> pending = std::move(*it);
  pending_.erase(it);
  pending->readyHandler.DisconnectAll();

  const PopupFeatures features = compat::FeaturesFromWindowProperties(
      webkit_web_view_get_window_properties(popupView), pending->asked);
  if (!pending->fromLink) pending->request.disposition = detail::DispositionForScriptOpen(features);

  Browser* host = nullptr;
  if (!opener_.IsClosing()) {
    adopting_ = pending.get();
    // adopting_ is reset on every path, and a view not yet adopted is destroyed before the
    // exception goes on.
    try {
      host = client_.OnBeforePopup(opener_, pending->request);
    } catch (...) {
      adopting_ = nullptr;
      Drop(*pending);
      throw;
    }
    adopting_ = nullptr;
  }
  // If the client returns no host, or one not made through AdoptPending for this popup, the view
  // is destroyed. After an adoption the view is already moved, and Drop only disconnects.
  if (host != nullptr && pending->adoptedBy == host) {
    ready_(*host, features);
  } else {
    Drop(*pending);
  }
}

// Disconnects first, so no ready-to-show reaches this object; a view already moved to a host is
// left alone.
void BrowserPopups::Drop(Pending& pending) {
  pending.readyHandler.DisconnectAll();
  if (!pending.view) return;
  gtk_widget_destroy(GTK_WIDGET(pending.view.get()));
  pending.view.reset();
}

GtkWidget* BrowserPopups::OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                                   gpointer self) noexcept {
  return base::Guarded("engine create", static_cast<GtkWidget*>(nullptr),
                       [&] { return static_cast<BrowserPopups*>(self)->Create(action); });
}

void BrowserPopups::OnReadyToShow(WebKitWebView* popup, gpointer self) noexcept {
  base::Guarded("engine ready-to-show", [&] { static_cast<BrowserPopups*>(self)->Ready(popup); });
}

namespace detail {

WindowOpenDisposition DispositionForLink(guint mouseButton, guint gdkModifierState) {
  // The middle button (2) or Control opens in the background; e.g. a plain left click gives
  // kNewForegroundTab.
  const bool background = mouseButton == 2 || (gdkModifierState & GDK_CONTROL_MASK) != 0;
  return background ? WindowOpenDisposition::kNewBackgroundTab
                    : WindowOpenDisposition::kNewForegroundTab;
}

// Any geometry asked for, any bar hidden, or not resizable makes a popup. With no geometry, all
// bars shown and resizable, the result is kNewWindow.
WindowOpenDisposition DispositionForScriptOpen(const PopupFeatures& f) {
  const bool popup = f.x || f.y || f.width || f.height || !f.toolBarVisible || !f.menuBarVisible ||
                     !f.locationBarVisible || !f.statusBarVisible || !f.scrollbarsVisible ||
                     !f.resizable;
  return popup ? WindowOpenDisposition::kNewPopup : WindowOpenDisposition::kNewWindow;
}

}  // namespace detail
}  // namespace wd::engine
