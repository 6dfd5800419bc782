// Windows the page opens: how they are asked for, hosted, refused and closed.
#include <gdk/gdk.h>

#include <functional>

#include "platform/engine/engine_detail.h"
#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

using BrowserPopupTest = BrowserTest;

// Button 1 alone or with Shift opens a foreground tab, while button 1 with Ctrl or the middle
// button alone opens a background tab. Button 0 stands for a click that did not come from the
// mouse.
TEST(PopupDisposition, LinksOpenInTheBackgroundWithTheMiddleButtonOrCtrl) {
  struct Case {
    guint button;
    guint state;
    WindowOpenDisposition expected;
  };
  const Case cases[] = {
      {1, 0, WindowOpenDisposition::kNewForegroundTab},
      {1, GDK_SHIFT_MASK, WindowOpenDisposition::kNewForegroundTab},
      {1, GDK_CONTROL_MASK, WindowOpenDisposition::kNewBackgroundTab},
      {2, 0, WindowOpenDisposition::kNewBackgroundTab},
      {0, 0, WindowOpenDisposition::kNewForegroundTab},  // no button: a key or a script click
  };
  // Printing the button and the state identifies the failing case.
  for (const Case& c : cases)
    EXPECT_EQ(detail::DispositionForLink(c.button, c.state), c.expected)
        << c.button << " " << c.state;
}

// window.open is a popup as soon as its features give a place or size or hide anything.
TEST(PopupDisposition, ScriptOpensAPopupWhenItsFeaturesAskForOne) {
  struct Case {
    const char* name;
    std::function<void(PopupFeatures&)> set;
    WindowOpenDisposition expected;
  };
  const auto popup = WindowOpenDisposition::kNewPopup;
  // Each case changes one field of a default PopupFeatures. With no change the result is a new
  // window, and fullscreen alone does not make a popup. The "left=0" case shows that an x of 0
  // still counts: what matters is that a position is given, not that it is nonzero.
  const Case cases[] = {
      {"none", [](PopupFeatures&) {}, WindowOpenDisposition::kNewWindow},
      {"full screen only", [](PopupFeatures& f) { f.fullscreen = true; },
       WindowOpenDisposition::kNewWindow},
      {"left=0", [](PopupFeatures& f) { f.x = 0; }, popup},
      {"top", [](PopupFeatures& f) { f.y = 20; }, popup},
      {"width", [](PopupFeatures& f) { f.width = 300; }, popup},
      {"height", [](PopupFeatures& f) { f.height = 200; }, popup},
      {"menubar=no", [](PopupFeatures& f) { f.menuBarVisible = false; }, popup},
      {"status=no", [](PopupFeatures& f) { f.statusBarVisible = false; }, popup},
      {"toolbar=no", [](PopupFeatures& f) { f.toolBarVisible = false; }, popup},
      {"location=no", [](PopupFeatures& f) { f.locationBarVisible = false; }, popup},
      {"scrollbars=no", [](PopupFeatures& f) { f.scrollbarsVisible = false; }, popup},
      {"resizable=no", [](PopupFeatures& f) { f.resizable = false; }, popup},
  };
  for (const Case& c : cases) {
    // A fresh PopupFeatures for each case, so only the field the case sets differs from the
    // defaults.
    PopupFeatures features;
    c.set(features);
    EXPECT_EQ(detail::DispositionForScriptOpen(features), c.expected) << c.name;
  }
}

// A popup the opener's client hosts in a window of its own.
struct PopupHost {
  // Records what the popup's own client hears, apart from the opener's client.
  RecordingClient client;
  std::unique_ptr<Browser> browser;
  // The toplevel made in Create; it stays null until Create runs.
  GtkWidget* window = nullptr;
  // The browser is released before its window is destroyed.
  ~PopupHost() {
    browser.reset();
    if (window != nullptr) gtk_widget_destroy(window);
  }
  // Makes the popup beside the given opener and adds its widget to a new toplevel window, which is
  // not shown yet.
  Browser* Create(Browser& opener) {
    browser = Browser::CreatePopup(opener, client);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), browser->Widget());
    return browser.get();
  }
};

