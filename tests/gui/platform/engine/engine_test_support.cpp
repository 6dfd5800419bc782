/*
 * Runs the shared support for the engine tests. A local HTTP server records the headers of each
 * request and holds /slow requests until it shuts down. Two helpers build GTK key and button
 * events. A BrowserClient turns each callback into a text line or hands it to an optional hook,
 * and a gtest fixture ties these together. The suite set-up starts GTK, the server and one
 * EngineApp. Each test then gets a fresh window holding one Browser. LoadAndWait and Evaluate spin
 * the main loop until the recorded events or the script callback show the work is done. Handler
 * threads and the test thread share the server state under one mutex.
 */
#include "tests/gui/platform/engine/engine_test_support.h"

#include <httplib.h>
#include <condition_variable>
#include <mutex>

#include "tests/support/gtk_events.h"

namespace wd::engine::test {

// State shared by the server's handler threads and the test's getters; every field except http is
// read and written only under mutex.
struct TestServer::Impl {
  std::mutex mutex;
  std::condition_variable stopped;
  // Set only by the destructor; once true, held /slow handlers stop waiting.
  bool stopping = false;
  // Counted on entry, before the wait, so a test can see that a /slow request arrived while it is
  // still held.
  int slowRequests = 0;
  std::string acceptLanguage;
  std::string cookie;
  wd::test::LocalHttpServer http;  // last: it stops before the state its handlers use goes
};

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
  httplib::Server& s = impl_->http.Routes();
  // Runs before routing for every request, matched or not, so the recorded headers are always
  // those of the newest request; returning Unhandled lets the normal routes answer it.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(impl_->mutex);
    impl_->acceptLanguage = req.get_header_value("Accept-Language");
    impl_->cookie = req.get_header_value("Cookie");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
    // The title parameter is put into the markup as it is; for example /page?title=tab gives a
    // page titled "tab", and no parameter gives "page".
    const std::string title = req.has_param("title") ? req.get_param_value("title") : "page";
    res.set_content(
        "<html><head><title>" + title + "</title></head><body><p>hello</p></body></html>",
        "text/html");
  });
  s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(impl_->mutex);
    ++impl_->slowRequests;
    // Wakes when stopping turns true or after 4 s, whichever comes first; the predicate also
    // covers a stop that happened before the wait began. The answer is sent in both cases.
    impl_->stopped.wait_for(lock, std::chrono::seconds(4), [this] { return impl_->stopping; });
    res.set_content("<html><head><title>slow</title></head></html>", "text/html");
  });
  // The page asks for focus twice, once through autofocus and once through script.
  s.Get("/input", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>input</title></head><body>"
        "<input id='field' autofocus><script>document.getElementById('field').focus();</script>"
        "</body></html>",
        "text/html");
  });
  // Only the keydown of "k" is cancelled, so a test can compare a cancelled key with one that is
  // not.
  s.Get("/keys", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>keys</title></head><body><p>keys</p><script>"
        "document.addEventListener('keydown', e => { if (e.key === 'k') e.preventDefault(); });"
        "</script></body></html>",
        "text/html");
  });
  // The link fills a 100x100 box at the page's top-left corner, so a click at any point in that
  // box opens /page?title=tab as a _blank popup.
  s.Get("/links", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>links</title></head><body>"
        "<a id='blank' href='/page?title=tab' target='_blank' "
        "style='position:absolute;left:0;top:0;width:100px;height:100px;display:block'>tab</a>"
        "</body></html>",
        "text/html");
  });
  s.Get("/download", [](const httplib::Request&, httplib::Response& res) {
    // An attachment disposition makes the response a download with report.txt as its file name.
    res.set_header("Content-Disposition", "attachment; filename=\"report.txt\"");
    res.set_content("downloaded text", "text/plain");
  });
  // A failed start is a non-fatal failure, so construction goes on and port_ takes whatever Port()
  // reports.
  if (!impl_->http.Start()) ADD_FAILURE() << "the test server does not start";
  port_ = impl_->http.Port();
}

