// The popup window a page opens: its size and place from the page's features, and Esc.
#include "shell/popup_form.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/common/common.h"
#include "platform/engine/engine_app.h"
#include "platform/ui/application.h"
#include "shell/forms_mgr.h"
#include "shell/startup.h"
#include "tests/gui/shell/test_site.h"
#include "tests/support/main_loop.h"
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
  TcefBaseForm* Opener() {
    auto form = std::make_unique<TcefBaseForm>(cefCreateGlobalCEFApp());
    TcefBaseForm* raw = form.get();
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

}  // namespace
}  // namespace wd::shell
