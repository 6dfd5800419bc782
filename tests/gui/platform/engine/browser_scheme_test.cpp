// A local scheme of the client's own, the main frame's source and a page shown from a string.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

constexpr char kScheme[] = "wdlocal";

// Answers "<scheme>://x/page" with a small page; any address with "fail" in it throws.
class PageHandler : public ResourceHandler {
 public:
  void ProcessRequest(const std::string& url) override {
    if (url.find("fail") != std::string::npos) throw std::runtime_error("refused");
    response_.status = 200;
    response_.statusText = "OK";
    response_.mimeType = "text/html";
    response_.bytes = "<html><head><title>scheme page</title></head><body>a &lt; b</body></html>";
  }
  ResourceResponse TakeResponse() override { return std::move(response_); }

 private:
  ResourceResponse response_;
};

// Holds every request of its scheme until the test opens it from the main loop. The wait is
// bounded, so that a handler run on the main thread cannot hang the test.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> waiting{0};
  // Requests let go by the gate (not by the bound), and handlers gone.
  std::atomic<int> passed{0};
  std::atomic<int> destroyed{0};

  void Reset() {
    const std::lock_guard<std::mutex> lock(mutex);
    open = false;
    waiting = passed = destroyed = 0;
  }
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

Gate& TheGate() {
  static Gate gate;
  return gate;
}

class GatedHandler : public ResourceHandler {
 public:
  ~GatedHandler() override { ++TheGate().destroyed; }
  void ProcessRequest(const std::string&) override {
    Gate& gate = TheGate();
    ++gate.waiting;
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (gate.opened.wait_for(lock, 30s, [&] { return gate.open; })) ++gate.passed;
    response_.mimeType = "text/html";
    response_.bytes = "<html><head><title>answered</title></head></html>";
  }
  ResourceResponse TakeResponse() override { return std::move(response_); }

 private:
  ResourceResponse response_;
};

constexpr char kGatedScheme[] = "wdgated";

using BrowserSchemeTest = BrowserTest;

TEST_F(BrowserSchemeTest, TheMainLoopRunsWhileAHandlerWorks) {
  Gate& gate = TheGate();
  gate.Reset();
  engine_->RegisterLocalScheme(kGatedScheme, [] { return std::make_unique<GatedHandler>(); });
  // A timer of the main loop opens the gate once a handler waits at it.
  const guint timer = g_timeout_add(
      10,
      [](gpointer) -> gboolean {
        if (TheGate().waiting == 0) return G_SOURCE_CONTINUE;
        TheGate().Open();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  const std::string page = std::string(kGatedScheme) + "://x/page";
  LoadAndWait(page);
  if (gate.waiting == 0 || !gate.open) g_source_remove(timer);
  EXPECT_EQ(gate.passed, 1);
  EXPECT_EQ(Evaluate("document.title"), "answered");
  EXPECT_TRUE(RunUntil([&] { return gate.destroyed == 1; }, 30s));
}

TEST_F(BrowserSchemeTest, AnAnswerForABrowserThatIsGoneIsDropped) {
  Gate& gate = TheGate();
  gate.Reset();
  engine_->RegisterLocalScheme(kGatedScheme, [] { return std::make_unique<GatedHandler>(); });
  browser_->LoadURL(std::string(kGatedScheme) + "://x/page");
  ASSERT_TRUE(RunUntil([&] { return gate.waiting == 1; }, 30s));
  browser_.reset();
  gtk_widget_destroy(window_);
  window_ = nullptr;
  gate.Open();
  // The request finishes from the main loop with nobody to show it.
  EXPECT_TRUE(RunUntil([&] { return gate.destroyed == 1; }, 30s));
  EXPECT_EQ(gate.passed, 1);
}

TEST_F(BrowserSchemeTest, ServesItsHandlersAndTurnsAFailureIntoALoadError) {
  engine_->RegisterLocalScheme(kScheme, [] { return std::make_unique<PageHandler>(); });
  const std::string page = std::string(kScheme) + "://x/page";
  LoadAndWait(page);
  EXPECT_TRUE(client_.Has("loadend 200 " + page)) << testing::PrintToString(client_.events);
  EXPECT_EQ(Evaluate("document.title"), "scheme page");

  // The source as the handler sent it.
  std::string source;
  bool done = false;
  browser_->GetSource([&](const std::string& text) {
    source = text;
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(source, "<html><head><title>scheme page</title></head><body>a &lt; b</body></html>");

  const std::string failing = std::string(kScheme) + "://x/fail";
  LoadAndWait(failing);
  EXPECT_EQ(client_.IndexOf("loadend 200 " + failing), -1);
  EXPECT_TRUE(client_.Has("loaderror")) << testing::PrintToString(client_.events);
}

TEST_F(BrowserSchemeTest, AStringIsShownUnderItsOwnAddress) {
  browser_->LoadString("<html><body><p id=\"p\">from a string</p></body></html>", "source://html");
  ASSERT_TRUE(RunUntil([&] {
    return !browser_->IsLoading() &&
           Evaluate("document.URL + ' ' + document.readyState") == "source://html complete";
  }));
  EXPECT_EQ(browser_->CurrentUrl(), "source://html");
  EXPECT_EQ(Evaluate("document.getElementById('p').textContent"), "from a string");
}

}  // namespace
}  // namespace wd::engine::test
