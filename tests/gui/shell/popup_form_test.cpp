// The popup window a page opens: its size and place from the page's features, and Esc.
#include "shell/popup_form.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/common/common.h"
#include "platform/engine/engine_app.h"
#include "platform/ui/application.h"
#include "shell/forms_mgr.h"
#include "shell/main_form.h"
#include "shell/startup.h"
#include "tests/gui/shell/test_site.h"
#include "tests/support/gtk_events.h"
#include "tests/support/main_loop.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/page_script.h"

namespace wd::shell {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

TEST(PopupGeometry, FeaturesAreClampedToTheDesktopAndTheSmallestSize) {
  const PopupGeometry start{10, 20, 775, 596};
  const struct {
    const char* what;
    engine::PopupFeatures features;
    PopupGeometry expected;
  } cases[] = {
      {"nothing given", {}, {10, 20, 775, 596}},
      {"small size", {.width = 50, .height = 80}, {10, 20, 100, 100}},
      {"exact size", {.width = 300, .height = 200}, {10, 20, 300, 200}},
      {"left of the desktop", {.x = -300, .y = -5}, {0, 0, 775, 596}},
      {"beyond the right edge", {.x = 5000, .y = 5000}, {1920 - 775, 1080 - 596, 775, 596}},
      {"inside", {.x = 100, .y = 50}, {100, 50, 775, 596}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PopupGeometry got = ApplyFeatures(start, c.features, 0, 0, 1920, 1080, 0, 0);
    EXPECT_EQ(got.left, c.expected.left);
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_EQ(got.clientWidth, c.expected.clientWidth);
    EXPECT_EQ(got.clientHeight, c.expected.clientHeight);
  }
  // A desktop that starts left of 0 keeps the window at 0 or right of it.
  EXPECT_EQ(ApplyFeatures(start, {.x = -300}, -1280, 0, 1920, 1080, 0, 0).left, 0);
}

class PopupFormTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    core::SetExeDir(WD_APP_DIR);
    HandleFileName = "ko.koh";
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  }

  // A window showing the site's page, from which the tests open popups.
  template <typename Window = TcefBaseForm>
  Window* Opener() {
    auto form = std::make_unique<Window>(cefCreateGlobalCEFApp());
    Window* raw = form.get();
    ui::Application::Instance().Adopt(std::move(form));
    raw->SetURL(site_.Url("/page.html"));
    raw->Show();
    return RunUntil([&] { return !raw->ErrorPanelInFront(); }) ? raw : nullptr;
  }

  // Opens `/popup.html` named `name` with `features` and waits until its page has loaded.
  TcefPopupBaseForm* Open(TcefBaseForm& opener, const std::string& name,
                          const std::string& features) {
    test::EvaluateInPage(opener.chrmMain(),
                         "window.open('/popup.html','" + name + "','" + features + "');'ok'");
    TcefPopupBaseForm* popup = nullptr;
    RunUntil([&] {
      popup = dynamic_cast<TcefPopupBaseForm*>(FormsMgr().GetCefFormByName(name));
      return popup != nullptr && popup->Visible() && popup->chrmMain() != nullptr &&
             !popup->chrmMain()->IsLoading();
    });
    return popup;
  }

  static bool Closed(TcefBaseForm* form) {
    return RunUntil([form] { return !ui::Application::Instance().Owns(form); });
  }

  test::TestSite site_;
};

TEST_F(PopupFormTest, SmallPopupIsOneHundredSquare) {
  TcefBaseForm* opener = Opener();
  ASSERT_NE(opener, nullptr);
  TcefPopupBaseForm* popup = Open(*opener, "small", "width=50,height=80");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->ClientInitialized());
  EXPECT_TRUE(RunUntil([&] {
    int width = 0, height = 0;
    gtk_window_get_size(popup->Window(), &width, &height);
    return width == kMinPopupClientSize && height == kMinPopupClientSize;
  }));
  int width = 0, height = 0;
  gtk_window_get_size(popup->Window(), &width, &height);
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 100);
  popup->Close();
  EXPECT_TRUE(Closed(popup));
  opener->Close();
  EXPECT_TRUE(Closed(opener));
}

