// The browser windows over real WebKit pages from a local server: loading and error panel,
// close protocol, context menu, keys and developer tools, popups and the close-all relay.
#include "shell/base_form.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/common/common.h"
#include "platform/engine/engine_app.h"
#include "platform/ui/application.h"
#include "shell/forms_mgr.h"
#include "shell/main_form.h"
#include "shell/startup.h"
#include "tests/gui/shell/test_site.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/page_script.h"
#include "tests/support/temp_dir.h"

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;
using test::RunUntilIdle;

using MenuItems = std::vector<std::pair<int, std::string>>;  // separators as {-1, ""}

// Opens the protected handlers to the tests and records the menus the window leaves for the
// engine to show.
class TestForm : public TcefBaseForm {
 public:
  using TcefBaseForm::OnContextMenuCommand;
  using TcefBaseForm::TcefBaseForm;

  void OnBeforeContextMenu(engine::Browser& browser, engine::ContextMenu& menu) override {
    TcefBaseForm::OnBeforeContextMenu(browser, menu);
    MenuItems items;
    for (const auto& item : menu.Items())
      items.emplace_back(item.separator ? -1 : item.commandId, item.separator ? "" : item.label);
    menus.push_back(std::move(items));
  }
  std::vector<MenuItems> menus;
};

class BaseFormTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    core::SetExeDir(WD_APP_DIR);
    HandleFileName = "ko.koh";
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  }

  // A form owned by the application, as the program's windows are.
  TestForm* NewForm() {
    auto form = std::make_unique<TestForm>(cefCreateGlobalCEFApp());
    TestForm* raw = form.get();
    ui::Application::Instance().Adopt(std::move(form));
    return raw;
  }

  // A form showing the site's page once it has loaded; null when it does not.
  TestForm* LoadedForm() {
    TestForm* form = NewForm();
    form->SetURL(site_.Url("/page.html"));
    form->Show();
    return RunUntil([&] { return !form->ErrorPanelInFront(); }) ? form : nullptr;
  }

  // Closes the form by its protocol and waits until it is gone.
  static bool CloseAndWait(TcefBaseForm* form) {
    form->Close();
    return RunUntil([form] { return !ui::Application::Instance().Owns(form); });
  }

  test::TestSite site_;
};

TEST_F(BaseFormTest, ShowsThePageOnceItHasLoaded) {
  TestForm* form = NewForm();
  EXPECT_TRUE(form->ErrorPanelInFront());
  EXPECT_EQ(form->ErrorPanelCaption(), "加载中...");
  form->SetURL(site_.Url("/page.html"));
  form->Show();
  ASSERT_TRUE(RunUntil([&] { return !form->ErrorPanelInFront(); }));
  EXPECT_EQ(site_.pageHits, 1);
  EXPECT_TRUE(RunUntil([&] { return form->chrmMain()->Title() == "Page one"; }));

  // The same address again loads nothing.
  form->SetURL(site_.Url("/page.html"));
  RunFor(300ms);  // a load would ask the server meanwhile
  EXPECT_EQ(site_.pageHits, 1);
  EXPECT_TRUE(CloseAndWait(form));
}

TEST_F(BaseFormTest, ABlankPageKeepsTheLoadingPanel) {
  TestForm* form = NewForm();
  form->Show();
  ASSERT_TRUE(RunUntil([&] {
    return form->chrmMain() && !form->chrmMain()->IsLoading() &&
           form->chrmMain()->CurrentUrl() == "about:blank";
  }));
  ASSERT_TRUE(RunUntilIdle());  // the window's answer to the load's end
  EXPECT_TRUE(form->ErrorPanelInFront());
  EXPECT_EQ(form->ErrorPanelCaption(), "加载中...");
  EXPECT_TRUE(CloseAndWait(form));
}

