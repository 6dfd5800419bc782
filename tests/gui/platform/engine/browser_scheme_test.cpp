// A local scheme of the client's own, the main frame's source and a page shown from a string.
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

using BrowserSchemeTest = BrowserTest;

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