TEST_F(PopupFormTest, EscClosesAndShiftEscDoesNothing) {
  TcefBaseForm* opener = Opener();
  ASSERT_NE(opener, nullptr);
  TcefPopupBaseForm* popup = Open(*opener, "keys", "width=300,height=200");
  ASSERT_NE(popup, nullptr);

  EXPECT_TRUE(popup->HandleKeyDown(kVkEscape));
  popup->HandleKeyUp(kVkEscape, true, false);
  EXPECT_FALSE(popup->chrmMain()->IsClosing());
  ASSERT_TRUE(test::RunUntilIdle());
  EXPECT_TRUE(ui::Application::Instance().Owns(popup));
  EXPECT_EQ(popup->State(), ui::WindowState::kNormal);

  EXPECT_TRUE(popup->HandleKeyUp(kVkEscape, false, false));
  EXPECT_TRUE(Closed(popup));
  EXPECT_EQ(FormsMgr().GetCefFormByName("keys"), nullptr);
  opener->Close();
  EXPECT_TRUE(Closed(opener));
}

// The page of `form` cancels Escape (keydown and keyup) while `keep`, and counts the presses.
void KeepEscape(TcefBaseForm& form, bool keep) {
  test::EvaluateInPage(
      form.chrmMain(),
      std::string("window.keepEsc=") + (keep ? "true" : "false") +
          ";if(!window.escHooked){window.escHooked=true;window.escPresses=0;"
          "for(const t of ['keydown','keyup'])addEventListener(t,e=>{if(e.key!=='Escape')return;"
          "if(t==='keydown')++escPresses;if(keepEsc)e.preventDefault();},true);}'ok'");
}

// Esc (or Shift+Esc) pressed and released in `form`'s page, each half once the page has had it
// and what the browser raised for it has run.
void PressEscape(TcefBaseForm& form, GdkModifierType modifiers = GdkModifierType(0)) {
  GtkWidget* view = gtk_paned_get_child1(GTK_PANED(form.chrmMain()->Widget()));
  gtk_window_present(form.Window());
  gtk_widget_grab_focus(view);
  for (const bool press : {true, false}) {
    test::Key(GTK_WIDGET(form.Window()), GDK_KEY_Escape, modifiers, press);
    test::EvaluateInPage(form.chrmMain(), "0");
    ASSERT_TRUE(test::RunUntilIdle());
  }
}

// A window that records the key releases that reach it (Windows key codes).
class KeyRecordingForm : public TcefBaseForm {
 public:
  using TcefBaseForm::TcefBaseForm;
  std::vector<int> releases;

 protected:
  bool OnKeyEvent(engine::Browser& browser, const engine::KeyEvent& event) override {
    if (event.type == engine::KeyEventType::kKeyUp) releases.push_back(event.windowsKeyCode);
    return TcefBaseForm::OnKeyEvent(browser, event);
  }
};

