// The page's window operations on a real main window: the page on 127.0.0.1:3000 calls
// "jvapi", the dispatcher of this process answers, the window moves, hides and asks.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/browser/jvapi.h"
#include "bridge/common/answer_text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "shell/forms_mgr.h"
#include "shell/main_form.h"
#include "shell/main_form_link.h"
#include "shell/startup.h"
#include "tests/support/bridged_main_window_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/page_script.h"
#include "tests/support/test_presenters.h"

// Last: Xlib's macros (None, Bool, ...) clash with GoogleTest.
#include <gdk/gdkx.h>

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

// The main page records the bridge's answers and the messages its frames post to it. The
// frame "side" is of its origin, the frame "foreign" of another; of the two frames "dup" the
// first is of another origin; "inline" (srcdoc) and "blank" (about:blank) have the page's
// origin, "sandboxed" has none.
constexpr char kMainPage[] =
    "<html><body><script>window.answers=[];window.posted=[];"
    "window.$jvapi={currCallBack:function(a){answers.push(a);}};"
    "addEventListener('message',function(e){posted.push(e.data);});</script>"
    "<iframe name='side' src='/side.html'></iframe>"
    "<iframe name='foreign' src='%FOREIGN%'></iframe>"
    "<iframe name='dup' src='%FOREIGN%'></iframe>"
    "<iframe name='dup' src='/dup.html'></iframe>"
    "<iframe name='inline' srcdoc='<p>inline</p>'></iframe>"
    "<iframe name='blank'></iframe>"
    "<iframe name='sandboxed' sandbox='allow-scripts' srcdoc='<p>sandboxed</p>'></iframe>"
    "</body></html>";
constexpr char kFramePage[] = "<html><body>frame</body></html>";

class WindowOperationsTest : public test::BridgedMainWindowTest {
 protected:
  // The main window on the main page, its frames loaded; null on failure.
  TqnNewMainForm* StartMainForm() {
    foreign_.Routes().Get("/foreign.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kFramePage, "text/html");
    });
    if (!foreign_.Start(0)) return nullptr;
    std::string page = kMainPage;
    for (size_t at; (at = page.find("%FOREIGN%")) != std::string::npos;)
      page.replace(at, 9, foreign_.Url("/foreign.html"));
    server_.Routes().Get("/main.html", [page](const httplib::Request&, httplib::Response& res) {
      res.set_content(page, "text/html");
    });
    server_.Routes().Get(R"(/(side|dup)\.html)",
                         [](const httplib::Request&, httplib::Response& res) {
                           res.set_content(kFramePage, "text/html");
                         });
    return OpenMainForm("/main.html");
  }

  // Calls the page function `call` and waits for the next answer, as JSON text for an object;
  // "<none>" when none came.
  static std::string Ask(const std::string& call) {
    const std::string before = Evaluate("String(answers.length)");
    Evaluate(call + ";''");
    std::string answer = "<none>";
    RunUntil([&] {
      if (Evaluate("String(answers.length)") == before) return false;
      // An object answer arrives parsed.
      answer = Evaluate(
          "(a => typeof a === 'string' ? a : JSON.stringify(a))(answers[answers.length - 1])");
      return true;
    });
    return answer;
  }

  test::LocalHttpServer foreign_;
};

struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};

// Each new place the X server reports for the window (its ConfigureNotify events, read raw:
// GDK's configure-event asks the server where the window is when it handles the event, so
// under load it can report a later place twice and miss one).
GdkFilterReturn RecordPlace(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != ConfigureNotify) return GDK_FILTER_CONTINUE;
  auto* places = static_cast<std::vector<Point>*>(data);
  const Point at{event->xconfigure.x, event->xconfigure.y};
  if (places->empty() || !(places->back() == at)) places->push_back(at);
  return GDK_FILTER_CONTINUE;
}

TEST_F(WindowOperationsTest, ShakeWindowMakesItsMovesAndEndsWhereItBegan) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(form->Window()));
  Point start{};
  gdk_window_get_root_origin(gdkWindow, &start.x, &start.y);

  std::vector<Point> seen;
  gdk_window_add_filter(gdkWindow, &RecordPlace, &seen);
  EXPECT_EQ(Ask("jvapi.shakeWindow('{\"n\":1}')"), R"({"_data":{"n":1},"errcode":0})");
  gdk_window_remove_filter(gdkWindow, &RecordPlace, &seen);

  // Six passes, each round a square of 4 pixels, corner and side by side, back to the start
  // (places relative to it).
  const Point pass[] = {{2, -2}, {0, -2}, {-2, -2}, {-2, 0}, {-2, 2},
                        {0, 2},  {2, 2},  {2, 0},   {2, -2}, {0, 0}};
  std::vector<Point> expected;
  for (int i = 0; i < 6; ++i) {
    for (const Point& place : pass) expected.push_back({start.x + place.x, start.y + place.y});
  }
  EXPECT_EQ(seen, expected);
  Point end{};
  gdk_window_get_root_origin(gdkWindow, &end.x, &end.y);
  EXPECT_EQ(end, start);
}

