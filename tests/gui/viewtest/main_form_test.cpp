// The test browser's window and its actions over the real engine.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "tests/gui/viewtest/viewtest_test_support.h"
#include "tests/support/test_presenters.h"

namespace wd::viewtest::test {
namespace {

using namespace std::chrono_literals;
using wd::test::RunUntil;

using MainFormTest = ViewtestWindowTest;

// The first check item in the menus under `shell` (the menu bar).
GtkCheckMenuItem* FindCheckItem(GtkWidget* shell) {
  // Searches depth first through the items and their submenus and returns the first check item it
  // finds, or nullptr if there is none.
  GtkCheckMenuItem* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  // The loop also stops as soon as a nested call has found an item.
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
    if (GTK_IS_CHECK_MENU_ITEM(l->data)) {
      found = GTK_CHECK_MENU_ITEM(l->data);
    } else if (GTK_IS_MENU_ITEM(l->data)) {
      // Plain items without a submenu are skipped.
      if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data)))
        found = FindCheckItem(submenu);
    }
  }
  // gtk_container_get_children returns a new list that the caller frees; the widgets in it are not
  // freed.
  g_list_free(children);
  return found;
}

TEST_F(MainFormTest, HasItsCaptionSizeAndAddress) {
  EXPECT_EQ(form_->Caption(), kMainFormCaption);
  EXPECT_EQ(form_->Width(), kMainFormWidth);
  EXPECT_EQ(form_->Height(), kMainFormHeight);
  // The address bar starts with the address SetUp gave the form.
  EXPECT_EQ(std::string(gtk_entry_get_text(form_->edAddress())), server_->Url("/start"));
}

TEST_F(MainFormTest, ZoomStepsAreHalfLevels) {
  // The width in CSS pixels at zoom level 0, the base for the ratio below.
  const double width = std::stod(Evaluate("String(window.innerWidth)"));
  form_->actZoomIn.Execute();
  form_->actZoomIn.Execute();
  // Two zoom-ins reach level 1.0, so each step adds 0.5.
  EXPECT_NEAR(form_->Browser()->ZoomLevel(), 1.0, 1e-9);
  // Level 1 is a factor of 1.2: the page's width in CSS pixels shrinks by it.
  ASSERT_TRUE(RunUntil([&] { return std::stod(Evaluate("String(window.innerWidth)")) < width; }));
  // At level 1 the width should be smaller by a factor of 1.2, within 0.01.
  EXPECT_NEAR(width / std::stod(Evaluate("String(window.innerWidth)")), 1.2, 0.01);
  form_->actZoomReset.Execute();
  EXPECT_NEAR(form_->Browser()->ZoomLevel(), 0.0, 1e-9);
  // One zoom-out from level 0 gives -0.5, a half step downward.
  form_->actZoomOut.Execute();
  EXPECT_NEAR(form_->Browser()->ZoomLevel(), -0.5, 1e-9);
}

TEST_F(MainFormTest, ReloadShowsTheNextSequenceCodeOfTheAddress) {
  // boxes records the text of each message box shown while scope lives.
  wd::test::TestMessageBoxes boxes(true);
  ui::ScopedMessageBoxPresenter scope(boxes);
  // "0000Z" becomes "00010": the Z wraps to 0 and carries into the next place. "ABC" becomes
  // "00ABD", padded to five characters.
  gtk_entry_set_text(form_->edAddress(), "0000Z");
  form_->actReload.Execute();
  gtk_entry_set_text(form_->edAddress(), "ABC");
  form_->actReload.Execute();
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"00010", "00ABD"}));
  EXPECT_EQ(form_->actReload.Caption(), "R");
  // Reload only shows the code: the browser stays at /start although the address bar text changed.
  EXPECT_EQ(form_->Browser()->CurrentUrl(), server_->Url("/start"));
}

TEST_F(MainFormTest, SourceAndTextPagesShowThePageEscaped) {
  ASSERT_TRUE(LoadFromAddressBar(server_->Url("/source")));
  form_->actGetSource.Execute();
  ASSERT_TRUE(WaitForDocument("source://html"));
  const std::string source = Evaluate("document.body.innerText");
  EXPECT_TRUE(source.starts_with("Source:")) << source;
  // Tags show as text; the entities of the source show decoded once.
  EXPECT_NE(source.find("<p id=\"x\">1 < 2 &amp; 3</p>"), std::string::npos) << source;
  // No p element exists in the source page, so the page's tags were shown as text and not parsed.
  EXPECT_EQ(Evaluate("String(document.querySelectorAll('p').length)"), "0");

  ASSERT_TRUE(LoadFromAddressBar(server_->Url("/source")));
  form_->actGetText.Execute();
  ASSERT_TRUE(WaitForDocument("source://text"));
  const std::string text = Evaluate("document.body.innerText");
  EXPECT_TRUE(text.starts_with("Text:")) << text;
  EXPECT_NE(text.find("1 < 2 & 3"), std::string::npos) << text;
}

