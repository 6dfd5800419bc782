// The main window's tray icon and flashing on a plain GTK window: the icon in a real
// notification area, its menu and click, the pointer's rest, the icon's animation and the
// window's flash.
#include "shell/main_tray.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/timer.h"
#include "platform/ui/tray_icon.h"
#include "tests/support/main_loop.h"
#include "tests/support/system_tray.h"

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

class MainTrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  }
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    gtk_widget_show(window_);
  }
  void TearDown() override {
    tray_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  // The tray of window_, recording what it asks of the window.
  MainTray& MakeTray() {
    tray_ = std::make_unique<MainTray>(
        GTK_WINDOW(window_), "Wendrel",
        MainTray::Actions{
            .show = [this] { ++shows_; },
            .exit = [this] { ++exits_; },
            .hover = [this](int x, int y) { hovers_.emplace_back(x, y); },
        });
    return *tray_;
  }

  GtkWidget* window_ = nullptr;  // weak
  std::unique_ptr<MainTray> tray_;
  int shows_ = 0, exits_ = 0;
  std::vector<std::pair<int, int>> hovers_;
};

// The menu's items, in order.
std::vector<GtkWidget*> TrayMenuItems(MainTray& tray) {
  std::vector<GtkWidget*> widgets;
  GList* items = gtk_container_get_children(GTK_CONTAINER(tray.trycnMain().Menu()));
  for (GList* item = items; item != nullptr; item = item->next)
    widgets.push_back(GTK_WIDGET(item->data));
  g_list_free(items);
  return widgets;
}

TEST_F(MainTrayTest, IconInANotificationAreaWithItsMenuClickAndAnchor) {
  test::SystemTray area;
  ASSERT_TRUE(area.Started()) << area.Error();
  MainTray& tray = MakeTray();
  EXPECT_TRUE(tray.trycnMain().Visible());
  EXPECT_EQ(tray.trycnMain().Hint(), "Wendrel");
  EXPECT_EQ(tray.trycnMain().BalloonTimeout(), 5000);
  ASSERT_TRUE(RunUntil([&] { return tray.trycnMain().Embedded(); }))
      << "no notification area took the icon";
  std::optional<ScreenRect> icon;
  ASSERT_TRUE(RunUntil([&] {
    icon = tray.IconArea();
    return icon && icon->Width() > 0 && icon->Height() > 0;
  }));

  // A click and the menu's first item show the window; the last asks the exit.
  tray.trycnMain().Click();
  EXPECT_EQ(shows_, 1);
  const std::vector<GtkWidget*> items = TrayMenuItems(tray);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "显示主界面");
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[1]));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[2])), "退出");
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  EXPECT_EQ(shows_, 2);
  EXPECT_EQ(exits_, 0);
  gtk_menu_item_activate(GTK_MENU_ITEM(items[2]));
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(shows_, 2);

  // The pointer resting on the icon: kept where it rests, the anchor on the icon's top edge.
  EXPECT_EQ(tray.MovePoint(), (ScreenPoint{0, 0}));
  const int x = icon->left + 3, y = icon->top + 5;
  tray.trycnMain().MouseMove(x, y);
  EXPECT_EQ(tray.MovePoint(), (ScreenPoint{x, y}));
  // (The panel may still be placing the icon: its place now.)
  icon = tray.IconArea();
  ASSERT_TRUE(icon);
  EXPECT_EQ(hovers_, (std::vector<std::pair<int, int>>{{x, icon->top}}));
}

TEST_F(MainTrayTest, WithoutANotificationAreaTheAnchorIsThePointer) {
  MainTray& tray = MakeTray();
  ASSERT_TRUE(test::RunUntilIdle());
  EXPECT_TRUE(tray.trycnMain().Visible());
  EXPECT_FALSE(tray.trycnMain().Embedded());
  EXPECT_EQ(tray.IconArea(), std::nullopt);
  tray.trycnMainMouseMove(120, 45);
  EXPECT_EQ(tray.MovePoint(), (ScreenPoint{120, 45}));
  tray.trycnMainMouseMove(121, 46);
  EXPECT_EQ(tray.MovePoint(), (ScreenPoint{121, 46}));
  EXPECT_EQ(hovers_, (std::vector<std::pair<int, int>>{{120, 45}, {121, 46}}));
}