TEST_F(BrowserPopupTest, ScriptPopupWithFeaturesIsHostedAndLoadsItsPage) {
  PopupHost host;
  // The opener's client answers the request by hosting the popup, and returns the new browser.
  client_.onPopup = [&](Browser& opener, const PopupRequest&) { return host.Create(opener); };
  LoadAndWait(server_->Url("/page?title=opener"));
  browser_->ExecuteJavaScript(
      "window.open('/page?title=Popup', 'chat', "
      "'left=10,top=20,width=400,height=300,toolbar=no');");
  // The popup's client gets the features in readyToShow, so a non-empty list means the host has
  // been made and told its place and size.
  ASSERT_TRUE(RunUntil([&] { return !host.client.readyToShow.empty(); }));

  ASSERT_EQ(client_.popupRequests.size(), 1u);
  const PopupRequest& request = client_.popupRequests[0];
  EXPECT_EQ(request.disposition, WindowOpenDisposition::kNewPopup);
  EXPECT_EQ(request.targetUrl, server_->Url("/page?title=Popup"));
  EXPECT_EQ(request.targetFrameName, "");  // WebKit does not tell it before the page runs
  // The features from window.open's third argument reach the popup's client: left and top become x
  // and y, width and height stay as given, and toolbar=no becomes a hidden toolbar.
  const PopupFeatures& features = host.client.readyToShow[0];
  EXPECT_EQ(features.x, 10);
  EXPECT_EQ(features.y, 20);
  EXPECT_EQ(features.width, 400);
  EXPECT_EQ(features.height, 300);
  EXPECT_FALSE(features.toolBarVisible);
  EXPECT_TRUE(host.browser->IsPopup());

  gtk_widget_show_all(host.window);
  const std::string url = server_->Url("/page?title=Popup");
  ASSERT_TRUE(RunUntil([&] { return host.client.Has("loadend 200 " + url); }))
      << testing::PrintToString(host.client.events);
  // The name "chat" passed to window.open appears as the popup's main frame name once the page
  // runs, even though the request carried none.
  ASSERT_TRUE(RunUntil([&] { return host.browser->MainFrameName() == "chat"; }));
  ASSERT_TRUE(RunUntil([&] { return host.client.Has("title Popup"); }));
  EXPECT_TRUE(host.client.afterCreated);

  // Closing the popup runs its own close order to its end.
  host.browser->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return host.client.beforeClose; }));
  EXPECT_FALSE(client_.beforeClose);  // the opener lives on
}

TEST_F(BrowserPopupTest, DispositionFollowsHowThePageOpensTheWindow) {
  struct Case {
    const char* script;
    WindowOpenDisposition expected;
  };
  // A plain window.open is a new window, and a size or a hidden toolbar makes it a popup. A script
  // click on the page's element with id 'blank' opens a foreground tab.
  const Case cases[] = {
      {"window.open('/page?title=a');", WindowOpenDisposition::kNewWindow},
      {"window.open('/page?title=a', '_blank', 'width=300');", WindowOpenDisposition::kNewPopup},
      {"window.open('/page?title=a', '_blank', 'toolbar=no');", WindowOpenDisposition::kNewPopup},
      {"document.getElementById('blank').click();", WindowOpenDisposition::kNewForegroundTab},
  };
  LoadAndWait(server_->Url("/links"));
  for (const Case& c : cases) {
    // Cleared before each case, so index 0 holds this case's request.
    client_.popupRequests.clear();
    browser_->ExecuteJavaScript(c.script);
    ASSERT_TRUE(RunUntil([&] { return !client_.popupRequests.empty(); })) << c.script;
    EXPECT_EQ(client_.popupRequests[0].disposition, c.expected) << c.script;
    EXPECT_EQ(client_.popupRequests[0].targetFrameName, "") << c.script;
  }

  // Real clicks on the link: plain, and with Ctrl held.
  const std::pair<GdkModifierType, WindowOpenDisposition> clicks[] = {
      {GdkModifierType(0), WindowOpenDisposition::kNewForegroundTab},
      {GDK_CONTROL_MASK, WindowOpenDisposition::kNewBackgroundTab}};
  for (const auto& [state, expected] : clicks) {
    client_.popupRequests.clear();
    // A press and a release of button 1 at point 10,10 in the view. The release also carries the
    // button 1 mask.
    SendButton(View(), 10, 10, 1, true, state);
    SendButton(View(), 10, 10, 1, false, GdkModifierType(state | GDK_BUTTON1_MASK));
    ASSERT_TRUE(RunUntil([&] { return !client_.popupRequests.empty(); })) << state;
    EXPECT_EQ(client_.popupRequests[0].disposition, expected) << state;
    // Real clicks are marked as user gestures.
    EXPECT_TRUE(client_.popupRequests[0].userGesture);
  }
}