TEST_F(MainFormTest, TheSourceIsReadInThePagesOwnCharacterSet) {
  struct CharsetCase {
    std::string path, text;
  };
  // Each expected text is the UTF-8 form of what the page encodes in its own character set.
  // Finding it shows the source was decoded with that set; /hooks checks that plain markup comes
  // through.
  const CharsetCase cases[] = {
      {"/latin1", "caf\xC3\xA9 na\xC3\xAFve"},                          // café naïve
      {"/cp1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
      {"/hooks", "<p id=\"x\">text</p>"},
  };
  for (const CharsetCase& c : cases) {
    // Every case loads its page afresh, because the source view replaced the previous document.
    ASSERT_TRUE(LoadFromAddressBar(server_->Url(c.path)));
    form_->actGetSource.Execute();
    ASSERT_TRUE(WaitForDocument("source://html")) << c.path;
    const std::string source = Evaluate("document.body.innerText");
    EXPECT_NE(source.find(c.text), std::string::npos) << c.path << ": " << source;
  }
}

TEST_F(MainFormTest, AFailedLoadShowsTheEnginesErrorText) {
  // The "<b>" in the query is there to check that the error page shows the address as text.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(wd::test::ClosedPort()) + "/missing?a=<b>";
  gtk_entry_set_text(form_->edAddress(), url.c_str());
  g_signal_emit_by_name(form_->edAddress(), "activate");
  // The page stands under the address that failed, as WebKit wrote it.
  ASSERT_TRUE(RunUntil(
      [&] {
        // Waits up to 30 seconds for the failed address to be current and the load to have ended.
        return form_->Browser()->CurrentUrl().find("/missing") != std::string::npos &&
               !form_->Browser()->IsLoading();
      },
      30s));
  const std::string failed = form_->Browser()->CurrentUrl();
  ASSERT_TRUE(WaitForDocument(failed));
  EXPECT_EQ(Evaluate("document.querySelector('h2').textContent"), "Failed to load URL " + failed);
  const std::string message = Evaluate("document.querySelector('p').textContent");
  EXPECT_TRUE(message.ends_with(" (ERR_CONNECTION_REFUSED)")) << message;
  // The message must have text before the error code, not consist of the code alone.
  EXPECT_GT(message.size(), std::string(" (ERR_CONNECTION_REFUSED)").size()) << message;
  // No b element means the address's "<b>" did not become markup.
  EXPECT_EQ(Evaluate("String(document.querySelectorAll('b').length)"), "0");
}

TEST_F(MainFormTest, BackAndForwardFollowTheHistory) {
  // A new form has no history, so only Home is enabled.
  EXPECT_FALSE(form_->actPrev.Enabled());
  EXPECT_FALSE(form_->actNext.Enabled());
  EXPECT_TRUE(form_->actHome.Enabled());
  ASSERT_TRUE(LoadFromAddressBar(server_->Url("/source")));
  EXPECT_TRUE(RunUntil([&] { return form_->actPrev.Enabled(); }));
  form_->actPrev.Execute();
  ASSERT_TRUE(WaitForDocument(server_->Url("/start")));
  // Back at the first entry, only Forward is enabled.
  EXPECT_TRUE(RunUntil([&] { return form_->actNext.Enabled() && !form_->actPrev.Enabled(); }));
  form_->actNext.Execute();
  ASSERT_TRUE(WaitForDocument(server_->Url("/source")));

  // Home loads the default address; the file scheme's action lists the root.
  form_->actHome.Execute();
  ASSERT_TRUE(WaitForDocument(server_->Url("/start")));
  form_->actFileScheme.Execute();
  ASSERT_TRUE(WaitForDocument("local://c/"));
  EXPECT_EQ(Evaluate("document.title"), "Index of /");
}

TEST_F(MainFormTest, HookDomReportsThePathOfTheNodeUnderTheMouse) {
  ASSERT_TRUE(LoadFromAddressBar(server_->Url("/hooks")));
  // actDom installs the hook; the page's app.mouseover receives the path and writes it into the
  // title.
  form_->actDom.Execute();
  ASSERT_TRUE(RunUntil([&] {
    // The event is dispatched again on every poll, so a hook that is installed after the first
    // dispatch still receives one.
    Evaluate(
        "document.getElementById('x').dispatchEvent(new MouseEvent('mouseover', "
        "{bubbles: true})); ''");
    return Evaluate("document.title").starts_with("over ");
  }));
  // The path runs from the document down to the node, with tag names in upper case.
  EXPECT_EQ(Evaluate("document.title"), "over <#document><HTML><BODY><DIV><P>");
}

TEST_F(MainFormTest, ExecuteJavaScriptAlertsShowsTheAddressThenCallsThePage) {
  wd::test::TestMessageBoxes boxes(true);
  // With hold set, the box's answer is kept in boxes.held instead of being given at once.
  boxes.hold = true;
  ui::ScopedMessageBoxPresenter scope(boxes);
  ASSERT_TRUE(LoadFromAddressBar(server_->Url("/hooks")));
  form_->actExecuteJS.Execute();
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{server_->Url("/hooks")}));
  // The page's function runs once the box is answered (the page answers its alert itself).
  EXPECT_EQ(Evaluate("document.title"), "hooks");
  ASSERT_EQ(boxes.held.size(), 1u);
  // Answering runs the page's callByHost. Its title uses "alerted", which the page's own alert set
  // to the text the form sent, "JavaScript execute works!".
  boxes.held.front()(true);
  EXPECT_TRUE(RunUntil([&] { return Evaluate("document.title").starts_with("called"); }));
  EXPECT_EQ(Evaluate("document.title"), "called after JavaScript execute works!");
}

