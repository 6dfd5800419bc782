// The developer tools and printing.
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

using BrowserWindowTest = BrowserTest;

// --- developer tools ---

TEST_F(BrowserWindowTest, DevToolsDockRightThenBottomThenClose) {
  LoadAndWait(server_->Url("/page?title=tools"));
  GtkPaned* paned = GTK_PANED(browser_->Widget());
  // The tools count as docked when the paned widget's second child exists and is visible.
  const auto docked = [&] {
    GtkWidget* child = gtk_paned_get_child2(paned);
    return child != nullptr && gtk_widget_get_visible(child);
  };

  browser_->ShowDevTools(0, 0, DevToolsDock::kRight);
  EXPECT_TRUE(browser_->DevToolsVisible());
  EXPECT_EQ(browser_->DevToolsSide(), DevToolsDock::kRight);
  ASSERT_TRUE(RunUntil(docked));
  // The docked child is the inspector's own web view.
  EXPECT_EQ(gtk_paned_get_child2(paned),
            GTK_WIDGET(webkit_web_inspector_get_web_view(
                webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(View())))));
  // Docking on the right lays the pane out side by side.
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), GTK_ORIENTATION_HORIZONTAL);
  // The tools take a quarter once the pane's layout has settled.
  const auto quarter = [&](int (*size)(GtkWidget*)) {
    // Waits up to 2 s for the divider to sit a quarter from the end, within 10 pixels, and then
    // returns the size. For example, a total of 800 needs a position near 600. RunUntil's result
    // is ignored here, so a miss shows up in the EXPECT_NEAR that follows.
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

  // Moving the tools to the bottom turns the pane vertical and keeps them docked, with no close in
  // between.
  browser_->ShowDevTools(0, 0, DevToolsDock::kBottom);
  EXPECT_EQ(browser_->DevToolsSide(), DevToolsDock::kBottom);
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), GTK_ORIENTATION_VERTICAL);
  const int height = quarter(gtk_widget_get_allocated_height);
  EXPECT_NEAR(gtk_paned_get_position(paned), height - height / 4, 10);
  EXPECT_TRUE(docked());

  browser_->CloseDevTools();
  EXPECT_FALSE(browser_->DevToolsVisible());
  // Closing takes the second child out rather than just hiding it.
  ASSERT_TRUE(RunUntil([&] { return gtk_paned_get_child2(paned) == nullptr; }));

  // Showing the tools again after a close docks them again.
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
  // Only a close started outside the client raises "devtoolsclosed", so this close records none.
  EXPECT_FALSE(client_.Has("devtoolsclosed"));

  browser_->ShowDevTools(0, 0, DevToolsDock::kBottom);
  ASSERT_TRUE(RunUntil([&] { return gtk_paned_get_child2(paned) != nullptr; }, 30s));
  // Their own close button closes the inspector the same way.
  webkit_web_inspector_close(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(View())));
  // When the inspector closes itself, the client hears "devtoolsclosed" and the pane loses its
  // second child.
  EXPECT_TRUE(RunUntil([&] { return client_.Has("devtoolsclosed"); }, 30s));
  EXPECT_FALSE(browser_->DevToolsVisible());
  EXPECT_TRUE(RunUntil([&] { return gtk_paned_get_child2(paned) == nullptr; }, 30s));
}

// --- printing ---

GtkWidget* ShownPrintDialog() {
  // Returns the last visible print dialog among all toplevels, or null when none is shown.
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  }
  // Frees only the list; the toplevels themselves are not released.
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
  // The dialog is modal and transient for the test's window.
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window_));

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // A response closes the dialog at once, without running the main loop.
  EXPECT_EQ(ShownPrintDialog(), nullptr);

  browser_->Print();
  ASSERT_NE(ShownPrintDialog(), nullptr);
  // Destroying the browser's window takes the open dialog with it.
  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_EQ(ShownPrintDialog(), nullptr);
}

}  // namespace
}  // namespace wd::engine::test