// Raises stopping under the lock, then wakes every held /slow handler before stopping the server.
// Without this, held handlers would only finish after their 4 s timeout.
TestServer::~TestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->http.Stop();
}

int TestServer::SlowRequests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->slowRequests;
}

std::string TestServer::LastAcceptLanguage() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->acceptLanguage;
}

std::string TestServer::LastCookie() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cookie;
}

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void SendKey(GtkWidget* toplevel, guint keyval, GdkModifierType state, bool press) {
  wd::test::Key(toplevel, keyval, state, press);
}

// Builds a button event by hand and dispatches it at once through gtk_main_do_event. The widget
// must already be realized so that it has a GdkWindow.
void SendButton(GtkWidget* widget, int x, int y, guint button, bool press, GdkModifierType state) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkEvent* event = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
  // The event holds its own reference to the window, which gdk_event_free drops again.
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.time = wd::test::EventTime();
  event->button.x = x;
  event->button.y = y;
  gint originX = 0, originY = 0;
  // Root coordinates are the window's screen origin plus the local point; for example, origin (10,
  // 20) and point (5, 5) give root (15, 25).
  gdk_window_get_origin(window, &originX, &originY);
  event->button.x_root = originX + x;
  event->button.y_root = originY + y;
  event->button.button = button;
  event->button.state = state;
  // The default seat's pointer is stored both in the button field and as the event's device.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  event->button.device = pointer;
  gdk_event_set_device(event, pointer);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

bool RecordingClient::Has(const std::string& prefix) const { return IndexOf(prefix) >= 0; }

