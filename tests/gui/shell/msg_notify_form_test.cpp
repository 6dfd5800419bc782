// The notification popup as a real window: its painting, its placement, that it takes no
// focus, and the main window's page feeding it through the bridge and receiving its clicks.
#include <nlohmann/json.hpp>

#include "shell/msg_notify_form.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/browser/jvapi.h"
#include "core/common/common.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tray_icon.h"
#include "shell/forms_mgr.h"
#include "shell/main_form.h"
#include "shell/main_form_link.h"
#include "shell/main_tray.h"
#include "shell/startup.h"
#include "tests/gui/plugins/sc2/x_input.h"
#include "tests/support/bridged_main_window_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/page_script.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/process_tree.h"
#include "tests/support/system_tray.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_presenters.h"

// Last: Xlib's macros clash with GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;
using test::RunUntilIdle;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

Rgb PixelAt(cairo_surface_t* surface, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

// The window's _NET_WM_STATE atoms, as set for the window manager.
std::vector<std::string> NetWmState(GtkWindow* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(display, GDK_WINDOW_XID(gdkWindow),
                         XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success)
    return names;
  for (unsigned long i = 0; i < count; ++i) {
    char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
    names.emplace_back(name);
    XFree(name);
  }
  if (data != nullptr) XFree(data);
  return names;
}

// The input hint of WM_HINTS: whether the window asks the window manager for the focus.
bool WantsInput(GtkWindow* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  XWMHints* hints = XGetWMHints(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow));
  if (hints == nullptr) return true;
  const bool wants = (hints->flags & InputHint) == 0 || hints->input != False;
  XFree(hints);
  return wants;
}

// An owner that records what the popup asks of it.
struct FakeNotifyOwner : MsgNotifyOwner {
  bool focused = false;
  std::optional<ScreenRect> trayIcon;
  ScreenPoint movePoint;
  int flashes = 0, tops = 0;
  std::vector<std::string> scripts;
  std::optional<bool> animate;  // the last SetTrayAnimate

  bool OwnerFocused() const override { return focused; }
  void doFlashWindow() override { ++flashes; }
  void RunOwnerScript(const std::string& script) override { scripts.push_back(script); }
  std::string showMainFormTop() override {
    ++tops;
    return "";
  }
  std::optional<ScreenRect> TrayIconArea() const override { return trayIcon; }
  ScreenPoint TrayMovePoint() const override { return movePoint; }
  void SetTrayAnimate(bool on) override { animate = on; }
};

// The entry a script of the popup hands to the page function `function`; null when the script
// is no call of it.
nlohmann::json ScriptEntry(const std::string& script, const std::string& function) {
  const std::string head = function + "(", tail = ");";
  if (script.size() < head.size() + tail.size() || script.compare(0, head.size(), head) != 0 ||
      script.compare(script.size() - tail.size(), tail.size(), tail) != 0)
    return nullptr;
  return nlohmann::json::parse(
      script.substr(head.size(), script.size() - head.size() - tail.size()));
}

// Moves the pointer to a screen position.
void WarpPointer(GtkWindow* window, int x, int y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
  gdk_display_sync(display);
}

class MsgNotifyFormTest : public test::BridgedMainWindowTest {
 protected:
  void SetUp() override {
    BridgedMainWindowTest::SetUp();
    // The popup's pictures are those of the build's program folder, where the main window
    // writes no handle file.
    core::SetExeDir(WD_APP_DIR);
    HandleFileName.clear();
  }
  void TearDown() override {
    BridgedMainWindowTest::TearDown();
    ui::Application::Instance().DestroyForms();
  }

  // The main window on the service's page (127.0.0.1:3000), which records the popup's calls
  // and the bridge's answers; null on failure.
  TqnNewMainForm* StartMainForm() {
    server_.Routes().Get("/notify.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><script>window.clicks=[];window.answers=[];"
          "function MsgNodeClick(o){clicks.push(['one',o]);}"
          "function AllMsgNodeClick(o){clicks.push(['all',o]);}"
          "window.$jvapi={currCallBack:function(a){answers.push(a);}};</script></body></html>",
          "text/html");
    });
    return OpenMainForm("/notify.html");
  }
};

