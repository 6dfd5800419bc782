// Loading, load errors, scripts and the close order of one browser.
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/engine/engine_detail.h"
#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

using BrowserLoadTest = BrowserTest;

TEST_F(BrowserLoadTest, PageLoadRaisesAddressTitleAndLoadEndInOrder) {
  const std::string url = server_->Url("/page?title=Hello");
  LoadAndWait(url);
  // WebKit tells the title after the load has finished.
  ASSERT_TRUE(RunUntil([&] { return client_.Has("title Hello"); }));
  // IndexOf gives an event's position in the recorded list and -1 when the event is absent, so the
  // ASSERT_GE checks must hold before the EXPECT_LT order checks below mean anything.
  const int address = client_.IndexOf("address " + url);
  const int end = client_.IndexOf("loadend 200 " + url);
  ASSERT_GE(address, 0);
  ASSERT_GE(end, 0);
  EXPECT_LT(address, end);
  // The title is ordered only against the address and not against the load end, because it may
  // arrive after the load has finished.
  EXPECT_LT(address, client_.IndexOf("title Hello"));
  // The browse request for this address must come before its load end.
  const int start = client_.IndexOf("beforebrowse " + url);
  ASSERT_GE(start, 0);
  EXPECT_LT(start, end);
  // A load that succeeds records no load error at all.
  EXPECT_FALSE(client_.Has("loaderror"));
  EXPECT_EQ(browser_->CurrentUrl(), url);
  EXPECT_EQ(browser_->Title(), "Hello");
  // After the load end has been seen, the browser no longer reports that it is loading.
  EXPECT_FALSE(browser_->IsLoading());
}

// Only a load of the main frame starts a browse: WebKit asks its navigation policy for new
// fragments and frames as well.
TEST_F(BrowserLoadTest, ChangesInsideThePageStartNoBrowse) {
  const std::string url = server_->Url("/page?title=Routes");
  LoadAndWait(url);
  // Counts the recorded events that begin with "beforebrowse ". An rfind at position 0 matches
  // only at the start of the string.
  const auto browses = [&] {
    return std::count_if(client_.events.begin(), client_.events.end(),
                         [](const std::string& e) { return e.rfind("beforebrowse ", 0) == 0; });
  };
  EXPECT_EQ(browses(), 1);
  // The script changes the fragment, pushes a history entry and appends an iframe, and none of
  // these is a main-frame load. The trailing 'ok' gives the script a plain value to return.
  Evaluate(
      "location.hash = '#/main'; history.pushState({}, '', '/pushed');"
      "const frame = document.createElement('iframe'); frame.src = '/page?title=Frame';"
      "frame.onload = () => { window.frameLoaded = true; }; document.body.appendChild(frame); "
      "'ok'");
  // Polls the page until the iframe's onload has set the flag, so the frame's load has really
  // happened before the count is checked.
  ASSERT_TRUE(RunUntil([&] { return Evaluate("String(window.frameLoaded)") == "true"; }));
  // pushState changes the current address without starting a browse.
  EXPECT_EQ(browser_->CurrentUrl(), server_->Url("/pushed"));
  EXPECT_EQ(browses(), 1) << testing::PrintToString(client_.events);
  // A fresh main-frame load of the same address is counted, which shows that the counter still
  // works.
  LoadAndWait(url);
  EXPECT_EQ(browses(), 2);
}