TEST_F(BaseFormTest, AFailedLoadShowsTheErrorUntilTheNextNavigation) {
  TestForm* form = NewForm();
  const std::string badUrl = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x.html";
  form->SetURL(badUrl);
  form->Show();
  ASSERT_TRUE(RunUntil([&] { return form->ErrorPanelTag() == 1; }));
  EXPECT_TRUE(form->ErrorPanelInFront());
  EXPECT_EQ(form->ErrorPanelCaption(), LoadFailedText("ERR_CONNECTION_REFUSED", badUrl));
  EXPECT_EQ(form->ErrorPanelCaption(),
            "加载失败(ERR_CONNECTION_REFUSED)，请检查配置参数(" + badUrl + ")是否正确");

  form->SetURL(site_.Url("/page.html"));
  ASSERT_TRUE(RunUntil([&] { return form->ErrorPanelTag() == 0; }));
  ASSERT_TRUE(RunUntil([&] { return !form->ErrorPanelInFront(); }));
  EXPECT_TRUE(CloseAndWait(form));
}

TEST_F(BaseFormTest, CloseWaitsForTheBrowser) {
  TestForm* form = LoadedForm();
  ASSERT_NE(form, nullptr);
  const int registered = FormsMgr().GetCefFormsCount();

  form->Close();
  EXPECT_TRUE(form->Closing());
  EXPECT_TRUE(ui::Application::Instance().Owns(form));  // not before the browser has closed
  form->Close();                                        // changes nothing meanwhile
  ASSERT_TRUE(RunUntil([&] { return !ui::Application::Instance().Owns(form); }));
  EXPECT_EQ(FormsMgr().GetCefFormsCount(), registered - 1);
}

TEST_F(BaseFormTest, ContextMenuIsTrimmedAndExtended) {
  TestForm* form = NewForm();
  form->Show();
  ASSERT_TRUE(RunUntil([&] { return form->chrmMain() != nullptr; }));
  auto menuFor = [&](bool showMenu) {
    engine::ContextMenu menu;
    for (int id :
         {engine::kMenuBack, engine::kMenuForward, engine::kMenuReload, engine::kMenuReloadNoCache,
          engine::kMenuStop, engine::kMenuCopy, engine::kMenuPrint, engine::kMenuViewSource}) {
      menu.AddItem(id, "x");
    }
    form->SetIsShowMenu(showMenu);
    form->OnBeforeContextMenu(*form->chrmMain(), menu);
    return form->menus.back();
  };
  // The engine's reload goes as well: "重新加载" is the window's own, with the extra items.
  EXPECT_EQ(menuFor(false), (MenuItems{{engine::kMenuCopy, "x"}}));
  EXPECT_EQ(menuFor(true), (MenuItems{{engine::kMenuCopy, "x"},
                                      {-1, ""},
                                      {engine::kMenuReload, "重新加载"},
                                      {kMenuSnapshot, "拷贝界面"},
                                      {kMenuInspect, "检查元素"}}));
  EXPECT_TRUE(CloseAndWait(form));
}

