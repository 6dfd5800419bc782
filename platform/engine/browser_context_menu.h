// The context menu of one browser: WebKit's menu shown as a ContextMenu the client edits,
// rebuilt from what the client left, and the client's own items raised as commands.
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/engine/browser.h"
#include "platform/engine/signal_handlers.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitHitTestResult WebKitHitTestResult;

namespace wd::engine {

class BrowserContextMenu {
 public:
  // One item of WebKit's menu: a separator, or an item with its WebKitContextMenuAction.
  struct EngineItem {
    bool separator = false;
    int stockAction = 0;
  };

  // Menus of `view` reach `client` as `browser`'s. The browser holds the view.
  BrowserContextMenu(Browser& browser, BrowserClient& client, WebKitWebView* view);
  BrowserContextMenu(const BrowserContextMenu&) = delete;
  BrowserContextMenu& operator=(const BrowserContextMenu&) = delete;
  ~BrowserContextMenu() { Detach(); }

  // No menu and no command reaches the client after this.
  void Detach();

  // The client's view of WebKit's items: each with its place in `items` as engineIndex.
  // WebKit offers its inspector because the developer tools are enabled; they are the
  // client's to open (Browser::ShowDevTools), so that item goes, with the separator before it.
  static ContextMenu ModelOf(const std::vector<EngineItem>& items);
  // What the menu shows after the client's edit: WebKit's items the model still names (each
  // once, at its first place; an index outside `engineItems` names none), separators and the
  // client's items, in the model's order.
  static std::vector<ContextMenu::Item> ItemsToShow(const ContextMenu& model,
                                                    std::size_t engineItems);

 private:
  struct Command {
    BrowserContextMenu* self;
    int commandId;
  };
  struct Action {
    base::GObjectPtr<GSimpleAction> action;
    gulong handler;
  };

  gboolean Shown(WebKitContextMenu* menu, GdkEvent* event);
  void AppendClientItem(WebKitContextMenu* menu, const ContextMenu::Item& item);
  void CommandActivated(int commandId);
  void ClearActions();

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult*, gpointer self) noexcept;
  static void OnAction(GSimpleAction*, GVariant*, gpointer data) noexcept;

  Browser& browser_;
  BrowserClient& client_;
  SignalHandlers handlers_;
  // The client's items of the menu shown last.
  std::vector<Action> actions_;
  // Where the menu shown last was asked for, in the view's coordinates.
  int x_ = 0, y_ = 0;
};

}  // namespace wd::engine