// The document's origin is the shown document's: a load on its way to another origin leaves
// it as it was until that load commits, and changes inside the document keep it.
TEST_F(BrowserLoadTest, DocumentOriginChangesWhenALoadCommits) {
  // Before any load the browser reports an empty origin.
  EXPECT_EQ(browser_->DocumentOrigin(), "");
  const std::string port = std::to_string(server_->Port());
  const std::string origin = "http://127.0.0.1:" + port;
  LoadAndWait(server_->Url("/page?title=first"));
  EXPECT_EQ(browser_->DocumentOrigin(), origin);
  Evaluate("history.pushState({}, '', '/pushed'); location.hash = '#x'; 'ok'");
  EXPECT_EQ(browser_->DocumentOrigin(), origin);

  // The same server under another name is another origin; /slow holds its load before it
  // commits.
  const std::string other = "http://localhost:" + port + "/slow";
  // Comparing the server's slow-request count before and after shows when this request has reached
  // the server. At that point the load is known to be in flight but not yet committed.
  const int slowBefore = server_->SlowRequests();
  browser_->LoadURL(other);
  ASSERT_TRUE(RunUntil([&] { return server_->SlowRequests() > slowBefore; }));
  // Running the pending main-loop work first makes sure the unchanged origin is not just an event
  // that has not been handled yet.
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(browser_->DocumentOrigin(), origin);
  ASSERT_TRUE(RunUntil([&] { return client_.Has("loadend 200 " + other); }));
  // Only after the slow load ends does the origin switch to the localhost one.
  EXPECT_EQ(browser_->DocumentOrigin(), "http://localhost:" + port);
}

TEST_F(BrowserLoadTest, ClosedPortIsConnectionRefusedWithoutLoadEnd) {
  // Nothing answers on this port, so the connection attempt is refused.
  const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  LoadAndWait(url);
  ASSERT_TRUE(RunUntilIdle());  // a load end would follow the error at once
  // The error is recorded as -102 ERR_CONNECTION_REFUSED with the failing address, and no load end
  // is recorded at all.
  EXPECT_TRUE(client_.Has("loaderror -102 ERR_CONNECTION_REFUSED " + url))
      << testing::PrintToString(client_.events);
  EXPECT_FALSE(client_.Has("loadend")) << testing::PrintToString(client_.events);
}

TEST_F(BrowserLoadTest, NavigationInterruptedByAnotherIsAborted) {
  const std::string slow = server_->Url("/slow");
  const std::string next = server_->Url("/page?title=Next");
  LoadAndWait(server_->Url("/page?title=First"));
  const int slowBefore = server_->SlowRequests();
  browser_->LoadURL(slow);
  // Waits until the server holds the slow request, so the next load interrupts a load that is in
  // progress rather than one not yet sent.
  ASSERT_TRUE(RunUntil([&] { return server_->SlowRequests() > slowBefore; }));
  LoadAndWait(next);
  ASSERT_TRUE(RunUntil([&] { return client_.Has("loadend 200 " + next); }));
  // The interrupted load ends as -3 ERR_ABORTED under its own address and never as a completed
  // load.
  EXPECT_TRUE(client_.Has("loaderror -3 ERR_ABORTED " + slow))
      << testing::PrintToString(client_.events);
  EXPECT_FALSE(client_.Has("loadend 200 " + slow));
}

TEST(LoadErrorMapping, GErrorsBecomeEngineCodes) {
  struct Case {
    GQuark domain;
    int code;
    int expected;
    const char* text;
  };
  // Both a WebKit cancellation and an interruption by a policy change map to aborted. Host and
  // network unreachable share one code. The last three cases show other errors ending as
  // ERR_FAILED.
  const Case cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kErrAborted, "ERR_ABORTED"},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       kErrAborted, "ERR_ABORTED"},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kErrConnectionRefused, "ERR_CONNECTION_REFUSED"},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, kErrTimedOut, "ERR_TIMED_OUT"},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, kErrAddressUnreachable, "ERR_ADDRESS_UNREACHABLE"},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, kErrAddressUnreachable,
       "ERR_ADDRESS_UNREACHABLE"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, kErrNameNotResolved, "ERR_NAME_NOT_RESOLVED"},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, kErrCertInvalid, "ERR_CERT_INVALID"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, kErrFailed, "ERR_FAILED"},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, kErrFailed, "ERR_FAILED"},
      {G_IO_ERROR, G_IO_ERROR_FAILED, kErrFailed, "ERR_FAILED"},
  };
  for (const Case& c : cases) {
    // Only the domain and the code change from case to case; the message stays the same.
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    const LoadError mapped = detail::LoadErrorFrom(error, "http://a/");
    // Printing the domain name and the code identifies the failing case.
    EXPECT_EQ(mapped.code, c.expected) << g_quark_to_string(c.domain) << " " << c.code;
    EXPECT_EQ(mapped.text, c.text) << g_quark_to_string(c.domain) << " " << c.code;
    // The address passed in comes back unchanged as failedUrl.
    EXPECT_EQ(mapped.failedUrl, "http://a/");
    g_error_free(error);
  }
}