TEST_F(MainFormTest, KeysOfTheMenusWork) {
  // F12 shows the developer tools, Ctrl+Q closes the window.
  ASSERT_TRUE(
      gtk_accel_groups_activate(G_OBJECT(form_->Window()), GDK_KEY_F12, GdkModifierType(0)));
  EXPECT_TRUE(form_->actDevTool.Checked());
  EXPECT_TRUE(RunUntil([&] { return form_->Browser()->DevToolsVisible(); }));
  ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(form_->Window()), GDK_KEY_q, GDK_CONTROL_MASK));
  // After Ctrl+Q the application no longer owns the form, so TearDown does not close it again.
  EXPECT_TRUE(RunUntil([&] { return !ui::Application::Instance().Owns(form_); }));
}

TEST_F(MainFormTest, DevToolsFollowTheCheckItemAndInspectElement) {
  EXPECT_FALSE(form_->Browser()->DevToolsVisible());
  form_->actDevTool.Execute();
  EXPECT_TRUE(form_->actDevTool.Checked());
  EXPECT_TRUE(RunUntil([&] { return form_->Browser()->DevToolsVisible(); }));
  EXPECT_EQ(form_->Browser()->DevToolsSide(), engine::DevToolsDock::kBottom);
  // The tools' panel is 200 pixels high.
  GtkWidget* tools = gtk_paned_get_child2(GTK_PANED(form_->Browser()->Widget()));
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_height(tools) == kDevToolsHeight; }))
      << gtk_widget_get_allocated_height(tools);
  form_->actDevTool.Execute();
  // Turning the item off hides the tools at once, with no wait.
  EXPECT_FALSE(form_->actDevTool.Checked());
  EXPECT_FALSE(form_->Browser()->DevToolsVisible());

  // Every context menu offers "Inspect Element", which opens the tools and checks the item.
  engine::BrowserClient& client = *form_;
  engine::ContextMenu menu;
  client.OnBeforeContextMenu(*form_->Browser(), menu);
  ASSERT_FALSE(menu.Items().empty());
  EXPECT_EQ(menu.Items().back().commandId, kInspectElementCommand);
  EXPECT_EQ(menu.Items().back().label, "Inspect Element");
  // The inspect command at point (5, 5) is handled; an unknown id such as 100 returns false.
  EXPECT_TRUE(client.OnContextMenuCommand(*form_->Browser(), kInspectElementCommand, 5, 5));
  EXPECT_TRUE(form_->actDevTool.Checked());
  EXPECT_TRUE(RunUntil([&] { return form_->Browser()->DevToolsVisible(); }));
  EXPECT_FALSE(client.OnContextMenuCommand(*form_->Browser(), 100, 5, 5));
}

TEST_F(MainFormTest, TheCheckMarkFollowsToolsClosedByTheirOwnButton) {
  form_->actDevTool.Execute();
  ASSERT_TRUE(RunUntil([&] { return form_->Browser()->DevToolsVisible(); }, 30s));
  ASSERT_TRUE(RunUntil(
      [&] { return gtk_paned_get_child2(GTK_PANED(form_->Browser()->Widget())) != nullptr; }, 30s));
  // What the tools' close button does: the inspector closes itself.
  GtkWidget* page = gtk_paned_get_child1(GTK_PANED(form_->Browser()->Widget()));
  // The web view's own inspector is closed, not the form's action.
  webkit_web_inspector_close(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(page)));
  EXPECT_TRUE(RunUntil([&] { return !form_->actDevTool.Checked(); }, 30s));
  EXPECT_FALSE(form_->Browser()->DevToolsVisible());
  // This relies on the developer tools item being the first check item in the menus.
  GtkCheckMenuItem* item = FindCheckItem(form_->MainMenu());
  ASSERT_NE(item, nullptr);
  // The menu widget's check mark is cleared as well, not only the action's state.
  EXPECT_FALSE(gtk_check_menu_item_get_active(item));

  // The item opens them again.
  form_->actDevTool.Execute();
  EXPECT_TRUE(form_->actDevTool.Checked());
  EXPECT_TRUE(RunUntil([&] { return form_->Browser()->DevToolsVisible(); }, 30s));
}

}  // namespace
}  // namespace wd::viewtest::test
