// The main window as the application's main form: a second copy's hand-over, the command
// line's scheme argument, and the close-all relay through popups.
#include "shell/main_form.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/browser/dialogs.h"
#include "core/common/common.h"
#include "core/common/send_copy_data.h"
#include "core/msgdata/plm_messages.h"
#include "core/transfer/work_task.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/os/messages.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tray_icon.h"
#include "shell/base_form_frame.h"
#include "shell/forms_mgr.h"
#include "shell/main_form_link.h"
#include "shell/main_tray.h"
#include "shell/popup_form.h"
#include "shell/startup.h"
#include "tests/gui/plugins/sc2/x_input.h"
#include "tests/gui/shell/test_site.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_logind.h"
#include "tests/support/fake_network_manager.h"
#include "tests/support/main_loop.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/page_script.h"
#include "tests/support/scoped_env.h"
#include "tests/support/system_tray.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_presenters.h"

// Last: Xlib's macros (None, Bool, ...) clash with GoogleTest.
#include <gdk/gdkx.h>

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;
using test::RunUntilIdle;

// Evaluates a script in the main form's page and answers its text, or "<error>".
std::string Evaluate(TqnNewMainForm& form, const std::string& script) {
  return test::EvaluateInPage(form.chrmMain(), script);
}

class MainFormTest : public test::MainWindowTest {
 protected:
  // The main form of a program started with `firstArgument`, loaded; null on failure.
  TqnNewMainForm* StartMainForm(const std::string& firstArgument = "") {
    auto form = std::make_unique<TqnNewMainForm>(cefCreateGlobalCEFApp());
    form->SetFirstArgument(firstArgument);
    qnNewMainForm = ui::Application::Instance().CreateForm(std::move(form));
    EXPECT_EQ(ui::Application::Instance().MainForm(), qnNewMainForm);
    qnNewMainForm->SetURL(site_.Url("/page.html"));
    qnNewMainForm->Show();
    // The first page starts the engine's processes.
    if (!RunUntil([] { return !qnNewMainForm->ErrorPanelInFront(); }, 2 * test::kHangLimit))
      return nullptr;
    return qnNewMainForm;
  }

  // The service's own pages (its origin is the engine's service origin).
  test::TestSite site_{3000};
};

TEST_F(MainFormTest, HandsTheSchemeArgumentToThePageOnce) {
  TqnNewMainForm* form = StartMainForm("wendrel://first?x=1");
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(calls.length)") == "1"; }));
  EXPECT_EQ(Evaluate(*form, "JSON.stringify(calls[0])"),
            R"({"HandType":"protocolEntry","data":{"argument":"wendrel://first?x=1"}})");

  // Only once, however often the page ends loading. A script the window sends once the message
  // has been handled reaches the page before the test's own.
  form->Post(WM_CEFFORM_LOADEND);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Evaluate(*form, "String(calls.length)"), "1");
  form->chrmMain()->Reload();
  ASSERT_TRUE(RunUntil([&] { return !form->chrmMain()->IsLoading(); }));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Evaluate(*form, "String(calls.length)"), "0");  // the reloaded page saw none

  // The handle file names the window, and a second copy's WM_COPYDATA reaches the page.
  EXPECT_EQ(ReadHandleFile(), form->Handle());
  std::thread secondCopy([handle = form->Handle()] {
    core::SendCopyData(handle, "wendrel://abc", 1);
    core::SendCopyData(handle, "something else", 2);
  });
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(calls.length)") == "1"; }));
  secondCopy.join();  // both were answered, so both were handled
  EXPECT_EQ(Evaluate(*form, "JSON.stringify(calls)"),
            R"([{"HandType":"protocolEntry","data":{"argument":"wendrel://abc"}}])");

  form->CloseWinNoAfirm();
  EXPECT_TRUE(RunApplicationUntilClosed());
}

TEST_F(MainFormTest, ClosingRelaysThroughEveryPopup) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  Evaluate(*form,
           "window.open('/popup.html','one','width=300,height=200');"
           "window.open('/popup.html','two');'ok'");
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormsCount() == 3; }));
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormByName("one") != nullptr; }));
  EXPECT_EQ(FormsMgr().GetCefFormByName("nobody"), nullptr);

  form->CloseWinNoAfirm();
  EXPECT_TRUE(RunApplicationUntilClosed());
  EXPECT_EQ(FormsMgr().GetCefFormsCount(), 0);
}

