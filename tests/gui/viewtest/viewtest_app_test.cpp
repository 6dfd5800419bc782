// The real viewtest program: it starts, shows its window and loads its default address from
// a server on 127.0.0.1:8080.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros (None, Bool, ...) clash with GoogleTest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wd::test {
namespace {

using namespace std::chrono_literals;

// The path the program asks for at start; the server listens on port 8080 to answer it.
constexpr char kPagePath[] = "/plmwebserver/static/NewFile.html";

// found stays false, with both sizes 0, until a matching window is seen.
struct WindowFacts {
  bool found = false;
  int width = 0, height = 0;
};

// A viewable top-level window named `name` on the test's display.
WindowFacts FindWindow(const std::string& name) {
  // Opens its own display connection on each call and checks only direct children of the root
  // window; the first viewable window with the name wins.
  WindowFacts facts;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return facts;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !facts.found; ++i) {
      XTextProperty title{};
      // Windows without a name are skipped.
      if (XGetWMName(display, children[i], &title) == 0 || title.value == nullptr) continue;
      // The name is copied using nitems as its length before its buffer is freed.
      const std::string text(reinterpret_cast<const char*>(title.value), title.nitems);
      XFree(title.value);
      XWindowAttributes attributes{};
      if (text == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable)
        facts = {true, attributes.width, attributes.height};
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return facts;
}

TEST(ViewtestAppTest, StartsShowsItsWindowAndLoadsTheDefaultAddress) {
  LocalHttpServer server;
  std::atomic<bool> loaded{false};
  std::mutex lock;
  std::string reported;
  // On load the page posts its own location.href to /loaded, which tells the test the address the
  // program opened.
  server.Routes().Get(kPagePath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>NewFile</title></head><body>new file<script>"
        "window.addEventListener('load', function () {"
        "  fetch('/loaded', {method: 'POST', body: location.href}); });"
        "</script></body></html>",
        "text/html");
  });
  // This handler runs on a server thread; lock guards reported, and loaded is atomic so the
  // polling loop can read it.
  server.Routes().Post("/loaded", [&](const httplib::Request& req, httplib::Response&) {
    std::lock_guard<std::mutex> guard(lock);
    reported = req.body;
    loaded = true;
  });
  ASSERT_TRUE(server.Start(8080));

  TempDir dir;
  ChildOptions options;
  options.outputFile = dir / "viewtest.log";
  ChildProcess app({std::string(WD_APP_DIR) + "/viewtest"}, options);
  ASSERT_TRUE(app.Started());
  // One 60-second deadline covers both waits below.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The wait also ends if the child exits, because Wait(0ms) then has a value.
  while (!loaded && std::chrono::steady_clock::now() < deadline && !app.Wait(0ms).has_value())
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(loaded) << "the default page did not load";
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(reported, "http://127.0.0.1:8080/plmwebserver/static/NewFile.html");
  }
  WindowFacts window;
  // The program's window is looked up by this name.
  while (!(window = FindWindow("Chromium Embedded")).found &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(window.found);
  EXPECT_EQ(window.width, 864);
  EXPECT_EQ(window.height, 652);
  // The program must still be running at the end.
  EXPECT_FALSE(app.Wait(0ms).has_value()) << "viewtest ended";
}

}  // namespace
}  // namespace wd::test