TEST_F(MsgNotifyFormTest, PaintsBackgroundHoveredRowBadgeAndBorder) {
  // No pictures in this program folder: the avatar places stay empty.
  TqnMsgNotifyForm popup(dir_.string() + "/");
  popup.AddMsg(R"({"realid":"a","_nodename":"甲","qty":3})");
  popup.AddMsg(R"({"realid":"b","_nodename":"乙","qty":12})");
  popup.PopupAt(400, 400);
  const int h = CalcFormHeight(2);
  popup.MouseMove(100, 32 + 48 + 10);  // the second row
  cairo_surface_t* surface = popup.PaintMsgList();
  ASSERT_EQ(cairo_image_surface_get_width(surface), 322);
  ASSERT_EQ(cairo_image_surface_get_height(surface), h);

  const Rgb background{245, 245, 245}, hovered{227, 227, 227}, border{221, 222, 221},
      badge{255, 58, 48};
  EXPECT_EQ(PixelAt(surface, 200, 2), background);         // header, right of its text
  EXPECT_EQ(PixelAt(surface, 45, 32 + 2), background);     // first row
  EXPECT_EQ(PixelAt(surface, 45, 32 + 48 + 2), hovered);   // second row, under the pointer
  EXPECT_EQ(PixelAt(surface, 20, 32 + 48 + 20), hovered);  // its empty picture place
  EXPECT_EQ(PixelAt(surface, 5, h - 10), background);      // footer, left of its text
  // The badge ellipse reaches 3 pixels right of the count's end (W - 20).
  for (int row = 0; row < 2; ++row) {
    const int middle = 32 + 48 * row + 23;
    EXPECT_EQ(PixelAt(surface, 303, middle), badge) << row;
    EXPECT_EQ(PixelAt(surface, 310, middle), row == 1 ? hovered : background) << row;
  }
  // The border and the line above the footer.
  for (auto [x, y] :
       {std::pair{0, 50}, {321, 50}, {50, 0}, {50, h - 1}, {50, h - 32}, {300, h - 32}})
    EXPECT_EQ(PixelAt(surface, x, y), border) << x << "," << y;
  EXPECT_EQ(PixelAt(surface, 50, h - 31), background);

  // The footer text is where the pointer turns into a hand, and "忽略全部" empties the list.
  const ScreenRect all = popup.Model().AllClickRect();
  ASSERT_GT(all.Width(), 20);
  EXPECT_GT(all.top, h - 32);
  popup.MouseMove(all.left + 1, all.top + 1);
  EXPECT_TRUE(popup.HandCursor());
  popup.MouseMove(5, h - 5);
  EXPECT_FALSE(popup.HandCursor());
  EXPECT_EQ(PixelAt(popup.PaintMsgList(), 45, 32 + 48 + 2), background);
}

TEST_F(MsgNotifyFormTest, GrowsUpwardsAboveABottomTaskbar) {
  TqnMsgNotifyForm popup(dir_.string() + "/");
  popup.SetTaskbarForTest({TaskbarEdge::kBottom, {0, 700, 1024, 768}}, {0, 0, 1024, 700});
  popup.AddMsg(R"({"realid":"a"})");
  popup.AddMsg(R"({"realid":"b"})");
  ASSERT_TRUE(popup.CanShow());
  popup.PopupAt(600, 700);
  EXPECT_FALSE(popup.CanShow());
  EXPECT_TRUE(popup.Visible());
  EXPECT_EQ(popup.Bounds(), (ScreenRect{439, 535, 761, 698}));
  // The pointer rests on the popup, which keeps it open.
  WarpPointer(popup.Window(), 600, 690);
  // A third chat while shown: 48 higher, the bottom still 2 pixels above the taskbar.
  popup.AddMsg(R"({"realid":"c"})");
  ASSERT_TRUE(RunUntil([&] { return popup.Bounds().top == 487; }));
  EXPECT_EQ(popup.Bounds().bottom, 698);
  ASSERT_TRUE(RunUntil([&] { return popup.Height() == CalcFormHeight(3); }));
  // A merge or a second PopupAt moves nothing.
  popup.AddMsg(R"({"realid":"A"})");
  popup.PopupAt(10, 10);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(popup.Bounds(), (ScreenRect{439, 487, 761, 698}));
}