// Esc and Shift+Esc the page keeps stay the page's: they reach neither the window (which would
// minimize; Xvfb has no window manager to show that) nor the popup, which stays open. Esc the
// page leaves reaches the window and closes the popup.
TEST_F(PopupFormTest, EscThePageKeepsStaysWithThePage) {
  KeyRecordingForm* opener = Opener<KeyRecordingForm>();
  ASSERT_NE(opener, nullptr);
  TcefPopupBaseForm* popup = Open(*opener, "esc", "width=300,height=200");
  ASSERT_NE(popup, nullptr);

  for (TcefBaseForm* form :
       {static_cast<TcefBaseForm*>(popup), static_cast<TcefBaseForm*>(opener)}) {
    SCOPED_TRACE(form == popup ? "popup" : "opener");
    KeepEscape(*form, true);
    PressEscape(*form);
    ASSERT_TRUE(ui::Application::Instance().Owns(form));
    PressEscape(*form, GDK_SHIFT_MASK);
    ASSERT_TRUE(ui::Application::Instance().Owns(form));
    EXPECT_EQ(test::EvaluateInPage(form->chrmMain(), "String(escPresses)"), "2");
    EXPECT_EQ(form->State(), ui::WindowState::kNormal);
  }
  EXPECT_TRUE(opener->releases.empty()) << "a release the page kept reached the window";

  KeepEscape(*popup, false);
  PressEscape(*popup);
  EXPECT_TRUE(Closed(popup));
  KeepEscape(*opener, false);
  PressEscape(*opener);
  EXPECT_TRUE(RunUntil([&] { return opener->releases == std::vector<int>{kVkEscape}; }));
  opener->Close();
  EXPECT_TRUE(Closed(opener));
}

// Popups a page of the main window opens by script, the main window at its login size and in
// its own frame: the size and place each set of features gives.
class PopupPlacementTest : public test::MainWindowTest {};

TEST_F(PopupPlacementTest, ScriptPopupsTakeTheirSizeAndPlaceFromTheFeatures) {
  test::TestSite site;
  auto made = std::make_unique<TqnNewMainForm>(cefCreateGlobalCEFApp());
  made->SetProcessExit([](int) {});
  TqnNewMainForm* form = ui::Application::Instance().CreateForm(std::move(made));
  qnNewMainForm = form;
  form->SetURL(site.Url("/page.html"));
  form->Show();
  form->setLoginPage();
  ASSERT_TRUE(RunUntil([&] { return !form->ErrorPanelInFront(); }, 30s));

  GdkRectangle desk{0, 0, 0, 0};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  ASSERT_NE(monitor, nullptr);
  gdk_monitor_get_workarea(monitor, &desk);
  // A window the page gives no place opens centred on the screen; the designed one is
  // 775 x 596.
  const auto centredLeft = [&](int width) { return desk.x + (desk.width - width) / 2; };
  const auto centredTop = [&](int height) { return desk.y + (desk.height - height) / 2; };
  const struct {
    const char* features;
    int width, height, left, top;
  } cases[] = {
      {"", 775, 596, centredLeft(775), centredTop(596)},
      {"width=600,height=400", 600, 400, centredLeft(600), centredTop(400)},
      {"left=5000,top=100", 775, 596, desk.x + desk.width - 775, 100},
      {"width=382,height=549,toolbar=no", 382, 549, centredLeft(382), centredTop(549)},
      {"left=40,top=30,width=500,height=300", 500, 300, 40, 30},
      {"left=-300,top=-5,width=50,height=80", 100, 100, 0, 0},
      {"left=5000,width=300", 300, 596, desk.x + desk.width - 775, centredTop(596)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("features \"") + c.features + "\"");
    const std::string name = "placed" + std::to_string(++n);
    test::EvaluateInPage(form->chrmMain(),
                         "window.open('/popup.html','" + name + "','" + c.features + "');'ok'");
    TcefBaseForm* popup = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] {
          popup = FormsMgr().GetCefFormByName(name);
          return popup != nullptr && popup->Visible() && !popup->ErrorPanelInFront();
        },
        30s));
    int width = 0, height = 0, left = 0, top = 0;
    auto measure = [&] {
      gtk_window_get_size(popup->Window(), &width, &height);
      gtk_window_get_position(popup->Window(), &left, &top);
      return width == c.width && height == c.height && left == c.left && top == c.top;
    };
    RunUntil(measure, 30s);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
    popup->Close();
    ASSERT_TRUE(RunUntil([&] { return !ui::Application::Instance().Owns(popup); }, 30s));
  }
}

}  // namespace
}  // namespace wd::shell