// The page records what the client calls: window.seen lists [function, argument].
void RecordPageFunctions(TqnNewMainForm& form) {
  Evaluate(
      form,
      "window.seen=[];"
      "for (const f of ['uploadFileCallback','downloadFileCallback','downloadFileCopyCallback',"
      "'dealOnlineEvent','dealAwakenEvent'])"
      "  window[f]=function(a){seen.push([f,a===undefined?null:a]);};'ok'");
}

std::string Seen(TqnNewMainForm& form) { return Evaluate(form, "JSON.stringify(seen)"); }

TEST_F(MainFormTest, ClosingTheFrameHidesToTheTray) {
  test::SystemTray tray;
  ASSERT_TRUE(tray.Started()) << tray.Error();
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(RunUntil([&] { return form->trycnMain().Embedded(); }))
      << "no notification area took the icon";
  EXPECT_TRUE(form->trycnMain().Visible());
  EXPECT_EQ(form->trycnMain().Hint(), ui::Application::Instance().Title());
  EXPECT_TRUE(form->tmr_checkOnlineEnabled());
  EXPECT_FALSE(form->tmr_CloseEnabled());

  form->Frame().ImageClick(FrameImage::img_close2);
  EXPECT_FALSE(form->Visible());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(ui::Application::Instance().MainForm(), form) << "the window stays";
  EXPECT_EQ(FormsMgr().GetCefFormsCount(), 1);
  os::PostMessage(form->Handle(), os::Message{os::WM_CLOSE, 0, 0, {}});
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(ui::Application::Instance().MainForm(), form);

  // The tray brings it back, and so does the menu's first item ("显示主界面": MainTrayTest).
  form->trycnMain().Click();
  EXPECT_TRUE(form->Visible());
  form->Hide();
  GList* items = gtk_container_get_children(GTK_CONTAINER(form->trycnMain().Menu()));
  ASSERT_EQ(g_list_length(items), 3u);
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
  g_list_free(items);
  EXPECT_TRUE(form->Visible());
}

// A second X client that sees what windows ask the window manager: Xvfb has none, so a
// shown window's request to be iconified is all there is to see of a minimize.
class IconifyRequests {
 public:
  explicit IconifyRequests(GtkWindow* window)
      : display_(XOpenDisplay(nullptr)),
        window_(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window)))) {
    if (display_ == nullptr) return;
    changeState_ = XInternAtom(display_, "WM_CHANGE_STATE", False);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~IconifyRequests() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  IconifyRequests(const IconifyRequests&) = delete;
  IconifyRequests& operator=(const IconifyRequests&) = delete;

  // How many the window has made so far.
  int Count() {
    while (display_ != nullptr && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.window == window_ &&
          event.xclient.message_type == changeState_ && event.xclient.data.l[0] == IconicState) {
        ++count_;
      }
    }
    return count_;
  }

 private:
  Display* display_;
  Window window_;
  Atom changeState_ = 0;
  int count_ = 0;
};

// GNOME shows no notification area by default: a window hidden there could not be brought
// back, so closing minimizes it.
TEST_F(MainFormTest, ClosingTheFrameWithoutATrayMinimizes) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->trycnMain().Visible());
  ASSERT_FALSE(form->trycnMain().Embedded());
  IconifyRequests iconify(form->Window());

  form->Frame().ImageClick(FrameImage::img_close2);
  ASSERT_TRUE(RunUntil([&] { return iconify.Count() == 1; }));
  EXPECT_TRUE(form->Visible());
  form->Post(os::WM_CLOSE);
  ASSERT_TRUE(RunUntil([&] { return iconify.Count() == 2; }));
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(ui::Application::Instance().MainForm(), form) << "the window stays";
  EXPECT_EQ(FormsMgr().GetCefFormsCount(), 1);
  EXPECT_EQ(form->Tag(), 0);
}

