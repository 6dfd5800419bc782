// Popups, the context menu and the developer tools.
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "platform/engine/engine_detail.h"
#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

using BrowserWindowTest = BrowserTest;

// A popup the opener's client hosts in a window of its own.
struct PopupHost {
  RecordingClient client;
  std::unique_ptr<Browser> browser;
  GtkWidget* window = nullptr;
  ~PopupHost() {
    browser.reset();
    if (window != nullptr) gtk_widget_destroy(window);
  }
  Browser* Create(Browser& opener) {
    browser = Browser::CreatePopup(opener, client);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), browser->Widget());
    return browser.get();
  }
};

TEST_F(BrowserWindowTest, ScriptPopupWithFeaturesIsHostedAndLoadsItsPage) {
  PopupHost host;
  client_.onPopup = [&](Browser& opener, const PopupRequest&) { return host.Create(opener); };
  LoadAndWait(server_->Url("/page?title=opener"));
  browser_->ExecuteJavaScript(
      "window.open('/page?title=Popup', 'chat', "
      "'left=10,top=20,width=400,height=300,toolbar=no');");
  ASSERT_TRUE(RunUntil([&] { return !host.client.readyToShow.empty(); }));

  ASSERT_EQ(client_.popupRequests.size(), 1u);
  const PopupRequest& request = client_.popupRequests[0];
  EXPECT_EQ(request.disposition, WindowOpenDisposition::kNewPopup);
  EXPECT_EQ(request.targetUrl, server_->Url("/page?title=Popup"));
  EXPECT_EQ(request.targetFrameName, "");  // WebKit does not tell it before the page runs
  const PopupFeatures& features = host.client.readyToShow[0];
  EXPECT_EQ(features.x, 10);
  EXPECT_EQ(features.y, 20);
  EXPECT_EQ(features.width, 400);
  EXPECT_EQ(features.height, 300);
  EXPECT_FALSE(features.toolBarVisible);
  EXPECT_TRUE(host.browser->IsPopup());

  gtk_widget_show_all(host.window);
  const std::string url = server_->Url("/page?title=Popup");
  ASSERT_TRUE(RunUntil([&] { return host.client.Has("loadend 200 " + url); }))
      << testing::PrintToString(host.client.events);
  ASSERT_TRUE(RunUntil([&] { return host.browser->MainFrameName() == "chat"; }));
  ASSERT_TRUE(RunUntil([&] { return host.client.Has("title Popup"); }));
  EXPECT_TRUE(host.client.afterCreated);

  host.browser->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return host.client.beforeClose; }));
  EXPECT_FALSE(client_.beforeClose);  // the opener lives on
}

TEST_F(BrowserWindowTest, DispositionFollowsHowThePageOpensTheWindow) {
  struct Case {
    const char* script;
    WindowOpenDisposition expected;
  };
  const Case cases[] = {
      {"window.open('/page?title=a');", WindowOpenDisposition::kNewWindow},
      {"window.open('/page?title=a', '_blank', 'width=300');", WindowOpenDisposition::kNewPopup},
      {"window.open('/page?title=a', '_blank', 'toolbar=no');", WindowOpenDisposition::kNewPopup},
      {"document.getElementById('blank').click();", WindowOpenDisposition::kNewForegroundTab},
  };
  LoadAndWait(server_->Url("/links"));
  for (const Case& c : cases) {
    client_.popupRequests.clear();
    browser_->ExecuteJavaScript(c.script);
    ASSERT_TRUE(RunUntil([&] { return !client_.popupRequests.empty(); })) << c.script;
    EXPECT_EQ(client_.popupRequests[0].disposition, c.expected) << c.script;
    EXPECT_EQ(client_.popupRequests[0].targetFrameName, "") << c.script;
  }

  // Real clicks on the link: plain, and with Ctrl held.
  const std::pair<GdkModifierType, WindowOpenDisposition> clicks[] = {
      {GdkModifierType(0), WindowOpenDisposition::kNewForegroundTab},
      {GDK_CONTROL_MASK, WindowOpenDisposition::kNewBackgroundTab}};
  for (const auto& [state, expected] : clicks) {
    client_.popupRequests.clear();
    SendButton(View(), 10, 10, 1, true, state);
    SendButton(View(), 10, 10, 1, false, GdkModifierType(state | GDK_BUTTON1_MASK));
    ASSERT_TRUE(RunUntil([&] { return !client_.popupRequests.empty(); })) << state;
    EXPECT_EQ(client_.popupRequests[0].disposition, expected) << state;
    EXPECT_TRUE(client_.popupRequests[0].userGesture);
  }
}

