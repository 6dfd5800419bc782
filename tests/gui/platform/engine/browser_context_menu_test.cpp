// The context menu: the client's model of WebKit's menu, what is shown after the client's
// edit, and real right clicks.
#include <webkit2/webkit2.h>

#include <tuple>

#include "platform/engine/browser_context_menu.h"
#include "platform/engine/engine_detail.h"
#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

using BrowserContextMenuTest = BrowserTest;

TEST(ContextMenuModel, RemoveAndAddItems) {
  ContextMenu menu;
  auto& items = menu.MutableItems();
  const int engineIds[] = {kMenuBack, kMenuForward, kMenuReload, kMenuOtherEngineItem, kMenuBack};
  for (int i = 0; i < 5; ++i) items.push_back({engineIds[i], "", false, i});
  items.push_back({kMenuOtherEngineItem, "", true, 5});

  struct Case {
    int id;
    bool removed;
  };
  const Case cases[] = {
      {kMenuBack, true}, {kMenuBack, false}, {kMenuStop, false}, {kMenuForward, true}};
  for (const Case& c : cases) EXPECT_EQ(menu.Remove(c.id), c.removed) << c.id;
  menu.AddSeparator();
  menu.AddItem(26501, "拷贝界面");

  std::vector<std::tuple<int, bool, int, std::string>> seen;
  for (const auto& item : menu.Items())
    seen.emplace_back(item.commandId, item.separator, item.engineIndex, item.label);
  const std::vector<std::tuple<int, bool, int, std::string>> expected{
      {kMenuReload, false, 2, ""},
      {kMenuOtherEngineItem, false, 3, ""},
      {kMenuOtherEngineItem, true, 5, ""},
      {kMenuOtherEngineItem, true, -1, ""},
      {26501, false, -1, "拷贝界面"}};
  EXPECT_EQ(seen, expected);
}

TEST(ContextMenuModel, WebKitActionsMapToCommandIds) {
  const std::pair<WebKitContextMenuAction, int> cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kMenuBack},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, kMenuForward},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kMenuReload},
      {WEBKIT_CONTEXT_MENU_ACTION_STOP, kMenuStop},
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, kMenuCut},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, kMenuCopy},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, kMenuPaste},
      {WEBKIT_CONTEXT_MENU_ACTION_DELETE, kMenuDelete},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kMenuSelectAll},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, kMenuOtherEngineItem},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, kMenuOtherEngineItem},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, kMenuOtherEngineItem},
  };
  for (const auto& [action, id] : cases)
    EXPECT_EQ(detail::CommandIdForStockAction(action), id) << action;
}