TEST_F(MainTrayTest, AnimationAlternatesTheIconUntilAskedToStop) {
  MainTray& tray = MakeTray();
  EXPECT_FALSE(tray.TrayAnimate());
  EXPECT_EQ(tray.TrayIconIndex(), 0);
  EXPECT_EQ(tray.tmr_TrayAnimateInterval(), 500u);

  // Each tick shows the other picture.
  tray.SetTrayAnimate(true);
  EXPECT_TRUE(tray.TrayAnimate());
  for (const int index : {1, 0, 1}) {
    tray.tmr_TrayAnimateTimer();
    EXPECT_EQ(tray.TrayIconIndex(), index);
  }
  // Asked again while on: the run goes on as it was.
  tray.SetTrayAnimate(true);
  EXPECT_EQ(tray.TrayIconIndex(), 1);
  // Off shows the picture, whichever was shown.
  tray.SetTrayAnimate(false);
  EXPECT_FALSE(tray.TrayAnimate());
  EXPECT_EQ(tray.TrayIconIndex(), 0);

  // Its own timer turns the pictures.
  tray.SetTrayAnimate(true);
  ASSERT_TRUE(RunUntil([&] { return tray.TrayIconIndex() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return tray.TrayIconIndex() == 0; }));
  tray.SetTrayAnimate(false);
  EXPECT_EQ(tray.TrayIconIndex(), 0);
}

TEST_F(MainTrayTest, FlashesThreeTimesAndRestartsOnANewCall) {
  MainTray& tray = MakeTray();
  EXPECT_FALSE(tray.tmr_FlashEnabled());
  EXPECT_EQ(tray.tmr_FlashInterval(), 500u);  // six ticks: 3 s
  tray.SetFlashIntervalForTest(50);
  tray.doFlashWindow();
  EXPECT_TRUE(tray.tmr_FlashEnabled());
  bool sawUrgent = false;
  ASSERT_TRUE(RunUntil([&] {
    sawUrgent = sawUrgent || tray.Urgent();
    return !tray.tmr_FlashEnabled();
  }));
  EXPECT_TRUE(sawUrgent);
  EXPECT_FALSE(tray.Urgent()) << "the caption ends normal";
  EXPECT_EQ(tray.Flash().Count(), 6);

  // A second call during a run: six ticks again from the second call.
  tray.doFlashWindow();
  ASSERT_TRUE(RunUntil([&] { return tray.Flash().Count() >= 2; }));
  ASSERT_TRUE(tray.tmr_FlashEnabled());
  tray.doFlashWindow();
  EXPECT_EQ(tray.Flash().Count(), 0);
  EXPECT_TRUE(tray.tmr_FlashEnabled());
  ASSERT_TRUE(RunUntil([&] { return !tray.tmr_FlashEnabled(); }));
  EXPECT_EQ(tray.Flash().Count(), 6);
  EXPECT_FALSE(tray.Urgent());
}

TEST_F(MainTrayTest, FlashTicksInvertTheCaptionOnOddCounts) {
  MainTray& tray = MakeTray();
  tray.doFlashWindow();
  for (int tick = 1; tick <= 6; ++tick) {
    SCOPED_TRACE(tick);
    tray.tmr_FlashTimer();
    EXPECT_EQ(tray.Flash().Count(), tick);
    EXPECT_EQ(tray.Urgent(), tick % 2 == 1);
    EXPECT_EQ(gtk_window_get_urgency_hint(GTK_WINDOW(window_)), tick % 2 == 1);
    EXPECT_EQ(tray.tmr_FlashEnabled(), tick < 6);
  }
  // Turned by hand, as a second copy's hand-over does.
  tray.FlashWindow(true);
  EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window_)));
  tray.FlashWindow(false);
  EXPECT_FALSE(gtk_window_get_urgency_hint(GTK_WINDOW(window_)));
}

// The window goes during a flash: the next tick ends the flash and touches nothing.
TEST_F(MainTrayTest, FlashStopsWhenTheWindowGoes) {
  MainTray& tray = MakeTray();
  tray.SetFlashIntervalForTest(20);
  tray.doFlashWindow();
  ASSERT_TRUE(RunUntil([&] { return tray.Flash().Count() >= 1; }));
  gtk_widget_destroy(window_);
  ASSERT_EQ(window_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !tray.tmr_FlashEnabled(); }));
  EXPECT_LT(tray.Flash().Count(), 6);
  EXPECT_FALSE(tray.Urgent());
  tray.FlashWindow(true);
  EXPECT_FALSE(tray.Urgent());
}

// The tray goes during a flash and an animation (its window closes): its timers go with it,
// and the window's caption stays as the last tick left it.
TEST_F(MainTrayTest, TimersEndWithTheTray) {
  MainTray& tray = MakeTray();
  tray.SetFlashIntervalForTest(20);
  tray.SetTrayAnimate(true);
  tray.doFlashWindow();
  ASSERT_TRUE(RunUntil([&] { return tray.Flash().Count() == 1; }));
  ASSERT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window_)));
  tray_.reset();
  // A timer of the same period, started after the tray's would have been: two of its ticks
  // come after the next tick of the tray's.
  int ticks = 0;
  ui::Timer marker(
      20, [&] { ++ticks; }, true);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 2; }));
  EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window_)));
}

}  // namespace
}  // namespace wd::shell