TEST_F(BrowserLoadTest, EvaluateJavaScriptGivesTextAndJsonAndErrors) {
  LoadAndWait(server_->Url("/page?title=js"));
  struct Case {
    const char* script;
    const char* expected;
  };
  // Strings come back as themselves and numbers as text. Objects come back as JSON without spaces,
  // and undefined comes back as the word undefined.
  const Case cases[] = {
      {"'text ' + document.title", "text js"},
      {"6 * 7", "42"},
      {"({a: 1, b: [true, null]})", "{\"a\":1,\"b\":[true,null]}"},
      {"undefined", "undefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluate(c.script), c.expected) << c.script;
  // A thrown error gives a result that begins with "error: ". An rfind at position 0 returns 0
  // only when that prefix is present.
  EXPECT_EQ(Evaluate("throw new Error('boom')").rfind("error: ", 0), 0u);
}

TEST_F(BrowserLoadTest, ExecuteJavaScriptRunsInTheMainFrame) {
  browser_->ExecuteJavaScript("document.title = 'none';");  // no page yet: nothing happens
  LoadAndWait(server_->Url("/page?title=before"));
  browser_->ExecuteJavaScript("document.title = 'after';");
  // A title event for the new title shows that the script ran in the loaded page.
  ASSERT_TRUE(RunUntil([&] { return client_.Has("title after"); }));
  // The script run before any page was loaded produced no title.
  EXPECT_FALSE(client_.Has("title none"));
}

TEST_F(BrowserLoadTest, ZoomLevelIsTheEngineScale) {
  // Levels are turned into WebKit zoom factors. Level 1.0 gives the factor 1.2 and level 0 gives
  // 1.0, while ZoomLevel reads back the level that was set, including the negative -0.5.
  browser_->SetZoomLevel(1.0);
  EXPECT_NEAR(webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(View())), 1.2, 1e-9);
  EXPECT_NEAR(browser_->ZoomLevel(), 1.0, 1e-9);
  browser_->SetZoomLevel(-0.5);
  EXPECT_NEAR(browser_->ZoomLevel(), -0.5, 1e-9);
  browser_->SetZoomLevel(0);
  EXPECT_NEAR(webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(View())), 1.0, 1e-9);
}

TEST_F(BrowserLoadTest, SnapshotOfTheVisiblePage) {
  LoadAndWait(server_->Url("/page?title=snap"));
  bool done = false;
  int width = 0, height = 0;
  // The callback releases the pixbuf it is given. A null pixbuf still ends the wait but leaves
  // both sizes at 0.
  browser_->TakeSnapshot([&](GdkPixbuf* pixbuf) {
    done = true;
    if (pixbuf != nullptr) {
      width = gdk_pixbuf_get_width(pixbuf);
      height = gdk_pixbuf_get_height(pixbuf);
      g_object_unref(pixbuf);
    }
  });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  // The snapshot has the view's allocated size, which is the visible part of the page.
  EXPECT_EQ(width, gtk_widget_get_allocated_width(View()));
  EXPECT_EQ(height, gtk_widget_get_allocated_height(View()));
}

// --- close order ---

