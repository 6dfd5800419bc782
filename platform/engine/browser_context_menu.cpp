/*
 * Rebuilds each WebKit context menu before it shows, so the client edits a plain list instead of
 * WebKit items. Shown reads the engine's items, and ModelOf turns them into a ContextMenu without
 * "Inspect Element". The client edits that list, and ItemsToShow filters it. The menu is then
 * refilled from it: engine items by their engineIndex, client items as new GSimpleActions.
 * Activating a client item reaches CommandActivated with the click point stored in x_ and y_.
 */
#include "platform/engine/browser_context_menu.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/base/guarded.h"
#include "platform/engine/engine_detail.h"

namespace wd::engine {

// Separators never match, so only real items go. Every engine item with no id of its own has
// kMenuOtherEngineItem, so Remove(kMenuOtherEngineItem) drops all of them at once.
bool ContextMenu::Remove(int commandId) {
  const auto removed = std::erase_if(items_, [commandId](const Item& item) {
    return !item.separator && item.commandId == commandId;
  });
  return removed > 0;
}

void ContextMenu::AddSeparator() {
  Item item;
  item.separator = true;
  items_.push_back(std::move(item));
}

void ContextMenu::AddItem(int commandId, std::string label) {
  Item item;
  item.commandId = commandId;
  item.label = std::move(label);
  items_.push_back(std::move(item));
}

BrowserContextMenu::BrowserContextMenu(Browser& browser, BrowserClient& client, WebKitWebView* view)
    : browser_(browser), client_(client) {
  handlers_.Connect(view, "context-menu", G_CALLBACK(OnContextMenu), this);
}

// Disconnecting the signal and every action handler means neither a new menu nor an item of a menu
// still open can call into this object afterwards.
void BrowserContextMenu::Detach() {
  handlers_.DisconnectAll();
  ClearActions();
}

ContextMenu BrowserContextMenu::ModelOf(const std::vector<EngineItem>& items) {
  ContextMenu model;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const EngineItem& item = items[i];
    // The separator just before "Inspect Element" goes with it, so no trailing separator is left:
    // [Back, Reload, sep, Inspect] becomes [Back, Reload].
    if (!item.separator && item.stockAction == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
      if (!model.Items().empty() && model.Items().back().separator) model.MutableItems().pop_back();
      continue;
    }
    ContextMenu::Item entry;
    // The index is into the engine's full list, dropped items included, so it can be used directly
    // on Shown's originals.
    entry.engineIndex = static_cast<int>(i);
    entry.separator = item.separator;
    if (!item.separator) entry.commandId = detail::CommandIdForStockAction(item.stockAction);
    model.MutableItems().push_back(std::move(entry));
  }
  return model;
}

std::vector<ContextMenu::Item> BrowserContextMenu::ItemsToShow(const ContextMenu& model,
                                                               std::size_t engineItems) {
  std::vector<ContextMenu::Item> shown;
  // Each engine item is shown at most once, and indices out of range are dropped. For 3 engine
  // items, a model of indices [0, 2, 2, -1] shows 0, 2 and the client's item.
  std::vector<bool> used(engineItems, false);
  for (const ContextMenu::Item& item : model.Items()) {
    if (item.engineIndex >= 0) {
      const auto index = static_cast<std::size_t>(item.engineIndex);
      if (index >= engineItems || used[index]) continue;
      used[index] = true;
    }
    shown.push_back(item);
  }
  return shown;
}

gboolean BrowserContextMenu::Shown(WebKitContextMenu* menu, GdkEvent* event) {
  // TRUE tells WebKit the signal was handled, so no menu appears.
  if (browser_.IsClosing()) return TRUE;  // no menu on a closing browser
  gdouble x = 0, y = 0;
  // Without an event or coordinates the point is (0, 0).
  if (event != nullptr && !gdk_event_get_coords(event, &x, &y)) x = y = 0;
  x_ = static_cast<int>(x);
  y_ = static_cast<int>(y);

  // Our references keep the engine's items alive while the menu is emptied and rebuilt.
  std::vector<base::GObjectPtr<WebKitContextMenuItem>> originals;
  std::vector<EngineItem> engineItems;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    engineItems.push_back(
        {separator, separator ? 0 : int(webkit_context_menu_item_get_stock_action(item))});
    originals.emplace_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
  }

  ContextMenu model = ModelOf(engineItems);
  client_.OnBeforeContextMenu(browser_, model);

  // The previous menu's actions are disconnected before new ones are made, so actions_ holds only
  // this menu's items.
  ClearActions();
  webkit_context_menu_remove_all(menu);
  for (const ContextMenu::Item& item : ItemsToShow(model, originals.size())) {
    if (item.engineIndex >= 0)
      webkit_context_menu_append(menu, originals[static_cast<std::size_t>(item.engineIndex)].get());
    else if (item.separator)
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    else
      AppendClientItem(menu, item);
  }
  // FALSE lets WebKit show the menu as rebuilt.
  return FALSE;
}

void BrowserContextMenu::AppendClientItem(WebKitContextMenu* menu, const ContextMenu::Item& item) {
  const std::string name = "wd-menu-" + std::to_string(item.commandId);
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  // The Command is freed by the closure's destroy notify when the handler is disconnected, so
  // ClearActions also releases it.
  const gulong handler = g_signal_connect_data(
      action, "activate", G_CALLBACK(OnAction), new Command{this, item.commandId},
      [](gpointer data, GClosure*) { delete static_cast<Command*>(data); }, GConnectFlags(0));
  // The action and handler id are kept so that ClearActions or Detach can disconnect them.
  actions_.push_back({base::GObjectPtr<GSimpleAction>(action), handler});
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                       G_ACTION(action), item.label.c_str(), nullptr));
}

void BrowserContextMenu::CommandActivated(int commandId) {
  const bool handled = client_.OnContextMenuCommand(browser_, commandId, x_, y_);
  // Only client-added items get here. A client item with the reload id reloads when the client
  // does not handle it; any other unhandled id does nothing.
  if (!handled && commandId == kMenuReload) browser_.Reload();
}

void BrowserContextMenu::ClearActions() {
  for (auto& entry : actions_) g_signal_handler_disconnect(entry.action.get(), entry.handler);
  actions_.clear();
}

gboolean BrowserContextMenu::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                                           WebKitHitTestResult*, gpointer self) noexcept {
  return base::Guarded("engine context-menu", gboolean(TRUE),
                       [&] { return static_cast<BrowserContextMenu*>(self)->Shown(menu, event); });
}

void BrowserContextMenu::OnAction(GSimpleAction*, GVariant*, gpointer data) noexcept {
  auto* command = static_cast<Command*>(data);
  base::Guarded("engine menu command",
                [&] { command->self->CommandActivated(command->commandId); });
}

namespace detail {

// Only these nine stock actions get ids; any other action becomes kMenuOtherEngineItem.
int CommandIdForStockAction(int webkitContextMenuAction) {
  switch (static_cast<WebKitContextMenuAction>(webkitContextMenuAction)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      return kMenuBack;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      return kMenuForward;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return kMenuReload;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      return kMenuStop;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return kMenuCut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return kMenuCopy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return kMenuPaste;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return kMenuDelete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return kMenuSelectAll;
    default:
      return kMenuOtherEngineItem;
  }
}

}  // namespace detail
}  // namespace wd::engine