TEST_F(MsgNotifyFormTest, ErrorsShowAMessageBox) {
  test::TestMessageBoxes boxes;
  const ui::ScopedMessageBoxPresenter scope(boxes);
  TqnMsgNotifyForm popup(dir_.string() + "/");
  popup.AddMsg("not json");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, ui::MessageBoxKind::kError);
  EXPECT_EQ(popup.Model().Count(), 0u);
}

TEST_F(MsgNotifyFormTest, PageNoticesFillThePopupWhichTakesNoFocus) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  form->Present();
  ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(form->Window()); }));

  // The focused main window ignores a notice of the chat it shows; others are listed.
  Evaluate(R"(jvapi.afterRecvMsg('{"realid":"x","_nodeid":"x"}');'ok')");
  Evaluate(R"(jvapi.afterRecvMsg('{"realid":"r1","_nodeid":"r0","_nodename":"甲","qty":2}');'ok')");
  Evaluate(R"(jvapi.afterRecvMsg('{"realid":"R1","_nodeid":"r0","qty":1}');'ok')");
  Evaluate(R"(jvapi.afterRecvMsg('{"realid":"r2","_nodeid":"r0","_nodename":"乙"}');'ok')");
  ASSERT_TRUE(
      RunUntil([] { return !MsgNotifyFormIsNil() && MsgNotifyForm().Model().Count() == 2; }));
  EXPECT_EQ(MsgNotifyForm().Model().AllQty(), 4);
  EXPECT_TRUE(form->Tray().Flash().Running());
  // The tray blinks while there are entries.
  ASSERT_TRUE(RunUntil([&] { return form->Tray().TrayAnimate(); }));

  TqnMsgNotifyForm& popup = MsgNotifyForm();
  popup.PopupAt(600, 700);
  EXPECT_TRUE(popup.Visible());
  // Shown on the X server, and whatever its showing makes of the focus handled.
  gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(popup.Window())));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(gtk_window_is_active(form->Window()));
  EXPECT_FALSE(gtk_window_is_active(popup.Window()));
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(GDK_WINDOW_XDISPLAY(gtk_widget_get_window(GTK_WIDGET(form->Window()))), &focus,
                 &revert);
  EXPECT_EQ(focus, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(form->Window()))));
  // What a window manager reads: no input focus wanted, above the others, in no task list.
  const std::vector<std::string> states = NetWmState(popup.Window());
  for (const char* state :
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;
  EXPECT_FALSE(WantsInput(popup.Window()));
  EXPECT_FALSE(gtk_window_get_decorated(popup.Window()));

  // A click on the second row hands it to the page and hides the popup.
  popup.MouseMove(100, 32 + 48 + 5);
  popup.MouseClick();
  EXPECT_FALSE(popup.Visible());
  ASSERT_TRUE(RunUntil([] { return Evaluate("String(clicks.length)") == "1"; }));
  EXPECT_EQ(Evaluate("JSON.stringify(clicks[0])"),
            R"(["one",{"realid":"r2","_nodeid":"r0","_nodename":"乙","qty":1,"disname":"乙",)"
            R"("disavatar":"","_f":true}])");

  // The page opens the remaining chat: the bridge answers and the row goes.
  Evaluate(R"(jvapi.afterOpenChat('{"realid":"r1"}');'ok')");
  ASSERT_TRUE(RunUntil([] { return Evaluate("String(answers.length)") != "0"; }));
  EXPECT_EQ(Evaluate("JSON.stringify(answers[answers.length-1])"),
            R"({"_data":{"realid":"r1"},"errcode":0})");
  EXPECT_EQ(popup.Model().Count(), 0u);
  // The next flash tick (every 100 ms) stops the blinking and shows the tray picture.
  EXPECT_EQ(popup.tmr_flashInterval(), 100u);
  popup.tmr_flashTimer();
  EXPECT_FALSE(form->Tray().TrayAnimate());
  EXPECT_EQ(form->Tray().TrayIconIndex(), 0);
}