TEST_F(MainFormTest, TrayExitAsksAndEndsWithExitCodeZeroOnYes) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  std::vector<int> exits;
  form->SetProcessExit([&](int code) { exits.push_back(code); });
  GList* items = gtk_container_get_children(GTK_CONTAINER(form->trycnMain().Menu()));
  GtkMenuItem* exitItem = GTK_MENU_ITEM(g_list_nth_data(items, 2));
  g_list_free(items);

  {
    test::TestMessageBoxes no(false);
    ui::ScopedMessageBoxPresenter scoped(no);
    gtk_menu_item_activate(exitItem);
    ASSERT_EQ(no.shown.size(), 1u);
    EXPECT_EQ(no.shown[0].kind, ui::MessageBoxKind::kQuestion);
    EXPECT_EQ(no.shown[0].caption, ui::Application::Instance().Title());
    EXPECT_EQ(no.shown[0].text, "确定退出当前系统吗？");
    EXPECT_EQ(no.shown[0].parent, form->Window()) << "the question belongs to the main window";
  }
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(form->Tag(), 0);
  EXPECT_TRUE(form->Visible());

  // Yes, with a popup open: the process ends at once with exit code 0.
  Evaluate(*form, "window.open('/popup.html','one');'ok'");
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormsCount() == 2; }));
  test::TestMessageBoxes yes(true);
  ui::ScopedMessageBoxPresenter scoped(yes);
  gtk_menu_item_activate(exitItem);
  EXPECT_EQ(yes.shown.size(), 1u);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(form->Tag(), ForceCloseTag);
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  // Here the process would be gone; the close it started still runs to its end.
  ui::Application::Instance().Run();  // returns at once: the application was terminated
  EXPECT_TRUE(RunApplicationUntilClosed());
  EXPECT_EQ(FormsMgr().GetCefFormsCount(), 0);
}

TEST_F(MainFormTest, ImmediateExitPathsEndTheProcess) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  std::vector<int> exits;
  form->SetProcessExit([&](int code) { exits.push_back(code); });
  form->exitApp();
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(form->Tag(), 0);
  ui::Application::Instance().Run();  // clears the terminated flag
  form->closeMainFormDirect();
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
  EXPECT_EQ(form->Tag(), ForceCloseTag);
  EXPECT_TRUE(form->Visible()) << "no close is started";
  ui::Application::Instance().Run();
}

TEST_F(MainFormTest, ZizCloseMessageClosesPopupsThenTheWindow) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  Evaluate(*form, "window.open('/popup.html','one');window.open('/popup.html','two');'ok'");
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormsCount() == 3; }));
  std::thread ziz([handle = form->Handle()] {
    os::PostMessage(handle, os::Message{core::WM_PLM_CLOSE, 0, 0, {}});
  });
  ziz.join();
  EXPECT_TRUE(RunApplicationUntilClosed());
  EXPECT_EQ(FormsMgr().GetCefFormsCount(), 0);
}

TEST_F(MainFormTest, CloseScrollFormClosesOnlyThePopups) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  Evaluate(*form, "window.open('/popup.html','one');window.open('/popup.html','two');'ok'");
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormsCount() == 3; }));
  form->CloseScrollForm();
  ASSERT_TRUE(RunUntil([] { return FormsMgr().GetCefFormsCount() == 1; }));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(ui::Application::Instance().MainForm(), form);
  EXPECT_TRUE(form->Visible());
}

TEST_F(MainFormTest, TransferReportsReachThePageUnchanged) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  RecordPageFunctions(*form);
  const std::string upload = R"({"stat":1,"progress":50,"_data":{"filepath":"/tmp/a 文件.txt"}})";
  const std::string download = R"({"stat":2,"errcode":0})";
  const std::string copy = R"({"stat":3,"errmsg":"取消"})";
  // Any process of the user may send these: what is not one JSON value never runs.
  const std::string hostile = "0);window.hacked=1;(0";
  const std::string trailing = R"({"stat":1});window.hacked=2;({)";
  // The transfer worker sends them synchronously from its own thread.
  std::thread worker([handle = form->Handle(), &upload, &download, &copy, &hostile, &trailing] {
    for (const auto& [msg, text] :
         {std::pair{core::WM_FILE_UPLOAD, hostile}, std::pair{core::WM_FILE_UPLOAD, upload},
          std::pair{core::WM_FILE_DOWNLOAD, trailing}, std::pair{core::WM_FILE_DOWNLOAD, download},
          std::pair{core::WM_FILE_DOWNLOAD_COPY, hostile},
          std::pair{core::WM_FILE_DOWNLOAD_COPY, copy}}) {
      os::SendMessage(handle,
                      os::Message{msg, 0, 0, std::vector<uint8_t>(text.begin(), text.end())});
    }
  });
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(seen.length)") == "3"; }));
  worker.join();
  EXPECT_EQ(Seen(*form), "[[\"uploadFileCallback\"," + upload + "],[\"downloadFileCallback\"," +
                             download + "],[\"downloadFileCopyCallback\"," + copy + "]]");
  EXPECT_EQ(Evaluate(*form, "typeof window.hacked"), "undefined");
}

