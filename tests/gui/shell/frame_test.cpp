// The frame of the browser windows in a real GTK window: resize zones, the title-bar images,
// double-clicks, the outline, full-screen frame changes and the DPI setting.
//
// Xvfb has no window manager: state requests of a shown window go unanswered there, while
// GDK answers them itself for a window that is realized but not shown. GTK on the other hand
// delivers mouse events and paints only in a shown window. So the rules that change the window
// state run on a realized, unshown window through the frame's handlers, and the tests of the
// event wiring and the painting use a shown window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "shell/base_form_frame.h"
#include "tests/support/child_process.h"
#include "tests/support/gtk_events.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_presenters.h"

// Last: Xlib's macros (None, Bool, ...) clash with GoogleTest.
#include <gdk/gdkx.h>

// The process's environment, copied whole into each child started by
// FirstSettingStaysAndUnawareForcesScaleOne, so a child sees the parent's variables plus the two
// WD_DPI_CHILD_ ones added there.
extern char** environ;

namespace wd::shell {
namespace {

using ui::WindowState;

using test::RunUntil;

// A form with the frame, forwarding what a browser window forwards.
class FramedForm : public ui::Form {
 public:
  // The 750 × 580 client size is the one ShowWindow waits for and the hit-test cases use. The
  // content widget is created and shown first, and the frame is built last, around it.
  FramedForm()
      : Form(ui::FormOptions{.caption = "cefBaseForm", .clientWidth = 750, .clientHeight = 580}) {
    content_ = gtk_drawing_area_new();
    gtk_widget_show(content_);
    frame_ = std::make_unique<TcefFormFrame>(*this, content_);
  }
  // frame_ is emptied before the base Form's destructor runs. The overrides below check frame_, so
  // a state or resize notice arriving after this point goes nowhere instead of reaching a
  // destroyed frame.
  ~FramedForm() override { frame_.reset(); }

  TcefFormFrame& frame() { return *frame_; }
  // Counts OnClose calls; the tests expect 0, or 1 after a click on the close hover picture.
  int closes = 0;

  // Realizes every widget without showing the window.
  void Realize() {
    // Realizes the toplevel, then each of the kFrameImageCount pictures, the head panel and the
    // content one by one. This includes pictures that start hidden, which the handler tests later
    // switch to.
    gtk_widget_realize(GTK_WIDGET(Window()));
    for (int i = 0; i < kFrameImageCount; ++i)
      gtk_widget_realize(frame_->Image(static_cast<FrameImage>(i)));
    gtk_widget_realize(frame_->pnl_head());
    gtk_widget_realize(content_);
  }

 protected:
  // Forwarded as a browser window does. The null checks cover calls made while frame_ is not yet
  // built or has already been reset.
  void OnStateChanged() override {
    if (frame_) frame_->OnStateChanged();
  }
  void OnResize() override {
    if (frame_) frame_->OnResize();
  }
  // Sets kHide, so a close only hides the window and the form stays alive for the assertions that
  // follow.
  void OnClose(ui::CloseAction& action) override {
    ++closes;
    action = ui::CloseAction::kHide;
  }

 private:
  // The content widget handed to the frame in the constructor.
  GtkWidget* content_ = nullptr;
  std::unique_ptr<TcefFormFrame> frame_;
};

using test::Button;
using test::Cross;

// Waits until the picture has its 34-pixel-wide place, since a press outside its allocation would
// not count. It then presses and releases at (10, 10), inside it. An ASSERT failure here leaves
// only Click; GoogleTest still marks the test as failed.
void Click(GtkWidget* widget) {
  // A picture that was just shown gets its place in the next layout.
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(widget) == kFrameImageWidth; }));
  Button(widget, GDK_BUTTON_PRESS, 10, 10);
  Button(widget, GDK_BUTTON_RELEASE, 10, 10);
}

using test::Motion;

// Indexed in FrameImage order, so kImageNames[i] names static_cast<FrameImage>(i). The "2"
// pictures are the ones a hover shows, e.g. entering "close" makes "close2" visible.
const char* const kImageNames[kFrameImageCount] = {"close",   "close2",   "max", "max2",
                                                   "restore", "restore2", "min", "min2"};

// A set makes the comparisons ignore order; only which pictures are visible matters.
std::set<std::string> VisibleImages(const TcefFormFrame& frame) {
  std::set<std::string> names;
  for (int i = 0; i < kFrameImageCount; ++i)
    if (frame.ImageVisible(static_cast<FrameImage>(i))) names.insert(kImageNames[i]);
  return names;
}