TEST_F(MsgNotifyFormTest, IgnoreAllHandsEveryEntryToThePageInOrder) {
  FakeNotifyOwner owner;
  TqnMsgNotifyForm popup(dir_.string() + "/", &owner);
  for (const char* id : {"a", "b", "c"}) popup.AddMsg(std::string(R"({"realid":")") + id + R"("})");
  EXPECT_EQ(owner.flashes, 3);
  popup.tmr_flashTimer();
  EXPECT_EQ(owner.animate, true);
  popup.PopupAt(600, 700);
  popup.PaintMsgList();
  const ScreenRect all = popup.Model().AllClickRect();
  popup.MouseMove(all.left + 2, all.top + 2);
  popup.MouseClick();
  EXPECT_EQ(popup.Model().Count(), 0u);
  EXPECT_FALSE(popup.Visible());
  ASSERT_EQ(owner.scripts.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ScriptEntry(owner.scripts[i], "AllMsgNodeClick").value("realid", ""),
              std::string(1, static_cast<char>('a' + i)))
        << owner.scripts[i];
  EXPECT_EQ(owner.tops, 0);
  popup.tmr_flashTimer();
  EXPECT_EQ(owner.animate, false);

  // Activation of the main window removes the chat the page opened last.
  popup.AddMsg(R"({"realid":"d"})");
  popup.AfterOpenChat(R"({"realid":"nothing-listed"})");
  popup.AfterOpenChat(R"({"realid":"D"})");
  EXPECT_EQ(popup.Model().Count(), 0u);
}

TEST_F(MsgNotifyFormTest, TrayHoverShowsThePopupWhichClosesOnceThePointerIsElsewhere) {
  test::SystemTray tray;
  ASSERT_TRUE(tray.Started()) << tray.Error();
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(RunUntil([&] { return form->trycnMain().Embedded(); }));
  // Nothing to show: the hover only notes where the pointer rests.
  WarpPointer(form->Window(), 20, 20);
  form->trycnMain().MouseMove(20, 20);
  EXPECT_EQ(form->TrayMovePoint(), (ScreenPoint{20, 20}));
  EXPECT_FALSE(MsgNotifyForm().Visible());

  form->afterRecvMsg(R"({"realid":"a","_nodename":"甲"})");
  TqnMsgNotifyForm& popup = MsgNotifyForm();
  form->trycnMain().MouseMove(20, 20);
  ASSERT_TRUE(popup.Visible());
  EXPECT_TRUE(popup.tmr_AutoCloseEnabled());

  // Resting on the tray icon, then on the popup, keeps it open at a tick of its timer.
  popup.tmr_AutoCloseTimer();
  EXPECT_TRUE(popup.Visible());
  WarpPointer(form->Window(), popup.Bounds().left + 100, popup.Bounds().top + 50);
  popup.tmr_AutoCloseTimer();
  EXPECT_TRUE(popup.Visible());
  // Elsewhere: closed at the next tick of the auto-close timer (every second).
  EXPECT_EQ(popup.tmr_AutoCloseInterval(), 1000u);
  WarpPointer(form->Window(), popup.Bounds().left - 200, popup.Bounds().top - 200);
  ASSERT_TRUE(RunUntil([&] { return !popup.Visible(); }));
  EXPECT_FALSE(popup.tmr_AutoCloseEnabled());
  EXPECT_FALSE(popup.Showing());
  // The entries stay for the next hover.
  EXPECT_TRUE(popup.CanShow());
}

// The work area of the display's primary monitor.
ScreenRect WorkArea(GtkWindow* window) {
  GdkRectangle area{};
  gdk_monitor_get_workarea(
      gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window))), &area);
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A panel that reserves no room at the top or the bottom right: the popup opens beside the
// tray icon, never over it (a click on the icon must reach the icon), inside the work area.
class MsgNotifyTrayTest : public MsgNotifyFormTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(MsgNotifyTrayTest, PopupOpensBesideTheTrayIcon) {
  test::SystemTray tray(GetParam(), "right");
  ASSERT_TRUE(tray.Started()) << tray.Error();
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(RunUntil([&] { return form->trycnMain().Embedded(); }, 30s));
  std::optional<ui::TrayIcon::Area> area;
  ASSERT_TRUE(RunUntil(
      [&] {
        area = form->trycnMain().Geometry();
        return area && area->width > 0 && area->height > 0;
      },
      30s));
  const ScreenRect icon{area->x, area->y, area->x + area->width, area->y + area->height};
  form->afterRecvMsg(R"({"realid":"a","_nodename":"甲"})");
  form->afterRecvMsg(R"({"realid":"b","_nodename":"乙"})");
  const int x = (icon.left + icon.right) / 2, y = (icon.top + icon.bottom) / 2;
  WarpPointer(form->Window(), x, y);
  form->trycnMain().MouseMove(x, y);
  TqnMsgNotifyForm& popup = MsgNotifyForm();
  ASSERT_TRUE(popup.Visible());
  const ScreenRect bounds = popup.Bounds();
  const ScreenRect workArea = WorkArea(form->Window());
  EXPECT_FALSE(Overlap(bounds, icon))
      << "icon " << icon.left << "," << icon.top << " popup " << bounds.left << "," << bounds.top;
  EXPECT_TRUE(Inside(bounds, workArea));
  // Right beside it: below an icon at the top, above one at the bottom.
  if (std::string(GetParam()) == "top")
    EXPECT_EQ(bounds.top, icon.bottom + 2);
  else
    EXPECT_EQ(bounds.bottom, icon.top - 2);
  // The window is where the popup says.
  ASSERT_TRUE(RunUntil([&] {
    int wx = 0, wy = 0;
    gtk_window_get_position(popup.Window(), &wx, &wy);
    return wx == bounds.left && wy == bounds.top;
  }));
}