// The client's scripts for the service's page (a second copy's link, transfer reports, the
// online state, the ZIZ client's actions) never run in a page of another origin: a link
// followed, or a load that has not replaced the page yet.
TEST_F(MainFormTest, PageScriptsRunOnlyInTheServicesPages) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  engine::Browser& browser = *form->chrmMain();
  const auto loaded = [&](const std::string& url) {
    return RunUntil([&] { return browser.CurrentUrl() == url && !browser.IsLoading(); });
  };
  // Every way in: the hand-over and a report from other threads, and the runner itself.
  const auto sendAll = [&] {
    std::atomic<bool> sent{false};
    std::thread peer([handle = form->Handle(), &sent] {
      core::SendCopyData(handle, "wendrel://link", 1);
      const std::string report = R"({"stat":1})";
      os::SendMessage(handle, os::Message{core::WM_FILE_UPLOAD, 0, 0,
                                          std::vector<uint8_t>(report.begin(), report.end())});
      sent = true;
    });
    const bool done = RunUntil([&] { return sent.load(); });
    peer.join();
    form->RunPageScript("window.ran = true;");
    return done;
  };
  const std::string kNothing = R"([[],[],"undefined"])";
  const std::string kState = "JSON.stringify([calls, seen, typeof window.ran])";

  const std::string foreign = "http://localhost:3000/page.html";
  browser.LoadURL(foreign);
  ASSERT_TRUE(loaded(foreign));
  RecordPageFunctions(*form);
  ASSERT_TRUE(sendAll());
  EXPECT_EQ(Evaluate(*form, kState), kNothing);

  // The foreign page starts a load of the service's page: until it commits, the page shown is
  // still the foreign one.
  const std::string slow = site_.Url("/slow.html");
  browser.LoadURL(slow);
  ASSERT_TRUE(RunUntil([&] { return site_.SlowPageAsked() && browser.CurrentUrl() == slow; }));
  ASSERT_TRUE(sendAll());
  EXPECT_EQ(Evaluate(*form, kState), kNothing);
  EXPECT_EQ(Evaluate(*form, "location.href"), foreign);

  site_.ReleaseSlowPage();
  ASSERT_TRUE(loaded(slow));
  RecordPageFunctions(*form);
  ASSERT_TRUE(sendAll());
  // The online state may arrive here meanwhile too.
  Evaluate(*form, "window.reports = () => seen.filter(c => c[0] != 'dealOnlineEvent');'ok'");
  ASSERT_TRUE(
      RunUntil([&] { return Evaluate(*form, "String(calls.length + reports().length)") == "2"; }));
  EXPECT_EQ(Evaluate(*form, "JSON.stringify([calls, reports(), typeof window.ran])"),
            R"([[{"HandType":"protocolEntry","data":{"argument":"wendrel://link"}}],)"
            R"([["uploadFileCallback",{"stat":1}]],"boolean"])");
}

// A private message bus (a dbus-daemon of the test) stands in for the system bus; the test
// plays logind and NetworkManager on it. One for the whole program: GIO hands out its system
// bus connection again as long as something in the process (the network monitor) holds it, so
// a bus of its own for each run of a test would leave the next run a closed connection.
test::FakeLogind& SystemBus() {
  static test::FakeLogind logind;
  return logind;
}

