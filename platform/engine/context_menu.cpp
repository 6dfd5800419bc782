/*
 * Keeps a ContextMenu's items as one ordered list of separators and client items, and maps
 * WebKit's stock context-menu actions to the engine's command ids.
 */
#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/engine/browser.h"
#include "platform/engine/engine_detail.h"

namespace wd::engine {

// Removes every non-separator item with that id, so duplicates all go; returns true if at least
// one was removed.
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

namespace detail {

// Only these nine actions have command ids of their own; every other WebKit action shares
// kMenuOtherEngineItem.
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