INSTANTIATE_TEST_SUITE_P(Edges, MsgNotifyTrayTest, ::testing::Values("top", "bottom"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "top" ? "Top" : "Bottom";
                         });

// Rows that come while the popup is shown grow it only as far as the work area allows; it
// never runs off the screen, also from an anchor near the screen's end.
TEST_F(MsgNotifyFormTest, RowsComingWhileShownKeepThePopupInsideTheWorkArea) {
  TqnMsgNotifyForm popup(dir_.string() + "/");
  const ScreenRect workArea{0, 0, 1280, 1000};
  popup.SetTaskbarForTest({TaskbarEdge::kBottom, {0, 1000, 1280, 1024}}, workArea);
  popup.AddMsg(R"({"realid":"c0"})");
  popup.PopupAt(1270, 1000);
  WarpPointer(popup.Window(), popup.Bounds().left + 10, popup.Bounds().bottom - 10);
  const size_t fit = VisibleRowCount(1000, workArea.Height());
  for (size_t n = 2; n <= fit + 5; ++n) {
    SCOPED_TRACE(n);
    popup.AddMsg(R"({"realid":"c)" + std::to_string(n) + R"("})");
    const int height = CalcFormHeight(std::min(n, fit));
    ASSERT_TRUE(RunUntil([&] { return popup.Bounds().Height() == height; }));
    EXPECT_TRUE(Inside(popup.Bounds(), workArea));
    EXPECT_EQ(popup.Bounds().bottom, 998);  // 2 pixels above the taskbar
    EXPECT_EQ(popup.Bounds().right, 1280);
  }
  ASSERT_TRUE(RunUntil([&] { return popup.Height() == CalcFormHeight(fit); }));
}