TEST_F(MainFormTest, OnlineStateReachesThePageEveryFiveSeconds) {
  ASSERT_EQ(SystemBus().Error(), "");
  static test::FakeNetworkManager network(SystemBus().Address());
  ASSERT_EQ(network.Error(), "");
  const test::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", SystemBus().Address());
  // GIO's network monitor is made once per process, at its first use.
  ASSERT_STREQ(G_OBJECT_TYPE_NAME(g_network_monitor_get_default()), "GNetworkMonitorNM")
      << "the network monitor was made before this test";

  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->tmr_checkOnlineEnabled());
  EXPECT_EQ(form->tmr_checkOnlineInterval(), 5000u);
  RecordPageFunctions(*form);
  form->SetCheckOnlineIntervalForTest(50);
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(seen.length >= 2)") == "true"; }));
  for (const bool connected : {false, true}) {
    network.SetConnected(connected);
    // Once the monitor has heard of it, every event says so.
    const std::string event =
        connected ? R"(["dealOnlineEvent",true])" : R"(["dealOnlineEvent",false])";
    const std::string latest = "JSON.stringify(seen[seen.length - 1])";
    ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, latest) == event; }))
        << Evaluate(*form, latest);
    Evaluate(*form, "seen.length = 0; 'ok'");
    ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "String(seen.length >= 2)") == "true"; }));
    EXPECT_EQ(Evaluate(*form, "String(seen.every(c => JSON.stringify(c) == '" + event + "'))"),
              "true")
        << Seen(*form);
  }
}

TEST_F(MainFormTest, HandleFileHoldsTheDigitsAndCrLf) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  const auto bytes = base::ReadFileBytes(core::ExeDir() + "ko.koh");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::to_string(form->Handle()) + "\r\n");
}

// Lets a size request of a shown window take its course: the frame after the request sends it to
// the X server, whose answer is in by a round trip, and the frames after that apply it.
bool SettleResize(GtkWindow* window) {
  int frames = 0;
  const guint tick = gtk_widget_add_tick_callback(
      GTK_WIDGET(window),
      [](GtkWidget*, GdkFrameClock*, gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &frames, nullptr);
  bool ok = RunUntil([&] { return frames >= 2; });
  gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window)));
  frames = 0;
  ok = ok && RunUntil([&] { return frames >= 2; });
  gtk_widget_remove_tick_callback(GTK_WIDGET(window), tick);
  return ok;
}

void SetXftDpi(int dpi) {
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr);
}

TEST_F(MainFormTest, LoginAndMainSizesOnTheRealWindow) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  struct Case {
    int dpi, width, height;
  };
  for (const Case& c : {Case{96, 384, 576}, Case{120, 480, 720}, Case{144, 576, 864}}) {
    SCOPED_TRACE(c.dpi);
    SetXftDpi(c.dpi);
    ASSERT_EQ(form->ScreenDpi(), c.dpi);
    form->setLoginPage();
    EXPECT_TRUE(RunUntil([&] { return form->Width() == c.width && form->Height() == c.height; }))
        << form->Width() << " x " << form->Height();
    // Centred on the 1280 x 1024 screen.
    int left = 0, top = 0;
    gtk_window_get_position(form->Window(), &left, &top);
    EXPECT_EQ(left, (1280 - c.width) / 2);
    EXPECT_EQ(top, (1024 - c.height) / 2);
    // The login window cannot be resized.
    gtk_window_resize(form->Window(), 900, 900);
    ASSERT_TRUE(SettleResize(form->Window()));
    EXPECT_EQ(form->Width(), c.width);
    EXPECT_EQ(form->Height(), c.height);
    EXPECT_TRUE(form->Frame().ImageVisible(FrameImage::img_max));
    EXPECT_FALSE(form->Frame().ImageVisible(FrameImage::img_restore));
  }

  // The main page at 96 dpi: at least 960 x 672, no maximum; the smaller login window grows.
  SetXftDpi(96);
  form->setLoginPage();
  ASSERT_TRUE(RunUntil([&] { return form->Width() == 384; }));
  form->setMainPage(1000, 700);
  EXPECT_TRUE(RunUntil([&] { return form->Width() == 960 && form->Height() == 672; }))
      << form->Width() << " x " << form->Height();
  gtk_window_resize(form->Window(), 1100, 800);
  EXPECT_TRUE(RunUntil([&] { return form->Width() == 1100 && form->Height() == 800; }));
  gtk_window_resize(form->Window(), 500, 500);
  ASSERT_TRUE(SettleResize(form->Window()));
  EXPECT_EQ(form->Width(), 960);
  EXPECT_EQ(form->Height(), 672);
}