class FrameTest : public ::testing::Test {
 protected:
  // Initializes the application once for the whole suite; each test then builds its own form in
  // SetUp.
  static void SetUpTestSuite() {
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  }
  void SetUp() override {
    // A fresh form, realized but not shown, so state requests get answered without a window
    // manager.
    form_ = std::make_unique<FramedForm>();
    form_->Realize();
  }

  // Shows the window (events and painting need it; its state then stays put without a
  // window manager).
  void ShowWindow() {
    form_->Show();
    // Waits for the map and for the 750-pixel width from the constructor. It then lets idle work
    // such as layout and painting finish before events or rendering are checked.
    ASSERT_TRUE(RunUntil([&] {
      return gtk_widget_get_mapped(GTK_WIDGET(form_->Window())) &&
             gtk_widget_get_allocated_width(GTK_WIDGET(form_->Window())) == 750;
    }));
    ASSERT_TRUE(test::RunUntilIdle());
  }

  // Runs the main loop until the window reports `state` (and the frame followed it).
  ::testing::AssertionResult WaitForState(WindowState state, bool fullscreen = false) {
    // State and full-screen flag must both match. On a timeout, the failure reports the values
    // last seen, showing where the window stopped.
    if (RunUntil([&] { return form_->State() == state && form_->FullScreen() == fullscreen; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "state " << int(form_->State()) << " fullscreen " << form_->FullScreen();
  }

  // Replaced per case in HoverLeaveAndClickShowOnePictureOfEachButton, so each case starts from a
  // new window.
  std::unique_ptr<FramedForm> form_;
};

// The cases show the zones are 10 px deep: x 0–9 is the left zone and x 740–749 (W − 10 and up)
// the right one, with the same depths for top and bottom. Corners win over edges. For example, (W
// − 11, 9) = (739, 9) misses the right zone but lies in the top one, so it gives kHtTop. Points
// off the window, such as x = W or −1, get back the passed-in kInherited.
TEST(FrameHitTest, ZonesInTheirOrderWithLeftAndTopEdgesIncluded) {
  constexpr int W = 750, H = 580, kInherited = 2;
  const struct {
    int x, y, expected;
  } cases[] = {
      {5, 5, kHtTopLeft},
      {5, H - 5, kHtBottomLeft},
      {W / 2, 5, kHtTop},
      {W - 5, H / 2, kHtRight},
      {W / 2, H / 2, kInherited},
      {5, H / 2, kHtLeft},
      {W / 2, H - 5, kHtBottom},
      {W - 5, 5, kHtTopRight},
      {W - 5, H - 5, kHtBottomRight},
      {0, 0, kHtTopLeft},
      {9, 9, kHtTopLeft},
      {10, 9, kHtTop},
      {9, 10, kHtLeft},
      {W - 10, 9, kHtTopRight},
      {W - 11, 9, kHtTop},
      {W - 10, H - 10, kHtBottomRight},
      {W - 11, H - 10, kHtBottom},
      {W - 10, H - 11, kHtRight},
      {9, H - 10, kHtBottomLeft},
      {9, H - 11, kHtLeft},
      {10, H - 1, kHtBottom},
      {W - 1, H - 1, kHtBottomRight},
      {10, 10, kInherited},
      {W - 11, H - 11, kInherited},
      {W, 5, kInherited},
      {5, H, kInherited},
      {-1, 5, kInherited},
  };
  // Prints the point, so a failing case can be found among the 27.
  for (const auto& c : cases)
    EXPECT_EQ(TcefFormFrame::HitTest(c.x, c.y, W, H, kInherited), c.expected) << c.x << "," << c.y;
}

// In a 15-pixel window, the right and bottom zones start at 5, so they overlap the left and top
// ones. For example, (6, 6) lies in all four corner zones, and the first one tested, top-left,
// wins.
TEST(FrameHitTest, OverlappingZonesOfASmallWindowFollowTheOrder) {
  constexpr int W = 15, H = 15;
  EXPECT_EQ(TcefFormFrame::HitTest(6, 6, W, H, 0), kHtTopLeft);        // also in 2, 3, 4
  EXPECT_EQ(TcefFormFrame::HitTest(12, 12, W, H, 0), kHtBottomRight);  // also in 3, 4
  EXPECT_EQ(TcefFormFrame::HitTest(12, 3, W, H, 0), kHtTopRight);
  EXPECT_EQ(TcefFormFrame::HitTest(3, 12, W, H, 0), kHtBottomLeft);
}

// Every border code maps to its GDK edge. kHtClient and the value 2 map to nullopt, so no resize
// starts from them.
TEST(FrameHitTest, EachBorderResizesItsEdge) {
  const std::map<int, GdkWindowEdge> edges = {
      {kHtTopLeft, GDK_WINDOW_EDGE_NORTH_WEST},  {kHtTop, GDK_WINDOW_EDGE_NORTH},
      {kHtTopRight, GDK_WINDOW_EDGE_NORTH_EAST}, {kHtLeft, GDK_WINDOW_EDGE_WEST},
      {kHtRight, GDK_WINDOW_EDGE_EAST},          {kHtBottomLeft, GDK_WINDOW_EDGE_SOUTH_WEST},
      {kHtBottom, GDK_WINDOW_EDGE_SOUTH},        {kHtBottomRight, GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  for (const auto& [hit, edge] : edges) EXPECT_EQ(TcefFormFrame::ResizeEdge(hit), edge) << hit;
  EXPECT_EQ(TcefFormFrame::ResizeEdge(kHtClient), std::nullopt);
  EXPECT_EQ(TcefFormFrame::ResizeEdge(2), std::nullopt);
}

// A new window shows the three normal pictures, 1-pixel margins and no window-manager decoration,
// with a 26-pixel title bar.
TEST_F(FrameTest, LayoutOfANewWindow) {
  TcefFormFrame& frame = form_->frame();
  EXPECT_EQ(VisibleImages(frame), (std::set<std::string>{"close", "max", "min"}));
  EXPECT_EQ(frame.Margins(), (FrameMargins{1, 1, 1}));
  EXPECT_FALSE(gtk_window_get_decorated(form_->Window()));
  EXPECT_EQ(gtk_widget_get_allocated_height(frame.pnl_head()), 26);
  // Right-aligned, right to left: close, maximize, minimize.
  auto right = [&](FrameImage image) {
    int x = 0, y = 0;
    // Measures each picture's right edge in window coordinates. Close ends at width − 1 because of
    // the margin, and each further picture sits 34 pixels to the left of the previous one.
    gtk_widget_translate_coordinates(frame.Image(image), GTK_WIDGET(form_->Window()), 0, 0, &x, &y);
    return x + gtk_widget_get_allocated_width(frame.Image(image));
  };
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(form_->Window()));
  EXPECT_EQ(right(FrameImage::img_close), width - 1);     // inside the 1-px margin
  EXPECT_EQ(right(FrameImage::img_max), width - 1 - 34);  // each picture 34 pixels wide
  EXPECT_EQ(right(FrameImage::img_min), width - 1 - 2 * 34);
  EXPECT_EQ(gtk_widget_get_allocated_width(frame.Image(FrameImage::img_close)), 34);
  // A show_all of the window must not reveal the hidden pictures.
  gtk_widget_show_all(GTK_WIDGET(form_->Window()));
  gtk_widget_hide(GTK_WIDGET(form_->Window()));
  EXPECT_EQ(VisibleImages(frame), (std::set<std::string>{"close", "max", "min"}));
}

// Steps combined by the hover test. Names ending in 2 act on the hover pictures. Settle waits for
// the state the last click asked for.
enum class Act {
  EnterClose,
  LeaveClose2,
  ClickClose2,
  EnterMax,
  LeaveMax2,
  ClickMax2,
  EnterRestore,
  LeaveRestore2,
  ClickRestore2,
  EnterMin,
  LeaveMin2,
  ClickMin2,
  ClickClose,
  EnterClose2,
  Settle
};

// In "max click" the pictures already show "restore" while the state is still normal. The pictures
// switch at once, and the state follows only when the window answers, which "max click settles"
// waits for.
TEST_F(FrameTest, HoverLeaveAndClickShowOnePictureOfEachButton) {
  using S = std::set<std::string>;
  const struct {
    const char* name;
    std::vector<Act> acts;
    S visible;
    WindowState state;
    int closes;
  } cases[] = {
      {"close hover", {Act::EnterClose}, S{"close2", "max", "min"}, WindowState::kNormal, 0},
      {"close leave",
       {Act::EnterClose, Act::LeaveClose2},
       S{"close", "max", "min"},
       WindowState::kNormal,
       0},
      {"close click",
       {Act::EnterClose, Act::ClickClose2},
       S{"close2", "max", "min"},
       WindowState::kNormal,
       1},
      {"max hover", {Act::EnterMax}, S{"close", "max2", "min"}, WindowState::kNormal, 0},
      {"max leave",
       {Act::EnterMax, Act::LeaveMax2},
       S{"close", "max", "min"},
       WindowState::kNormal,
       0},
      {"max click",
       {Act::EnterMax, Act::ClickMax2},
       S{"close", "restore", "min"},
       WindowState::kNormal,
       0},
      {"max click settles",
       {Act::EnterMax, Act::ClickMax2, Act::Settle},
       S{"close", "restore", "min"},
       WindowState::kMaximized,
       0},
      {"restore hover",
       {Act::EnterMax, Act::ClickMax2, Act::Settle, Act::EnterRestore},
       S{"close", "restore2", "min"},
       WindowState::kMaximized,
       0},
      {"restore leave",
       {Act::EnterMax, Act::ClickMax2, Act::Settle, Act::EnterRestore, Act::LeaveRestore2},
       S{"close", "restore", "min"},
       WindowState::kMaximized,
       0},
      {"restore click",
       {Act::EnterMax, Act::ClickMax2, Act::Settle, Act::EnterRestore, Act::ClickRestore2,
        Act::Settle},
       S{"close", "max", "min"},
       WindowState::kNormal,
       0},
      {"max leave while maximized",
       {Act::EnterMax, Act::ClickMax2, Act::Settle, Act::LeaveMax2},
       S{"close", "restore", "min"},
       WindowState::kMaximized,
       0},
      {"min hover", {Act::EnterMin}, S{"close", "max", "min2"}, WindowState::kNormal, 0},
      {"min leave",
       {Act::EnterMin, Act::LeaveMin2},
       S{"close", "max", "min"},
       WindowState::kNormal,
       0},
      {"min click",
       {Act::EnterMin, Act::ClickMin2, Act::Settle},
       S{"close", "max", "min2"},
       WindowState::kMinimized,
       0},
      // Only a hover picture takes clicks, and only a normal one takes the mouse's entry.
      {"normal picture click and hover picture entry",
       {Act::ClickClose, Act::EnterClose2},
       S{"close", "max", "min"},
       WindowState::kNormal,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form per case, so no picture or state carries over from the case before.
    form_ = std::make_unique<FramedForm>();
    form_->Realize();
    TcefFormFrame& f = form_->frame();
    // Tracks the state the last click requested; only the three picture clicks change it.
    WindowState expected = WindowState::kNormal;
    for (Act act : c.acts) {
      switch (act) {
        case Act::EnterClose:
          f.ImageMouseEnter(FrameImage::img_close);
          break;
        case Act::LeaveClose2:
          f.ImageMouseLeave(FrameImage::img_close2);
          break;
        case Act::ClickClose2:
          f.ImageClick(FrameImage::img_close2);
          break;
        case Act::EnterMax:
          f.ImageMouseEnter(FrameImage::img_max);
          break;
        case Act::LeaveMax2:
          f.ImageMouseLeave(FrameImage::img_max2);
          break;
        case Act::ClickMax2:
          f.ImageClick(FrameImage::img_max2);
          expected = WindowState::kMaximized;
          break;
        case Act::EnterRestore:
          f.ImageMouseEnter(FrameImage::img_restore);
          break;
        case Act::LeaveRestore2:
          f.ImageMouseLeave(FrameImage::img_restore2);
          break;
        case Act::ClickRestore2:
          f.ImageClick(FrameImage::img_restore2);
          expected = WindowState::kNormal;
          break;
        case Act::EnterMin:
          f.ImageMouseEnter(FrameImage::img_min);
          break;
        case Act::LeaveMin2:
          f.ImageMouseLeave(FrameImage::img_min2);
          break;
        case Act::ClickMin2:
          f.ImageClick(FrameImage::img_min2);
          expected = WindowState::kMinimized;
          break;
        case Act::ClickClose:
          f.ImageClick(FrameImage::img_close);
          break;
        case Act::EnterClose2:
          f.ImageMouseEnter(FrameImage::img_close2);
          break;
        case Act::Settle:
          // An ASSERT here ends the whole test, not just this case, if the state never arrives.
          ASSERT_TRUE(WaitForState(expected));
          break;
      }
    }
    EXPECT_EQ(VisibleImages(f), c.visible);
    EXPECT_EQ(form_->State(), c.state);
    EXPECT_EQ(form_->closes, c.closes);
    // Margins follow the reported state, not the pictures. In "max click" the state is still
    // normal, so the margins are still 1 while "restore" is shown.
    EXPECT_EQ(f.Margins(), c.state == WindowState::kMaximized ? (FrameMargins{0, 0, 0})
                                                              : (FrameMargins{1, 1, 1}));
  }
}

// Same transitions as above, but driven by synthesized GDK events on a shown window, proving the
// signals reach the handlers.
TEST_F(FrameTest, MouseEventsReachTheHandlers) {
  ShowWindow();
  TcefFormFrame& f = form_->frame();
  using S = std::set<std::string>;
  Cross(f.Image(FrameImage::img_close), true);
  EXPECT_EQ(VisibleImages(f), (S{"close2", "max", "min"}));
  // The release at x = 40 is beyond the 34-pixel picture, so the press and release do not make a
  // click and closes stays 0.
  Button(f.Image(FrameImage::img_close2), GDK_BUTTON_PRESS, 10, 10);
  Button(f.Image(FrameImage::img_close2), GDK_BUTTON_RELEASE, 40,
         10);  // released beside it: no click
  EXPECT_EQ(form_->closes, 0);
  Cross(f.Image(FrameImage::img_close2), false);
  EXPECT_EQ(VisibleImages(f), (S{"close", "max", "min"}));
  Cross(f.Image(FrameImage::img_min), true);
  EXPECT_EQ(VisibleImages(f), (S{"close", "max", "min2"}));
  Cross(f.Image(FrameImage::img_min2), false);
  Cross(f.Image(FrameImage::img_max), true);
  EXPECT_EQ(VisibleImages(f), (S{"close", "max2", "min"}));
  Click(f.Image(
      FrameImage::img_max2));  // the pictures change at once; the state needs a window manager
  EXPECT_EQ(VisibleImages(f), (S{"close", "restore", "min"}));
  Cross(f.Image(FrameImage::img_restore), true);
  EXPECT_EQ(VisibleImages(f), (S{"close", "restore2", "min"}));
  Click(f.Image(FrameImage::img_restore2));
  EXPECT_EQ(VisibleImages(f), (S{"close", "max", "min"}));
  // Double-clicks: on the title bar after the delay, on the form's margin at once.
  Button(f.pnl_head(), GDK_2BUTTON_PRESS, 100, 12);
  EXPECT_TRUE(f.TitleDblClickPending());
  Button(f.Surface(), GDK_2BUTTON_PRESS, 0, 300);
  EXPECT_EQ(VisibleImages(f), (S{"close", "restore", "min"}));
  // Close last: it hides the window.
  Cross(f.Image(FrameImage::img_close), true);
  // Done last because kHide hides the window, which later steps would need.
  Click(f.Image(FrameImage::img_close2));
  EXPECT_EQ(form_->closes, 1);
  EXPECT_FALSE(form_->Visible());
}

TEST_F(FrameTest, TitleBarDoubleClickMaximizesAfterADelayThenRestores) {
  TcefFormFrame& f = form_->frame();
  // Timed from before the double-click. The check below allows 5 ms below kTitleDblClickDelayMs as
  // slack.
  const auto start = std::chrono::steady_clock::now();
  f.pnl_headDblClick();
  EXPECT_TRUE(f.TitleDblClickPending());
  // The state has not changed yet, because the timer is still pending.
  EXPECT_EQ(form_->State(), WindowState::kNormal);
  ASSERT_TRUE(WaitForState(WindowState::kMaximized));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kTitleDblClickDelayMs - 5));
  EXPECT_FALSE(f.TitleDblClickPending());
  EXPECT_EQ(VisibleImages(f), (std::set<std::string>{"close", "restore", "min"}));
  EXPECT_EQ(f.Margins(), (FrameMargins{0, 0, 0}));

  // The second double-click on a maximized window restores it, with pictures and margins back to
  // the normal ones.
  f.pnl_headDblClick();
  ASSERT_TRUE(WaitForState(WindowState::kNormal));
  EXPECT_EQ(VisibleImages(f), (std::set<std::string>{"close", "max", "min"}));
  EXPECT_EQ(f.Margins(), (FrameMargins{1, 1, 1}));
}

TEST_F(FrameTest, TitleBarDoubleClickLeavesAMinimizedWindow) {
  form_->Minimize();
  ASSERT_TRUE(WaitForState(WindowState::kMinimized));
  // The timer is still armed on a minimized window. The test then waits for it to fire and for the
  // loop to go idle, and checks that the state stayed minimized.
  form_->frame().pnl_headDblClick();
  ASSERT_TRUE(RunUntil([&] { return !form_->frame().TitleDblClickPending(); }));
  // A state change the timer asked for would have come by now.
  ASSERT_TRUE(test::RunUntilIdle());
  EXPECT_EQ(form_->State(), WindowState::kMinimized);
}

TEST_F(FrameTest, FormDoubleClickSwitchesPicturesAtOnceAndTheState) {
  TcefFormFrame& f = form_->frame();
  // Unlike the title bar, no delay: the pictures change before the state request is answered.
  f.FormDblClick();
  EXPECT_EQ(VisibleImages(f), (std::set<std::string>{"close", "restore", "min"}));
  ASSERT_TRUE(WaitForState(WindowState::kMaximized));
  f.FormDblClick();
  EXPECT_EQ(VisibleImages(f), (std::set<std::string>{"close", "max", "min"}));
  ASSERT_TRUE(WaitForState(WindowState::kNormal));
  EXPECT_EQ(f.Margins(), (FrameMargins{1, 1, 1}));
}

TEST_F(FrameTest, ResizeCursorFollowsTheZones) {
  ShowWindow();
  TcefFormFrame& f = form_->frame();
  GdkWindow* surface = gtk_widget_get_window(f.Surface());
  GdkWindow* head = gtk_widget_get_window(f.pnl_head());
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(form_->Window()));
  // x = 0 of the surface is in the left zone, so a resize cursor is set on its GdkWindow.
  Motion(f.Surface(), 0, 300);  // left border
  EXPECT_NE(gdk_window_get_cursor(surface), nullptr);
  // The title bar starts at window y = 1. Head y = 3 is therefore window y = 4, inside the
  // 10-pixel top zone, while head y = 20 is window y = 21, below it, so no cursor.
  Motion(f.pnl_head(), width / 2.0, 3);  // top border inside the title bar (title bar from y = 1)
  EXPECT_NE(gdk_window_get_cursor(head), nullptr);
  Motion(f.pnl_head(), width / 2.0, 20);  // the title bar below the zone
  EXPECT_EQ(gdk_window_get_cursor(head), nullptr);
  // No resize borders in full-screen mode.
  f.OnFullScreenModeChange(true);
  Motion(f.Surface(), 0, 300);
  EXPECT_EQ(gdk_window_get_cursor(surface), nullptr);
}

// Flushes so pending cairo drawing reaches the data, finds row y at y × stride bytes, and reads
// the 32-bit pixel x. The mask drops the unused top byte of RGB24, leaving 0xRRGGBB; e.g. white
// reads 0xFFFFFF.
uint32_t PixelAt(cairo_surface_t* image, int x, int y) {
  cairo_surface_flush(image);
  const unsigned char* row =
      cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// Draws the widget into an offscreen RGB24 image of its allocated size. The caller destroys the
// returned surface.
cairo_surface_t* Render(GtkWidget* widget) {
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(widget),
                                 gtk_widget_get_allocated_height(widget));
  cairo_t* cr = cairo_create(image);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  return image;
}

// Samples one corner and the middle of the top, left and right edges for the 0xC0C0C0 outline. The
// title bar at y = 10 and x = 1, just inside the 1-pixel margin, are white.
TEST_F(FrameTest, SilverOutlineAlongTheEdgesOnWhite) {
  ShowWindow();
  GtkWidget* surface = form_->frame().Surface();
  const int w = gtk_widget_get_allocated_width(surface),
            h = gtk_widget_get_allocated_height(surface);
  ASSERT_GT(w, 100);
  cairo_surface_t* image = Render(surface);
  EXPECT_EQ(PixelAt(image, 0, 0), 0xC0C0C0u);
  EXPECT_EQ(PixelAt(image, w / 2, 0), 0xC0C0C0u);
  EXPECT_EQ(PixelAt(image, 0, h / 2), 0xC0C0C0u);
  EXPECT_EQ(PixelAt(image, w - 1, h / 2), 0xC0C0C0u);
  EXPECT_EQ(PixelAt(image, w / 2, 10), 0xFFFFFFu);  // the title bar
  EXPECT_EQ(PixelAt(image, 1, h / 2), 0xFFFFFFu);   // inside the margin
  cairo_surface_destroy(image);
}

// Pixel (1, 1) gives each picture's background. The glyph test picks a channel that the background
// cannot satisfy. On 0xE81123 the green byte is 0x11, so green above 0x80 can only be glyph. On
// 0xFFFFFF or 0xE5E5E5 the blue byte is 0xFF or 0xE5, so blue below 0x80 can only be glyph.
TEST_F(FrameTest, PicturesDarkOnWhiteAndCloseHoverWhiteOnRed) {
  const struct {
    FrameImage image;
    uint32_t corner;
    bool glyphLighter;
  } cases[] = {
      {FrameImage::img_close, 0xFFFFFF, false}, {FrameImage::img_close2, 0xE81123, true},
      {FrameImage::img_max, 0xFFFFFF, false},   {FrameImage::img_max2, 0xE5E5E5, false},
      {FrameImage::img_min2, 0xE5E5E5, false},  {FrameImage::img_restore, 0xFFFFFF, false},
  };
  ShowWindow();
  for (const auto& c : cases) {
    GtkWidget* widget = form_->frame().Image(c.image);
    // Several of these pictures start hidden, so each is shown and the loop runs until it is
    // mapped and allocated before rendering.
    gtk_widget_show(widget);
    RunUntil([&] {
      return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(widget) > 1;
    });
    cairo_surface_t* image = Render(widget);
    EXPECT_EQ(PixelAt(image, 1, 1), c.corner) << int(c.image);
    // Some pixel of the glyph stands out: dark, or (close hover) light on the red.
    bool glyph = false;
    for (int y = 0; y < kFrameImageHeight && !glyph; ++y)
      for (int x = 0; x < kFrameImageWidth && !glyph; ++x) {
        const uint32_t p = PixelAt(image, x, y);
        glyph = c.glyphLighter ? ((p >> 8) & 0xFF) > 0x80 : (p & 0xFF) < 0x80;
      }
    EXPECT_TRUE(glyph) << int(c.image);
    cairo_surface_destroy(image);
  }
}

// Entering full-screen from maximized reports a normal state with the full-screen flag set, no
// margins and no resizing, while the "restore" picture stays. Leaving ends in the normal state
// with margins 1 and "max" shown again.
TEST_F(FrameTest, FullScreenFromMaximizedEndsBorderlessAndLeavingEndsNormal) {
  TcefFormFrame& f = form_->frame();
  form_->Maximize();
  ASSERT_TRUE(WaitForState(WindowState::kMaximized));
  f.OnFullScreenModeChange(true);
  ASSERT_TRUE(WaitForState(WindowState::kNormal, true));
  EXPECT_FALSE(gtk_window_get_decorated(form_->Window()));
  EXPECT_FALSE(f.Sizeable());
  EXPECT_EQ(f.Margins(), (FrameMargins{0, 0, 0}));
  EXPECT_EQ(VisibleImages(f), (std::set<std::string>{"close", "restore", "min"}));

  f.OnFullScreenModeChange(false);
  ASSERT_TRUE(WaitForState(WindowState::kNormal, false));
  EXPECT_TRUE(f.Sizeable());
  EXPECT_FALSE(gtk_window_get_decorated(form_->Window()))
      << "the frame is ours, not the window manager's";
  EXPECT_EQ(f.Margins(), (FrameMargins{1, 1, 1}));
  EXPECT_EQ(VisibleImages(f), (std::set<std::string>{"close", "max", "min"}));
}

// Only scales of 2 and above count as system aware; 1, 0 and negative values give kUnaware.
TEST(FrameDpi, ScaleTwoOrMoreIsSystemAware) {
  const struct {
    int scale;
    DpiAwareness expected;
  } cases[] = {{-1, DpiAwareness::kUnaware},    {0, DpiAwareness::kUnaware},
               {1, DpiAwareness::kUnaware},     {2, DpiAwareness::kSystemAware},
               {3, DpiAwareness::kSystemAware}, {100, DpiAwareness::kSystemAware}};
  for (const auto& c : cases)
    EXPECT_EQ(TcefFormFrame::DpiAwarenessForScale(c.scale), c.expected) << c.scale;
}

// Passing a folder as the registry path makes the read fail. ApplyDpiAwareness then returns
// nullopt and shows exactly one error box through the recording presenter. Its text starts with
// "Error: " and has more after the 7 characters of that prefix.
TEST(FrameDpi, RegistryFailureShowsAnErrorAndCreationGoesOn) {
  ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  test::TempDir dir;
  test::TestMessageBoxes recorder;
  ui::ScopedMessageBoxPresenter scoped(recorder);
  // A folder where the registry file should be: it cannot be read.
  EXPECT_EQ(TcefFormFrame::ApplyDpiAwareness(dir.Path().string()), std::nullopt);
  ASSERT_EQ(recorder.shown.size(), 1u);
  EXPECT_EQ(recorder.shown[0].kind, ui::MessageBoxKind::kError);
  EXPECT_EQ(recorder.shown[0].text.rfind("Error: ", 0), 0u) << recorder.shown[0].text;
  EXPECT_GT(recorder.shown[0].text.size(), 7u);
}

TEST(FrameDpi, ReadsScaleOfSettingsAndCreatesTheProgramKey) {
  ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  test::TempDir dir;
  const std::string file = dir / "registry.ini";
  // With no value stored, the scale reads as 0, giving kUnaware, and the program key is created in
  // the file.
  EXPECT_EQ(TcefFormFrame::ApplyDpiAwareness(file), DpiAwareness::kUnaware);  // no value: 0
  os::Registry registry(os::RegistryRoot::CurrentUser, file);
  EXPECT_TRUE(registry.KeyExists("SOFTWARE\\wendrel"));
  ASSERT_TRUE(registry.OpenKey("SOFTWARE\\wendrel\\SETTINGS", true));
  registry.WriteInteger("scale", 2);
  EXPECT_EQ(TcefFormFrame::ApplyDpiAwareness(file), DpiAwareness::kSystemAware);
  // A non-integer string reads as no usable scale, giving kUnaware.
  registry.WriteString("scale", "two");
  EXPECT_EQ(TcefFormFrame::ApplyDpiAwareness(file), DpiAwareness::kUnaware);
  // By now the process has a setting, whatever later calls return.
  EXPECT_NE(TcefFormFrame::ProcessDpiAwareness(), std::nullopt);  // the first one stays
}

// The process's setting can be made only once, so each case runs in a child process (this
// program again, running DpiChild.Apply). The child fakes a HiDPI display (window scale 2),
// applies the registry values in turn and reports the scale of a new window.
TEST(FrameDpi, FirstSettingStaysAndUnawareForcesScaleOne) {
  // The values are written in order, "-" writes nothing, and the child applies after each. With
  // the window scale faked at 2, "7" still gives 2. "2","0" gives 2 and "0","2" gives 1, because
  // only the first application sets the process.
  const struct {
    std::vector<std::string> values;  // "-": no value
    int scale;
  } cases[] = {
      {{"-"}, 1}, {{"1"}, 1}, {{"2"}, 2}, {{"7"}, 2}, {{"2", "0"}, 2}, {{"0", "2"}, 1},
  };
  // readlink does not terminate its result, so one byte is kept free and the '\0' is added after
  // checking that n > 0.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  // The children run side by side: the test waits for the slowest, not for their sum.
  struct Run {
    std::string values;
    int scale = 0;
    test::TempDir dir;
    std::unique_ptr<test::ChildProcess> child;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const auto& c : cases) {
    auto run = std::make_unique<Run>();
    // Joins the values with commas, e.g. {"2", "0"} becomes "2,0", which the child splits again.
    for (const auto& v : c.values) run->values += (run->values.empty() ? "" : ",") + v;
    run->scale = c.scale;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("WD_DPI_CHILD_VALUES=" + run->values);
    env.push_back("WD_DPI_CHILD_REGISTRY=" + (run->dir / "registry.ini"));
    // Starts this same program again, with disabled tests allowed and the filter limited to the
    // child test.
    run->child = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{self, "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=DpiChild.DISABLED_Apply"},
        test::ChildOptions{.env = env, .outputFile = {}});
    ASSERT_TRUE(run->child->Started()) << run->child->Error();
    runs.push_back(std::move(run));
  }
  for (const auto& run : runs) {
    SCOPED_TRACE(run->values);
    std::string report;
    // Reads until ReadLine returns nothing, at end or after the time limit, keeping the last
    // "scale=" line. A missing line leaves report empty and fails the comparison.
    while (auto line = run->child->ReadLine(2 * test::kHangLimit)) {
      if (line->rfind("scale=", 0) == 0) report = *line;
    }
    EXPECT_EQ(run->child->Wait(2 * test::kHangLimit), 0);
    EXPECT_EQ(report, "scale=" + std::to_string(run->scale));
  }
}

TEST(DpiChild, DISABLED_Apply) {
  const char* values = std::getenv("WD_DPI_CHILD_VALUES");
  const char* file = std::getenv("WD_DPI_CHILD_REGISTRY");
  // Without both variables the test skips, so running disabled tests directly does not fail it.
  if (values == nullptr || file == nullptr)
    GTEST_SKIP() << "runs only as the child of FirstSettingStaysAndUnawareForcesScaleOne";
  ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  GdkDisplay* display = gdk_display_get_default();
  // Set before any setting is applied, so the scale a window gets shows what the setting allows.
  gdk_x11_display_set_window_scale(display, 2);  // a HiDPI monitor
  os::Registry registry(os::RegistryRoot::CurrentUser, file);
  ASSERT_TRUE(registry.OpenKey("SOFTWARE\\wendrel\\SETTINGS", true));
  std::string all = values;
  // Splits on commas. For "2,0", start goes 0 → 2 → 4, and 4 > 3 ends the loop after both values.
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    const std::string value = all.substr(start, end - start);
    // "-" writes nothing, leaving the stored scale as it was before this step.
    if (value != "-") registry.WriteInteger("scale", std::stoi(value));
    ASSERT_NE(TcefFormFrame::ApplyDpiAwareness(file), std::nullopt);
    start = end + 1;
  }
  // A new window realized after all settings have been applied. Its scale factor is the number the
  // parent compares, and the fflush makes the line reach the pipe before the child exits.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(window);
  std::printf("scale=%d\n", gtk_widget_get_scale_factor(window));
  std::fflush(stdout);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace wd::shell