// With hundreds of chats the popup stays within the work area and shows what fits; the
// wheel scrolls the rows and a click opens the row under the pointer.
TEST_F(MsgNotifyFormTest, ManyChatsScrollInsideTheWorkArea) {
  test::XInput input;
  ASSERT_TRUE(input.IsOpen());
  FakeNotifyOwner owner;
  TqnMsgNotifyForm popup(dir_.string() + "/", &owner);
  const ScreenRect workArea = WorkArea(popup.Window());
  for (int i = 0; i < 700; ++i)
    popup.AddMsg(R"({"realid":"c)" + std::to_string(i) + R"(","_nodename":"第)" +
                 std::to_string(i) + R"(个"})");
  popup.PopupAt(workArea.right - 30, workArea.bottom - 5);
  ASSERT_TRUE(popup.Visible());
  const ScreenRect bounds = popup.Bounds();
  const size_t rows = popup.Model().VisibleRows();
  EXPECT_EQ(rows, VisibleRowCount(700, workArea.Height()));
  EXPECT_EQ(bounds.Height(), CalcFormHeight(rows));
  EXPECT_TRUE(Inside(bounds, workArea));
  // The window really has that size, and its rows are painted: each shown row has its badge.
  ASSERT_TRUE(RunUntil([&] {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(popup.Window()));
    return window != nullptr && gdk_window_is_viewable(window) &&
           gdk_window_get_height(window) == bounds.Height();
  }));
  cairo_surface_t* surface = popup.PaintMsgList();
  ASSERT_EQ(cairo_image_surface_get_height(surface), bounds.Height());
  const Rgb badge{255, 58, 48};
  EXPECT_EQ(PixelAt(surface, 303, 32 + 23), badge);
  EXPECT_EQ(PixelAt(surface, 303, 32 + 48 * static_cast<int>(rows - 1) + 23), badge);

  // Two notches of the wheel over the first row shown, then a click: the third chat opens.
  const int x = bounds.left + 100, y = bounds.top + 32 + 10;
  WarpPointer(popup.Window(), x, y);
  ASSERT_TRUE(RunUntil([&] { return popup.Model().MarkedRow() == 0; }));
  input.Click(5);
  input.Click(5);
  ASSERT_TRUE(RunUntil([&] { return popup.Model().FirstRow() == 2; }));
  EXPECT_EQ(popup.Model().MarkedRow(), 2);
  input.Click(1);
  ASSERT_TRUE(RunUntil([&] { return owner.scripts.size() == 1; }));
  EXPECT_EQ(ScriptEntry(owner.scripts[0], "MsgNodeClick").value("realid", ""), "c2")
      << owner.scripts[0];
  EXPECT_EQ(popup.Model().Count(), 699u);
}