// A right-click on a page (the menu key here) in the real engine: only the window's own
// items, and those only with IsShowMenu; none of WebKit's page items (reload, "Inspect
// Element").
TEST_F(BaseFormTest, PageMenuHoldsOnlyTheWindowsOwnItems) {
  TestForm* form = LoadedForm();
  ASSERT_NE(form, nullptr);
  GtkWidget* view = gtk_paned_get_child1(GTK_PANED(form->chrmMain()->Widget()));
  ASSERT_NE(view, nullptr);
  // Runs after the engine's handler and keeps the menu from popping up.
  const gulong keep = g_signal_connect_after(
      view, "context-menu",
      G_CALLBACK(+[](GtkWidget*, gpointer, gpointer, gpointer, gpointer) { return TRUE; }),
      nullptr);
  const struct {
    bool showMenu;
    MenuItems items;
  } cases[] = {
      {false, {}},
      {true,
       {{-1, ""},
        {engine::kMenuReload, "重新加载"},
        {kMenuSnapshot, "拷贝界面"},
        {kMenuInspect, "检查元素"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.showMenu);
    form->SetIsShowMenu(c.showMenu);
    const size_t before = form->menus.size();
    gboolean handled = FALSE;
    g_signal_emit_by_name(view, "popup-menu", &handled);
    ASSERT_TRUE(RunUntil([&] { return form->menus.size() > before; }));
    EXPECT_EQ(form->menus.back(), c.items);
  }
  g_signal_handler_disconnect(view, keep);
  EXPECT_TRUE(CloseAndWait(form));
}

// The service's app routes by the address's fragment and adds frames: none of that is a load
// of the page, so the loading panel stays away and the header copies keep the page's own.
TEST_F(BaseFormTest, ChangesInsideThePageKeepItShown) {
  TestForm* form = LoadedForm();
  ASSERT_NE(form, nullptr);
  engine::Browser& browser = *form->chrmMain();
  const auto hasLine = [](const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  const std::vector<std::string> request = form->RequestHeaders();
  const std::vector<std::string> response = form->ResponseHeaders();
  EXPECT_TRUE(hasLine(request, "Accept=text/html")) << testing::PrintToString(request);
  EXPECT_TRUE(hasLine(response, "Content-Type=text/html")) << testing::PrintToString(response);

  const auto frameLoaded = [&] {
    return test::EvaluateInPage(&browser, "String(window.frameLoaded)") == "true";
  };
  const struct {
    const char* name;
    std::string script;
    std::function<bool()> done;
  } cases[] = {
      {"hash change", "location.hash = '#/main/chat'; 'ok'",
       [&] { return browser.CurrentUrl() == site_.Url("/page.html#/main/chat"); }},
      {"pushState", "history.pushState({}, '', '/app/state'); 'ok'",
       [&] { return browser.CurrentUrl() == site_.Url("/app/state"); }},
      {"frame",
       "window.frameLoaded = false; const f = document.createElement('iframe');"
       "f.onload = () => { window.frameLoaded = true; }; f.src = '/popup.html';"
       "document.body.appendChild(f); 'ok'",
       frameLoaded},
      {"blank frame",
       "window.frameLoaded = false; const g = document.createElement('iframe');"
       "g.onload = () => { window.frameLoaded = true; }; document.body.appendChild(g); 'ok'",
       frameLoaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test::EvaluateInPage(&browser, c.script), "ok");
    ASSERT_TRUE(RunUntil(c.done));
    EXPECT_FALSE(form->ErrorPanelInFront()) << form->ErrorPanelCaption();
    EXPECT_EQ(form->RequestHeaders(), request);
    EXPECT_EQ(form->ResponseHeaders(), response);
  }
  EXPECT_EQ(site_.pageHits, 1);
  EXPECT_TRUE(CloseAndWait(form));
}

TEST_F(BaseFormTest, F12AndCtrlF12DockTheDeveloperTools) {
  TestForm* form = LoadedForm();
  ASSERT_NE(form, nullptr);
  engine::Browser& browser = *form->chrmMain();

  // F12: right; F12 again: closed.
  EXPECT_TRUE(form->HandleKeyUp(kVkF12, false, false));
  ASSERT_TRUE(RunUntil([&] { return browser.DevToolsVisible(); }));
  EXPECT_EQ(browser.DevToolsSide(), engine::DevToolsDock::kRight);
  form->HandleKeyUp(kVkF12, false, false);
  ASSERT_TRUE(RunUntil([&] { return !browser.DevToolsVisible(); }));

  // F12 then Ctrl+F12: right, then moved to the bottom.
  form->HandleKeyUp(kVkF12, false, false);
  ASSERT_TRUE(RunUntil([&] { return browser.DevToolsVisible(); }));
  form->HandleKeyUp(kVkF12, false, true);
  ASSERT_TRUE(RunUntil([&] { return browser.DevToolsSide() == engine::DevToolsDock::kBottom; }));
  EXPECT_TRUE(browser.DevToolsVisible());

  // "Inspect" from the context menu opens them on the current side.
  form->HandleKeyUp(kVkF12, false, true);
  ASSERT_TRUE(RunUntil([&] { return !browser.DevToolsVisible(); }));
  form->OnContextMenuCommand(browser, kMenuInspect, 10, 20);
  ASSERT_TRUE(RunUntil([&] { return browser.DevToolsVisible(); }));
  EXPECT_EQ(browser.DevToolsSide(), engine::DevToolsDock::kBottom);

  EXPECT_TRUE(form->HandleKeyDown(kVkEscape));
  EXPECT_TRUE(form->HandleKeyDown(kVkF12));
  EXPECT_FALSE(form->HandleKeyDown('A'));
  EXPECT_TRUE(CloseAndWait(form));
}

}  // namespace
}  // namespace wd::shell