// The client's view of WebKit's items: the inspector goes with the separator just before it;
// each item keeps its place in WebKit's menu.
TEST(ContextMenuModel, EngineItemsBecomeTheClientsModel) {
  using Engine = BrowserContextMenu::EngineItem;
  using Seen = std::vector<std::tuple<int, bool, int>>;  // command id, separator, engine index
  const Engine sep{true, 0};
  const Engine inspect{false, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
  const Engine back{false, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK};
  const Engine reload{false, WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
  const Engine copy{false, WEBKIT_CONTEXT_MENU_ACTION_COPY};
  const Engine link{false, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK};
  struct Case {
    const char* name;
    std::vector<Engine> items;
    Seen expected;
  };
  const Case cases[] = {
      {"inspector last",
       {back, reload, sep, inspect},
       {{kMenuBack, false, 0}, {kMenuReload, false, 1}}},
      {"inspector first", {inspect, copy}, {{kMenuCopy, false, 1}}},
      {"one separator goes",
       {sep, sep, inspect, link},
       {{kMenuOtherEngineItem, true, 0}, {kMenuOtherEngineItem, false, 3}}},
      {"no inspector",
       {copy, sep, link},
       {{kMenuCopy, false, 0}, {kMenuOtherEngineItem, true, 1}, {kMenuOtherEngineItem, false, 2}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    Seen seen;
    const ContextMenu model = BrowserContextMenu::ModelOf(c.items);
    for (const auto& item : model.Items()) {
      EXPECT_TRUE(item.label.empty()) << c.name;
      seen.emplace_back(item.commandId, item.separator, item.engineIndex);
    }
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

// What is shown after the client's edit: each of WebKit's items at most once, none that WebKit
// did not offer, the client's separators and items where the client put them.
TEST(ContextMenuModel, ShownItemsFollowTheEditedModel) {
  ContextMenu menu;
  auto& items = menu.MutableItems();
  items.push_back({kMenuCopy, "", false, 1});
  items.push_back({kMenuCopy, "", false, 1});             // twice
  items.push_back({kMenuOtherEngineItem, "", false, 3});  // WebKit offered 3 items
  menu.AddSeparator();
  menu.AddItem(26501, "拷贝界面");
  items.push_back({kMenuBack, "", false, 0});  // moved to the end
  items.push_back({kMenuPaste, "", false, 2});

  std::vector<std::tuple<int, bool, int, std::string>> shown;
  for (const auto& item : BrowserContextMenu::ItemsToShow(menu, 3))
    shown.emplace_back(item.commandId, item.separator, item.engineIndex, item.label);
  const std::vector<std::tuple<int, bool, int, std::string>> expected{
      {kMenuCopy, false, 1, ""},
      {kMenuOtherEngineItem, true, -1, ""},
      {26501, false, -1, "拷贝界面"},
      {kMenuBack, false, 0, ""},
      {kMenuPaste, false, 2, ""}};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(BrowserContextMenu::ItemsToShow(menu, 0).size(), 2u);  // the client's own
}

// What WebKit is about to show, seen by a handler that runs after the engine's and keeps the
// menu from popping up.
struct ShownMenu {
  bool seen = false;
  std::vector<int> stockActions;
  std::vector<GAction*> actions;  // referenced; null for the engine's own items
  ~ShownMenu() {
    for (GAction* action : actions)
      if (action != nullptr) g_object_unref(action);
  }
  static gboolean Capture(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                          gpointer data) {
    auto* shown = static_cast<ShownMenu*>(data);
    shown->seen = true;
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      shown->stockActions.push_back(webkit_context_menu_item_is_separator(item)
                                        ? -1
                                        : webkit_context_menu_item_get_stock_action(item));
      GAction* action =
          webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM
              ? webkit_context_menu_item_get_gaction(item)
              : nullptr;
      shown->actions.push_back(action != nullptr ? G_ACTION(g_object_ref(action)) : nullptr);
    }
    return TRUE;
  }
};

TEST_F(BrowserContextMenuTest, RightClickMenuIsTrimmedExtendedAndRunsCommands) {
  LoadAndWait(server_->Url("/page?title=menu"));
  client_.editMenu = [](ContextMenu& menu) {
    menu.Remove(kMenuBack);
    menu.Remove(kMenuForward);
    menu.Remove(kMenuStop);
    menu.AddSeparator();
    menu.AddItem(kMenuReload, "重新加载");
    menu.AddItem(26501, "拷贝界面");
  };
  ShownMenu shown;
  const gulong handler =
      g_signal_connect_after(View(), "context-menu", G_CALLBACK(ShownMenu::Capture), &shown);
  SendButton(View(), 40, 40, 3, true);
  SendButton(View(), 40, 40, 3, false);
  ASSERT_TRUE(RunUntil([&] { return shown.seen; }));
  g_signal_handler_disconnect(View(), handler);

  // The engine's menu on a page: back, forward, reload; WebKit's "Inspect Element" (there
  // because the developer tools are enabled) is not the client's to see nor shown.
  std::vector<int> engineIds;
  for (const auto& item : client_.menuSeen) {
    EXPECT_GE(item.engineIndex, 0);
    if (!item.separator) engineIds.push_back(item.commandId);
  }
  EXPECT_NE(std::find(engineIds.begin(), engineIds.end(), kMenuBack), engineIds.end());
  EXPECT_NE(std::find(engineIds.begin(), engineIds.end(), kMenuReload), engineIds.end());

  // What WebKit shows: no back/forward/stop, the engine's other items in their order, then
  // the separator and the two items of the client.
  ASSERT_GE(shown.stockActions.size(), 3u);
  for (int action : shown.stockActions) {
    EXPECT_NE(action, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK);
    EXPECT_NE(action, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD);
    EXPECT_NE(action, WEBKIT_CONTEXT_MENU_ACTION_STOP);
    EXPECT_NE(action, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);
  }
  // Its separator went with it: the one before the client's items stands alone.
  ASSERT_GE(shown.stockActions.size(), 4u);
  EXPECT_NE(shown.stockActions[shown.stockActions.size() - 4], -1);
  const std::size_t n = shown.stockActions.size();
  EXPECT_EQ(shown.stockActions[n - 3], -1);
  ASSERT_NE(shown.actions[n - 2], nullptr);
  ASSERT_NE(shown.actions[n - 1], nullptr);

  // The client's command is raised; reload answered "not handled" is carried out by the engine.
  g_action_activate(shown.actions[n - 1], nullptr);
  EXPECT_EQ(client_.commands, std::vector<int>{26501});
  const auto loadEnds = [&] {
    return std::count_if(client_.events.begin(), client_.events.end(),
                         [](const std::string& e) { return e.rfind("loadend", 0) == 0; });
  };
  const auto before = loadEnds();
  g_action_activate(shown.actions[n - 2], nullptr);
  EXPECT_EQ(client_.commands, (std::vector<int>{26501, kMenuReload}));
  ASSERT_TRUE(RunUntil([&] { return loadEnds() > before; }));
}

// A menu asked for while the browser closes is not shown, nor offered to the client. The page
// has seen its "contextmenu" event and answered a script sent after it; by then WebKit has
// asked for its menu (as it does on the open browser first).
TEST_F(BrowserContextMenuTest, AClosingBrowserShowsNoMenu) {
  LoadAndWait(server_->Url("/page?title=menu"));
  browser_->ExecuteJavaScript("window.menus = 0; addEventListener('contextmenu', () => ++menus);");
  ShownMenu shown;
  const gulong handler =
      g_signal_connect_after(View(), "context-menu", G_CALLBACK(ShownMenu::Capture), &shown);
  const auto rightClick = [&](const char* count) {
    SendButton(View(), 40, 40, 3, true);
    SendButton(View(), 40, 40, 3, false);
    EXPECT_TRUE(RunUntil([&] { return Evaluate("String(menus)") == count; }));
    Evaluate("0");
  };
  rightClick("1");
  EXPECT_TRUE(shown.seen);
  EXPECT_FALSE(client_.menuSeen.empty());

  client_.delayClose = true;
  browser_->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return client_.Has("close"); }));
  shown.seen = false;
  client_.menuSeen.clear();
  rightClick("2");
  EXPECT_FALSE(shown.seen);
  EXPECT_TRUE(client_.menuSeen.empty());
  g_signal_handler_disconnect(View(), handler);
}

}  // namespace
}  // namespace wd::engine::test