// A popup that appears under a pointer at rest gets no motion, only the pointer's entering:
// that marks the row, so a click there opens it.
TEST_F(MsgNotifyFormTest, AClickWithoutMotionOpensTheRowUnderThePointer) {
  test::XInput input;
  ASSERT_TRUE(input.IsOpen());
  FakeNotifyOwner owner;
  TqnMsgNotifyForm popup(dir_.string() + "/", &owner);
  popup.SetTaskbarForTest({TaskbarEdge::kBottom, {0, 700, 1024, 768}}, {0, 0, 1024, 700});
  for (const char* id : {"a", "b", "c"}) popup.AddMsg(std::string(R"({"realid":")") + id + R"("})");
  // Where the second row will be; the pointer rests there, as over the tray icon.
  const int h = CalcFormHeight(3);
  const int x = 600, y = 698 - h + 32 + 48 + 20;
  WarpPointer(popup.Window(), x, y);
  owner.movePoint = {x, y};
  popup.PopupAt(600, 700);
  ASSERT_EQ(popup.Bounds().top, 698 - h);
  ASSERT_TRUE(RunUntil([&] { return popup.Model().MarkedRow() == 1; }))
      << "the entering pointer marked no row";
  input.Click(1);
  ASSERT_TRUE(RunUntil([&] { return owner.scripts.size() == 1; }));
  EXPECT_EQ(ScriptEntry(owner.scripts[0], "MsgNodeClick").value("realid", ""), "b")
      << owner.scripts[0];
  EXPECT_FALSE(popup.Visible());
  // The owner comes up after the row was handed over.
  EXPECT_EQ(owner.tops, 1);
}

// Malformed notices from the page show one message box at a time, not one each.
TEST_F(MsgNotifyFormTest, MalformedNoticesShowOneBoxAtATime) {
  test::TestMessageBoxes boxes;
  boxes.hold = true;
  const ui::ScopedMessageBoxPresenter scope(boxes);
  TqnMsgNotifyForm popup(dir_.string() + "/");
  for (int i = 0; i < 20; ++i) popup.AddMsg("not json " + std::to_string(i));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, ui::MessageBoxKind::kError);
  // Once it is closed, the next error shows again.
  boxes.held.front()(true);
  boxes.held.pop_front();
  popup.AddMsg("[1]");
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(popup.Model().Count(), 0u);
}

// A thousand notices with distinct avatar addresses: the fetches run a few at a time on a
// bounded pool, not a thread each, and every picture still arrives.
TEST_F(MsgNotifyFormTest, AvatarsOfManyNoticesAreFetchedAFewAtATime) {
  constexpr int kNotices = 1000;
  const std::string png = test::PngBytes(8, 8);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0, most = 0, served = 0;
  } gate;
  test::LocalHttpServer avatars;
  avatars.Routes().Get(R"(/a/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(gate.mutex);
    gate.most = std::max(gate.most, ++gate.running);
    gate.changed.notify_all();
    gate.changed.wait_for(lock, 60s, [&] { return gate.open; });
    --gate.running;
    ++gate.served;
    res.set_content(png, "image/png");
  });
  ASSERT_TRUE(avatars.Start());
  // The replies go out before the server stops, whatever fails.
  const struct Opener {
    Gate& gate;
    ~Opener() {
      const std::lock_guard lock(gate.mutex);
      gate.open = true;
      gate.changed.notify_all();
    }
  } opener{gate};

  auto popup = std::make_unique<TqnMsgNotifyForm>(dir_.string() + "/");
  const size_t before = test::ThreadCount();
  for (int i = 0; i < kNotices; ++i) {
    popup->AddMsg(R"({"realid":"c)" + std::to_string(i) + R"(","_nodeavatar":")" +
                  avatars.Url("/a/" + std::to_string(i) + ".png") + R"("})");
  }
  {
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(
        lock, 30s, [&] { return gate.running >= static_cast<int>(kAvatarFetchThreads); }));
  }
  // The engine of earlier cases may still start a few threads of its own: far from one per
  // notice all the same.
  EXPECT_LE(test::ThreadCount(), before + kAvatarFetchThreads + 32);
  {
    const std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
  }
  ASSERT_TRUE(RunUntil(
      [&] {
        for (const MsgEntry& entry : popup->Model().Entries()) {
          const std::string url = entry->value("_nodeavatar", "");
          if (EntryText(*entry, "disavatar") != AvatarCacheFile(dir_.string() + "/", url))
            return false;
        }
        return true;
      },
      60s));
  // No more requests at once than the pool has threads (the server would take 8).
  const std::lock_guard lock(gate.mutex);
  EXPECT_EQ(gate.served, kNotices);
  EXPECT_EQ(gate.most, static_cast<int>(kAvatarFetchThreads));
}