TEST_F(BrowserWindowTest, PopupCancelledByTheClientIsClosed) {
  LoadAndWait(server_->Url("/page?title=opener"));
  browser_->ExecuteJavaScript("window.w = window.open('/page?title=no', 'x', 'width=200');");
  ASSERT_TRUE(RunUntil([&] { return !client_.popupRequests.empty(); }));
  ASSERT_TRUE(
      RunUntil([&] { return Evaluate("String(!!window.w && window.w.closed)") == "true"; }));
  EXPECT_EQ(client_.popupRequests.size(), 1u);
}

// --- context menu ---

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

TEST_F(BrowserWindowTest, RightClickMenuIsTrimmedExtendedAndRunsCommands) {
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

// --- developer tools ---

TEST_F(BrowserWindowTest, DevToolsDockRightThenBottomThenClose) {
  LoadAndWait(server_->Url("/page?title=tools"));
  GtkPaned* paned = GTK_PANED(browser_->Widget());
  const auto docked = [&] {
    GtkWidget* child = gtk_paned_get_child2(paned);
    return child != nullptr && gtk_widget_get_visible(child);
  };

  browser_->ShowDevTools(0, 0, DevToolsDock::kRight);
  EXPECT_TRUE(browser_->DevToolsVisible());
  EXPECT_EQ(browser_->DevToolsSide(), DevToolsDock::kRight);
  ASSERT_TRUE(RunUntil(docked));
  EXPECT_EQ(gtk_paned_get_child2(paned),
            GTK_WIDGET(webkit_web_inspector_get_web_view(
                webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(View())))));
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), GTK_ORIENTATION_HORIZONTAL);
  // The tools take a quarter once the pane's layout has settled.
  const auto quarter = [&](int (*size)(GtkWidget*)) {
    RunUntil(
        [&] {
          const int total = size(GTK_WIDGET(paned));
          return std::abs(gtk_paned_get_position(paned) - (total - total / 4)) <= 10;
        },
        2s);
    return size(GTK_WIDGET(paned));
  };
  const int width = quarter(gtk_widget_get_allocated_width);
  EXPECT_NEAR(gtk_paned_get_position(paned), width - width / 4, 10);

  browser_->ShowDevTools(0, 0, DevToolsDock::kBottom);
  EXPECT_EQ(browser_->DevToolsSide(), DevToolsDock::kBottom);
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), GTK_ORIENTATION_VERTICAL);
  const int height = quarter(gtk_widget_get_allocated_height);
  EXPECT_NEAR(gtk_paned_get_position(paned), height - height / 4, 10);
  EXPECT_TRUE(docked());

  browser_->CloseDevTools();
  EXPECT_FALSE(browser_->DevToolsVisible());
  ASSERT_TRUE(RunUntil([&] { return gtk_paned_get_child2(paned) == nullptr; }));

  browser_->ShowDevTools(0, 0, DevToolsDock::kRight);
  ASSERT_TRUE(RunUntil(docked));
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), GTK_ORIENTATION_HORIZONTAL);
}

TEST_F(BrowserWindowTest, DevToolsThatCloseThemselvesAreReported) {
  LoadAndWait(server_->Url("/page?title=tools"));
  GtkPaned* paned = GTK_PANED(browser_->Widget());
  browser_->ShowDevTools(0, 0, DevToolsDock::kBottom);
  ASSERT_TRUE(RunUntil([&] { return gtk_paned_get_child2(paned) != nullptr; }, 30s));
  // Closed by the client: nothing to report (WebKit says "closed" within the call).
  browser_->CloseDevTools();
  EXPECT_FALSE(client_.Has("devtoolsclosed"));

  browser_->ShowDevTools(0, 0, DevToolsDock::kBottom);
  ASSERT_TRUE(RunUntil([&] { return gtk_paned_get_child2(paned) != nullptr; }, 30s));
  // Their own close button closes the inspector the same way.
  webkit_web_inspector_close(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(View())));
  EXPECT_TRUE(RunUntil([&] { return client_.Has("devtoolsclosed"); }, 30s));
  EXPECT_FALSE(browser_->DevToolsVisible());
  EXPECT_TRUE(RunUntil([&] { return gtk_paned_get_child2(paned) == nullptr; }, 30s));
}

// --- printing ---

GtkWidget* ShownPrintDialog() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

// Print returns at once with the dialog open over the browser's window; the answer comes later,
// and the dialog goes with its window.
TEST_F(BrowserWindowTest, PrintShowsItsDialogWithoutWaitingForIt) {
  LoadAndWait(server_->Url("/page?title=print"));
  browser_->Print();
  GtkWidget* dialog = ShownPrintDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window_));

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(ShownPrintDialog(), nullptr);

  browser_->Print();
  ASSERT_NE(ShownPrintDialog(), nullptr);
  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_EQ(ShownPrintDialog(), nullptr);
}

}  // namespace
}  // namespace wd::engine::test