TEST_F(WindowOperationsTest, WinIsNormalForAShownHiddenAndMinimizedWindow) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Ask("jvapi.winIsNormal('{}')"), R"({"_data":{},"errcode":0,"result":true})");
  form->Hide();
  ASSERT_TRUE(RunUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(form->Window())); }));
  EXPECT_EQ(Ask("jvapi.winIsNormal('{}')"), R"({"_data":{},"errcode":0,"result":false})");
  // Minimized while hidden: a shown window's state needs a window manager, which Xvfb has not.
  form->Minimize();
  ASSERT_TRUE(RunUntil([&] { return form->State() == ui::WindowState::kMinimized; }));
  EXPECT_EQ(Ask("jvapi.winIsNormal('{}')"), R"({"_data":{},"errcode":0})");
}

TEST_F(WindowOperationsTest, GetchrmMainFocusGivesThePageTheKeyboard) {
  TqnNewMainForm* form = StartMainForm();
  ASSERT_NE(form, nullptr);
  GtkWidget* view = form->chrmMain()->Widget();
  gtk_window_set_focus(form->Window(), nullptr);
  ASSERT_FALSE(gtk_widget_is_focus(view));
  EXPECT_EQ(Ask(R"(jvapi.GetchrmMainFocus('{"isFront":true}'))"),
            R"({"_data":{"isFront":true},"errcode":0})");
  EXPECT_TRUE(gtk_widget_is_focus(view));
  EXPECT_EQ(Ask("jvapi.GetchrmMainFocus('[]')"),
            R"({"_data":[],"errcode":1,"errmsg":"请求不是JSON对象"})");
}

TEST_F(WindowOperationsTest, ExecScriptRunsInTheNamedFrameOfTheServiceOrElseInTheMainFrame) {
  ASSERT_NE(StartMainForm(), nullptr);
  const std::string post = R"(top.postMessage(location.pathname,'*'))";
  const char* names[] = {"side", "foreign", "dup", "inline", "blank", "sandboxed", "nothing", ""};
  for (const char* frameName : names) {
    const std::string request = bridge::AnswerText({{"script", post}, {"frameName", frameName}});
    EXPECT_EQ(Ask("jvapi.execScript(" + bridge::AnswerText(request) + ")"),
              R"({"_data":)" + request + R"(,"errcode":0})");
  }
  // Frames of another origin are passed over: the script ran in the main frame instead.
  ASSERT_TRUE(RunUntil([&] { return Evaluate("String(posted.length)") == "8"; }));
  EXPECT_EQ(Evaluate("posted.join()"),
            "/side.html,/main.html,/dup.html,srcdoc,blank,/main.html,/main.html,/main.html");
}

TEST_F(WindowOperationsTest, ApiVersionAsksToExitFirst) {
  ASSERT_NE(StartMainForm(), nullptr);
  test::TestMessageBoxes no(false);
  {
    ui::ScopedMessageBoxPresenter scope(no);
    EXPECT_EQ(Ask("jvapi.apiVersion('')"),
              R"({"_data":null,"errcode":0,"version":"201711131723"})");
    EXPECT_EQ(Ask("jvapi.sayHelloword('{}')"),
              R"({"_data":{},"errcode":0,"hello":"Hello from Wendrel"})");
  }
  ASSERT_EQ(no.shown.size(), 2u);
  EXPECT_EQ(no.shown[0].text, "确定退出当前系统吗？");
  EXPECT_EQ(no.shown[0].kind, ui::MessageBoxKind::kQuestion);
  EXPECT_TRUE(exitCodes_.empty());

  test::TestMessageBoxes yes(true);
  ui::ScopedMessageBoxPresenter scope(yes);
  Evaluate("jvapi.apiVersion('{}');''");
  ASSERT_TRUE(RunUntil([&] { return !exitCodes_.empty(); }));
  EXPECT_EQ(exitCodes_, std::vector<int>{0});
}

TEST_F(WindowOperationsTest, SendDataShowsTheTextAndAnswersOnceTheBoxIsClosed) {
  ASSERT_NE(StartMainForm(), nullptr);
  test::TestMessageBoxes boxes;
  boxes.hold = true;
  ui::ScopedMessageBoxPresenter scope(boxes);
  Evaluate("jvapi.sendData('你好 {x}');''");
  ASSERT_TRUE(RunUntil([&] { return !boxes.held.empty(); }));
  EXPECT_EQ(boxes.shown[0].text, "你好 {x}");
  EXPECT_EQ(boxes.shown[0].caption, ui::Application::Instance().Title());
  EXPECT_EQ(Evaluate("String(answers.length)"), "0");
  boxes.held.front()(true);
  ASSERT_TRUE(RunUntil([] { return Evaluate("String(answers.length)") == "1"; }));
  EXPECT_EQ(Evaluate("JSON.stringify(answers[0])"), R"("")");
}

}  // namespace
}  // namespace wd::shell