// The title bar as painted: the colour at a point of pnl_head.
uint32_t HeadPixel(TqnNewMainForm& form, int x, int y) {
  GtkWidget* head = form.Frame().pnl_head();
  const int width = gtk_widget_get_allocated_width(head),
            height = gtk_widget_get_allocated_height(head);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(head, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  cairo_surface_destroy(surface);
  return pixel;
}

TEST_F(MainFormTest, TopBarColourSwitchesPaintTheTitleBarAndSetTheTrayHint) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  const std::string title = ui::Application::Instance().Title();
  // The colours the title bar shows, as RGB.
  constexpr uint32_t kGrey = 0xF0F0F0, kBlue = 0x0581D6, kCanvas = 0xEDEEEF, kLine = 0xD4D6D9,
                     kLightHead = 0xF5F7FA;
  EXPECT_EQ(HeadPixel(*form, 30, 13), kGrey);

  EXPECT_EQ(
      form->setTopBarColor(R"({"setnavcolor":"true","setcontentcolor":"false","username":"李四"})"),
      "");
  EXPECT_EQ(form->trycnMain().Hint(), title + ": 李四");
  EXPECT_EQ(HeadPixel(*form, 30, 13), kBlue);
  EXPECT_EQ(HeadPixel(*form, 150, 13), kGrey) << "the content switch is applied last";

  form->setTopBarColor(R"({"setnavcolor":1,"setcontentcolor":"TRUE","username":""})");
  EXPECT_EQ(form->trycnMain().Hint(), title);
  EXPECT_EQ(HeadPixel(*form, 30, 13), kBlue);
  EXPECT_EQ(HeadPixel(*form, 150, 13), kCanvas);
  EXPECT_EQ(HeadPixel(*form, 310, 13), kLine);
  EXPECT_EQ(HeadPixel(*form, 400, 13), kLightHead);

  // The login size hides the shapes; the next paint shows them again while the switches hold.
  form->setLoginPage();
  EXPECT_EQ(HeadPixel(*form, 30, 13), kBlue);

  // A failure leaves the switch converted before it, and the hint as it was.
  EXPECT_THROW(form->setTopBarColor(R"({"setnavcolor":"false","setcontentcolor":"maybe"})"),
               base::Error);
  EXPECT_FALSE(form->TopBar().setNavColor);
  EXPECT_TRUE(form->TopBar().setContentColor);
  EXPECT_EQ(form->trycnMain().Hint(), title);
  EXPECT_THROW(form->setTopBarColor("[1]"), base::Error);
}

TEST_F(MainFormTest, SnapshotIsSavedAsABitmapWhereTheUserSays) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  {
    test::TestFileDialogs cancel;
    ui::ScopedFileDialogPresenter scoped(cancel);
    form->Post(WM_CEFFORM_SNAPSHOT);
    ASSERT_TRUE(RunUntil([&] { return cancel.requests.size() == 1; }));
    EXPECT_EQ(cancel.requests[0].mode, ui::FileDialogMode::kSaveFile);
    EXPECT_EQ(cancel.requests[0].defaultExtension, "bmp");
    EXPECT_EQ(cancel.requests[0].filter, "位图文件(*.bmp)|*.BMP");
    EXPECT_EQ(cancel.requests[0].parent, form->Window());
  }
  ASSERT_TRUE(RunUntilIdle());
  const std::string path = (dir_ / "shot").string();
  // Answered later, as a user does.
  test::TestFileDialogs answer;
  answer.answers = {path};
  answer.hold = true;
  ui::ScopedFileDialogPresenter scoped(answer);
  form->Post(WM_CEFFORM_SNAPSHOT);
  ASSERT_TRUE(RunUntil([&] { return answer.held.size() == 1; }));
  ASSERT_TRUE(RunUntilIdle());
  answer.AnswerHeld();
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(path + ".bmp"); }));
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto bytes = base::ReadFileBytes(path + ".bmp");
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file((path + ".bmp").c_str(), &error);
  ASSERT_NE(picture, nullptr) << (error ? error->message : "");
  EXPECT_GT(gdk_pixbuf_get_width(picture), 100);
  EXPECT_GT(gdk_pixbuf_get_height(picture), 100);
  g_object_unref(picture);
}