// What the popup asks of its owner: the focus, a flash for each notice it takes, the tray's
// blinking while it holds entries, and the pointer's rest on the tray icon.
TEST_F(MsgNotifyFormTest, AsksItsOwner) {
  FakeNotifyOwner owner;
  TqnMsgNotifyForm popup(dir_.string() + "/", &owner);
  popup.SetTaskbarForTest({TaskbarEdge::kBottom, {0, 700, 1024, 768}}, {0, 0, 1024, 700});
  // A focused owner showing the chat takes no notice of it; another chat, or the same one
  // while the owner is not focused, flashes it.
  struct Notice {
    bool focused;
    const char* text;
    int flashes;
    size_t rows;
  };
  for (const Notice& n : {Notice{true, R"({"realid":"x","_nodeid":"X"})", 0, 0},
                          Notice{true, R"({"realid":"y","_nodeid":"x"})", 1, 1},
                          Notice{false, R"({"realid":"x","_nodeid":"x"})", 2, 2}}) {
    SCOPED_TRACE(n.text);
    owner.focused = n.focused;
    popup.AddMsg(n.text);
    EXPECT_EQ(owner.flashes, n.flashes);
    EXPECT_EQ(popup.Model().Count(), n.rows);
    popup.tmr_flashTimer();
    EXPECT_EQ(owner.animate, n.rows > 0);
  }

  // The pointer resting where it last rested on the tray icon keeps the popup open; anywhere
  // else but on the popup closes it.
  popup.PopupAt(600, 700);
  ASSERT_TRUE(popup.Visible());
  WarpPointer(popup.Window(), 5, 5);
  owner.movePoint = {5, 5};
  popup.tmr_AutoCloseTimer();
  EXPECT_TRUE(popup.Visible());
  owner.movePoint = {6, 5};
  popup.tmr_AutoCloseTimer();
  EXPECT_FALSE(popup.Visible());
  EXPECT_EQ(owner.scripts, std::vector<std::string>{});
}

// The one popup belongs to the main window that reaches it, and to nobody once that is gone.
TEST_F(MsgNotifyFormTest, TheMainWindowOwnsThePopupUntilItGoes) {
  FakeNotifyOwner other;
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  form->afterRecvMsg(R"({"realid":"a"})");
  TqnMsgNotifyForm& popup = MsgNotifyForm();
  EXPECT_EQ(popup.Owner(), static_cast<MsgNotifyOwner*>(form));
  ForgetMsgNotifyOwner(other);
  EXPECT_EQ(popup.Owner(), static_cast<MsgNotifyOwner*>(form));

  form->CloseWinNoAfirm();
  ASSERT_TRUE(RunApplicationUntilClosed());
  ASSERT_FALSE(MsgNotifyFormIsNil());
  EXPECT_EQ(popup.Owner(), nullptr);
  // Its timers find no owner.
  popup.tmr_flashTimer();
  popup.AddMsg(R"({"realid":"b"})");
  EXPECT_EQ(popup.Model().Count(), 2u);

  EXPECT_EQ(&MsgNotifyForm(other), &popup);
  EXPECT_EQ(popup.Owner(), &other);
  popup.tmr_flashTimer();
  EXPECT_EQ(other.animate, true);
  ForgetMsgNotifyOwner(other);
  EXPECT_EQ(popup.Owner(), nullptr);
}

TEST_F(MsgNotifyFormTest, ExitPathsCloseThePopup) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  int exits = 0;
  form->SetProcessExit([&](int code) {
    EXPECT_EQ(code, 0);
    ++exits;
  });
  MsgNotifyForm().AddMsg(R"({"realid":"a"})");
  MsgNotifyForm().SetTaskbarForTest({TaskbarEdge::kBottom, {0, 700, 1024, 768}}, {0, 0, 1024, 700});
  MsgNotifyForm().PopupAt(600, 700);
  ASSERT_TRUE(MsgNotifyForm().Visible());
  form->exitApp();
  EXPECT_EQ(exits, 1);
  ASSERT_TRUE(RunUntil([] { return !MsgNotifyForm().Visible(); }));
  EXPECT_EQ(MsgNotifyForm().Model().Count(), 1u);
}

}  // namespace
}  // namespace wd::shell