TEST_F(BrowserPopupTest, PopupCancelledByTheClientIsClosed) {
  LoadAndWait(server_->Url("/page?title=opener"));
  // The page keeps what window.open returned in window.w, so the page itself can later be asked
  // whether that window is closed.
  browser_->ExecuteJavaScript("window.w = window.open('/page?title=no', 'x', 'width=200');");
  ASSERT_TRUE(RunUntil([&] { return !client_.popupRequests.empty(); }));
  // The !!window.w check rules out a null result, so "true" means a window object came back and
  // that window is closed.
  ASSERT_TRUE(
      RunUntil([&] { return Evaluate("String(!!window.w && window.w.closed)") == "true"; }));
  // The client was asked exactly once.
  EXPECT_EQ(client_.popupRequests.size(), 1u);
}

// A window the page opens while its browser closes is refused at once: window.open answers
// null and the client is not asked.
TEST_F(BrowserPopupTest, AClosingOpenerOpensNoWindow) {
  LoadAndWait(server_->Url("/page?title=opener"));
  // delayClose stops the close order after "close", which keeps the page alive to run script while
  // its browser is closing.
  client_.delayClose = true;
  browser_->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return client_.Has("close"); }));
  // String(null) is "null", so window.open returned null.
  EXPECT_EQ(Evaluate("String(window.open('/page?title=no', 'x', 'width=200'))"), "null");
  EXPECT_TRUE(client_.popupRequests.empty());
}

// Only a host made with CreatePopup within OnBeforePopup takes the page's window; another
// browser answered leaves it to be closed, and hears nothing of it.
TEST_F(BrowserPopupTest, APopupAnsweredWithAnotherBrowserIsClosed) {
  // An ordinary browser with a client of its own, not made by CreatePopup.
  RecordingClient otherClient;
  const std::unique_ptr<Browser> other = Browser::Create(*engine_, otherClient);
  // Answers the request with that other browser instead of a popup host.
  client_.onPopup = [&](Browser&, const PopupRequest&) { return other.get(); };
  LoadAndWait(server_->Url("/page?title=opener"));
  browser_->ExecuteJavaScript("window.w = window.open('/page?title=no', 'x', 'width=200');");
  ASSERT_TRUE(
      RunUntil([&] { return Evaluate("String(!!window.w && window.w.closed)") == "true"; }));
  EXPECT_EQ(client_.popupRequests.size(), 1u);
  // The other browser's client heard nothing, and the other browser loaded nothing.
  EXPECT_TRUE(otherClient.readyToShow.empty());
  EXPECT_EQ(other->CurrentUrl(), "");
}

// Outside OnBeforePopup CreatePopup makes an empty popup beside the opener's pages.
TEST_F(BrowserPopupTest, APopupMadeOutsideOnBeforePopupStartsEmpty) {
  PopupHost host;
  // Create is called here with no popup request in progress.
  host.Create(*browser_);
  EXPECT_TRUE(host.browser->IsPopup());
  EXPECT_EQ(host.browser->CurrentUrl(), "");
  EXPECT_EQ(host.browser->MainFrameName(), "");
  gtk_widget_show_all(host.window);
  const std::string url = server_->Url("/page?title=alone");
  host.browser->LoadURL(url);
  ASSERT_TRUE(RunUntil([&] { return host.client.Has("loadend 200 " + url); }))
      << testing::PrintToString(host.client.events);
  // No request reached the opener's client.
  EXPECT_TRUE(client_.popupRequests.empty());
}

}  // namespace
}  // namespace wd::engine::test