TEST_F(MainFormTest, ResumeFromSleepReachesThePageOnce) {
  test::FakeLogind& logind = SystemBus();
  ASSERT_EQ(logind.Error(), "");
  const test::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", logind.Address());

  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  RecordPageFunctions(*form);
  // The watch subscribes once its bus connection stands.
  ASSERT_TRUE(RunUntil([&] { return form->ResumeWatched(); }));
  logind.SleepAndResume();
  ASSERT_TRUE(RunUntil([&] { return Seen(*form).find("dealAwakenEvent") != std::string::npos; }))
      << Seen(*form);
  // Both signals were on the bus before the first answer: a second answer would follow soon.
  RunFor(500ms);
  EXPECT_EQ(Evaluate(*form, "String(seen.filter(c=>c[0]=='dealAwakenEvent').length)"), "1");

  form->CloseWinNoAfirm();
  EXPECT_TRUE(RunApplicationUntilClosed());
}

// Sends a second copy's WM_COPYDATA (what core::SendCopyData sends) from a thread of its own,
// while the main loop runs; true once the window has handled it.
bool SendFromSecondCopy(os::Handle handle, const std::string& text, int64_t request) {
  std::atomic<bool> done{false};
  std::optional<int64_t> answer;
  std::thread secondCopy([&] {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    answer = os::SendMessage(
        handle, os::MakeCopyDataMessage(request, core::kCopyDataTag, {bytes, text.size()}));
    done = true;
  });
  RunUntil([&] { return done.load(); });
  secondCopy.join();
  return answer == 1;
}

TEST_F(MainFormTest, SecondCopyWithOtherArgumentsShowsAndRestores) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  form->Hide();
  // The caption inverted by a flash goes back to normal.
  form->doFlashWindow();
  form->Tray().tmr_FlashTimer();
  ASSERT_TRUE(gtk_window_get_urgency_hint(form->Window()));
  ASSERT_TRUE(SendFromSecondCopy(form->Handle(), "", 3));
  EXPECT_TRUE(form->Visible());
  EXPECT_FALSE(gtk_window_get_urgency_hint(form->Window()));
  // The window's state follows the X server's events.
  EXPECT_TRUE(RunUntil([&] { return form->State() == ui::WindowState::kNormal; }));

  // Minimized while hidden (a shown window's state needs a window manager, which Xvfb has
  // not): the plain argument restores it.
  form->Hide();
  form->Minimize();
  ASSERT_TRUE(RunUntil([&] { return form->State() == ui::WindowState::kMinimized; }));
  ASSERT_TRUE(SendFromSecondCopy(form->Handle(), "plain", 2));
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(RunUntil([&] { return form->State() == ui::WindowState::kNormal; }));
  EXPECT_EQ(Evaluate(*form, "String(calls.length)"), "0") << "the page hears nothing of it";
}

// A file dragged from another X client and dropped on the page reaches the drop list, and the
// page's afterDropFiles describes it.
TEST_F(MainFormTest, AFileDroppedOnThePageReachesTheDropList) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  gtk_window_move(form->Window(), 200, 160);
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(RunUntil([&] {
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(form->Window())), &x, &y);
    return x == 200 && y == 160;
  })) << "the window must not lie under the drag source: it is at "
      << x << "," << y;
  gtk_window_get_size(form->Window(), &width, &height);

  const std::string file = (dir_ / "dropped file.txt").string();
  std::ofstream(file) << "dropped";
  test::ChildProcess source({std::string(WD_FIXTURE_DIR) + "/clipboard_peer", "drag-source", file});
  std::optional<std::string> ready;
  ASSERT_TRUE(RunUntil([&] { return (ready = source.ReadLine(5ms)).has_value(); }));
  ASSERT_EQ(*ready, "ready");

  std::atomic<bool> moved{false};
  std::thread mover([&] {
    test::XInput input;
    input.DragSlowly(60, 60, x + width / 2, y + height / 2, 20, 40ms);
    moved = true;
  });
  const bool dropped =
      RunUntil([&] { return moved && form->getDropFileList() == std::vector<std::string>{file}; });
  mover.join();
  ASSERT_TRUE(dropped) << "drop list: " << form->getDropFileList().size() << " entries";

  const MainFormLink link(*form);
  const bridge::Json answer = bridge::Json::parse(bridge::dialogs::afterDropFiles("{}"));
  EXPECT_EQ(answer["errcode"], 0);
  ASSERT_EQ(answer["files"].size(), 1u);
  EXPECT_EQ(answer["files"][0]["filepath"], file);
  EXPECT_EQ(answer["files"][0]["filename"], "dropped file.txt");
  EXPECT_TRUE(form->getDropFileList().empty());
}

}  // namespace
}  // namespace wd::shell