// rfind(prefix, 0) == 0 is a starts-with test; the first match wins, and an empty prefix matches
// index 0 whenever any event exists.
int RecordingClient::IndexOf(const std::string& prefix) const {
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

// SetUp waits for this flag.
void RecordingClient::OnAfterCreated(Browser&) {
  afterCreated = true;
  events.push_back("aftercreated");
}
void RecordingClient::OnBeforeBrowse(Browser&, bool, const std::string& url) {
  events.push_back("beforebrowse " + url);
}
void RecordingClient::OnAddressChange(Browser&, const std::string& url) {
  events.push_back("address " + url);
}
void RecordingClient::OnTitleChange(Browser&, const std::string& title) {
  events.push_back("title " + title);
}
void RecordingClient::OnLoadEnd(Browser&, bool, const std::string& url, int status) {
  events.push_back("loadend " + std::to_string(status) + " " + url);
}
void RecordingClient::OnLoadError(Browser&, bool, const LoadError& error) {
  events.push_back("loaderror " + std::to_string(error.code) + " " + error.text + " " +
                   error.failedUrl);
}
// Every request is kept; without an onPopup hook the answer is nullptr.
Browser* RecordingClient::OnBeforePopup(Browser& opener, const PopupRequest& request) {
  popupRequests.push_back(request);
  return onPopup ? onPopup(opener, request) : nullptr;
}
void RecordingClient::OnPopupReadyToShow(Browser&, const PopupFeatures& features) {
  readyToShow.push_back(features);
}
void RecordingClient::OnBeforeContextMenu(Browser&, ContextMenu& menu) {
  // The items are copied before editMenu can change the menu, so menuSeen shows what the engine
  // offered.
  menuSeen = menu.Items();
  if (editMenu) editMenu(menu);
}
bool RecordingClient::OnContextMenuCommand(Browser&, int id, int, int) {
  commands.push_back(id);
  return commandAnswer;
}
// For example, a key-up with code 75 and control held gives "pre up 75 ctrl".
static std::string KeyText(const char* what, const KeyEvent& key) {
  return std::string(what) + (key.type == KeyEventType::kKeyUp ? " up " : " down ") +
         std::to_string(key.windowsKeyCode) + (key.control ? " ctrl" : "") +
         (key.shift ? " shift" : "");
}
// The key is recorded before the hook runs; shortcut goes to the hook by reference, and without a
// hook the answer is false.
bool RecordingClient::OnPreKeyEvent(Browser&, const KeyEvent& key, bool& shortcut) {
  keys.push_back(KeyText("pre", key));
  return preKey ? preKey(key, shortcut) : false;
}
bool RecordingClient::OnKeyEvent(Browser&, const KeyEvent& key) {
  keys.push_back(KeyText("key", key));
  return keyEvent ? keyEvent(key) : false;
}
void RecordingClient::OnBeforeDownload(Browser&, Download& d) {
  // The suggested name is recorded before the hook may act on the download.
  downloads.push_back(d.SuggestedFileName());
  if (download) download(d);
}
bool RecordingClient::OnClose(Browser&) {
  events.push_back("close");
  // The answer comes from delayClose.
  return delayClose;
}
void RecordingClient::OnDevToolsClosed(Browser&) { events.push_back("devtoolsclosed"); }
void RecordingClient::OnBeforeClose(Browser&) {
  beforeClose = true;
  events.push_back("beforeclose");
}

// Shared by every test in the binary; created once in SetUpTestSuite.
EngineApp* BrowserTest::engine_ = nullptr;
TestServer* BrowserTest::server_ = nullptr;

void BrowserTest::SetUpTestSuite() {
  // A failed assert returns from set-up before the server and engine are made.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  server_ = new TestServer();
  engine_ = new EngineApp(EngineSettings{"zh-CN", "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7",
                                         std::string(WD_APP_DIR) + "/webext", WD_APP_DIR,
                                         /*serviceOrigin=*/""});
}

void BrowserTest::TearDownTestSuite() {
  // The engine is deleted before the server.
  delete engine_;
  engine_ = nullptr;
  delete server_;
  server_ = nullptr;
}

void BrowserTest::SetUp() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  // The browser uses the fixture's client_, so every callback of this test lands in client_.
  browser_ = Browser::Create(*engine_, client_);
  gtk_container_add(GTK_CONTAINER(window_), browser_->Widget());
  gtk_widget_show_all(window_);
  // Set-up is complete only after OnAfterCreated has run.
  ASSERT_TRUE(RunUntil([&] { return client_.afterCreated; }));
}

void BrowserTest::TearDown() {
  // The browser goes before its window is destroyed; the idle run then drains what both left
  // pending.
  browser_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  RunUntilIdle();
}

// The page's view is the first child of the paned widget that Widget() returns.
GtkWidget* BrowserTest::View() const { return gtk_paned_get_child1(GTK_PANED(browser_->Widget())); }

void BrowserTest::LoadAndWait(const std::string& url) {
  // Only events recorded after this load begins count, so an older loadend cannot end the wait;
  // for example, with 5 events before, the scan starts at index 5.
  const std::size_t before = client_.events.size();
  browser_->LoadURL(url);
  ASSERT_TRUE(RunUntil([&] {
    for (std::size_t i = before; i < client_.events.size(); ++i)
      if (client_.events[i].rfind("loadend", 0) == 0 ||
          client_.events[i].rfind("loaderror", 0) == 0)
        return true;
    return false;
  })) << "no load end for "
      << url;
}

std::string BrowserTest::Evaluate(const std::string& script) {
  bool done = false;
  std::string value;
  browser_->EvaluateJavaScript(script, [&](bool ok, const std::string& text) {
    done = true;
    // A failed evaluation with text t yields "error: t"; a successful one yields t as it is.
    value = (ok ? "" : "error: ") + text;
  });
  // If the callback never comes, the test fails and the empty value is returned.
  EXPECT_TRUE(RunUntil([&] { return done; })) << script;
  return value;
}

}  // namespace wd::engine::test