TEST_F(BrowserLoadTest, CloseWhereTheEngineDestroysTheWidget) {
  LoadAndWait(server_->Url("/page?title=closing"));
  // An extra reference keeps the widget object alive after the engine destroys it, so that its
  // parent can still be checked.
  GtkWidget* widget = browser_->Widget();
  g_object_ref(widget);
  browser_->CloseBrowser(true);
  EXPECT_TRUE(browser_->IsClosing());
  EXPECT_FALSE(client_.Has("close"));  // raised from the main loop, not inside the call
  browser_->CloseBrowser(true);        // a second request changes nothing
  // Waiting for the client's beforeClose flag lets the whole close order run to its end.
  ASSERT_TRUE(RunUntil([&] { return client_.beforeClose; }));
  const int close = client_.IndexOf("close");
  const int beforeClose = client_.IndexOf("beforeclose");
  // Even with two close requests, "close" is recorded exactly once, and before "beforeclose".
  EXPECT_EQ(std::count(client_.events.begin(), client_.events.end(), "close"), 1);
  EXPECT_LT(close, beforeClose);
  EXPECT_EQ(gtk_widget_get_parent(widget), nullptr);  // destroyed and taken out of the window
  // Drops the reference taken above.
  g_object_unref(widget);

  // Nothing reaches the client after OnBeforeClose.
  const std::size_t count = client_.events.size();
  // A load and a third close request after OnBeforeClose must add nothing to the recorded events.
  browser_->LoadURL(server_->Url("/page?title=late"));
  browser_->CloseBrowser(true);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(client_.events.size(), count) << testing::PrintToString(client_.events);
}

TEST_F(BrowserLoadTest, CloseWhereTheClientDestroysTheWidgetLater) {
  // With delayClose set, the client keeps the widget after "close", so the close order stops until
  // DestroyWidget is called.
  client_.delayClose = true;
  browser_->CloseBrowser(true);
  ASSERT_TRUE(RunUntil([&] { return client_.Has("close"); }));
  ASSERT_TRUE(RunUntilIdle());
  // While the widget still exists, the before-close step does not come, even after the loop has
  // gone idle.
  EXPECT_FALSE(client_.beforeClose);
  EXPECT_NE(gtk_widget_get_parent(browser_->Widget()), nullptr);  // still in the window
  // Takes the widget out of the window at once, as the next check shows, but beforeClose is raised
  // only later.
  browser_->DestroyWidget();
  EXPECT_EQ(gtk_widget_get_parent(browser_->Widget()), nullptr);
  EXPECT_FALSE(client_.beforeClose);  // from the main loop
  ASSERT_TRUE(RunUntil([&] { return client_.beforeClose; }));
  // "beforeclose" is the last event recorded.
  EXPECT_EQ(client_.events.back(), "beforeclose");
}

TEST_F(BrowserLoadTest, WindowCloseFromThePageStartsTheCloseOrder) {
  LoadAndWait(server_->Url("/page?title=self"));
  // A page's own window.close runs the same close order as CloseBrowser.
  browser_->ExecuteJavaScript("window.close();");
  ASSERT_TRUE(RunUntil([&] { return client_.beforeClose; }));
  EXPECT_LT(client_.IndexOf("close"), client_.IndexOf("beforeclose"));
  EXPECT_TRUE(browser_->IsClosing());
}

TEST_F(BrowserLoadTest, DownloadGoesWhereTheClientSays) {
  // mkdtemp replaces the XXXXXX in place, so afterwards dirTemplate holds the path of the
  // directory it made.
  char dirTemplate[] = "/tmp/wd-engine-dl-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string target = std::string(dirTemplate) + "/saved.txt";
  // The client's download callback sends every download to the fixed target path.
  client_.download = [&](Download& d) { d.Continue(target, false); };
  LoadAndWait(server_->Url("/page?title=dl"));
  browser_->LoadURL(server_->Url("/download"));
  // Polls until the file can be read and holds exactly the expected text. A failed read
  // short-circuits, so done stays false and g_free gets null.
  ASSERT_TRUE(RunUntil([&] {
    gchar* text = nullptr;
    const bool done = g_file_get_contents(target.c_str(), &text, nullptr, nullptr) &&
                      std::string(text) == "downloaded text";
    g_free(text);
    return done;
  })) << testing::PrintToString(client_.events);
  // The client recorded exactly one download, under the name report.txt.
  EXPECT_EQ(client_.downloads, std::vector<std::string>{"report.txt"});
  // The file is removed before the directory, because g_rmdir removes only empty directories.
  g_unlink(target.c_str());
  g_rmdir(dirTemplate);
}

}  // namespace
}  // namespace wd::engine::test
