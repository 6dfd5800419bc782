/*
 * Once per suite, this sets up the UI application, one engine whose local scheme is served by a
 * recording subclass of the program's handler, and an HTTP server with the pages the window tests
 * load. Each test then gets a new main form at /start and an empty request list. The application
 * owns the form, and TearDown closes it if it is still owned. Evaluate, LoadFromAddressBar and
 * WaitForDocument all turn the main loop through RunUntil: WaitForDocument is built on Evaluate,
 * and LoadFromAddressBar on WaitForDocument.
 */
#include "tests/gui/viewtest/viewtest_test_support.h"

#include <httplib.h>
#include <fstream>
#include <mutex>

#include "platform/ui/application.h"
#include "viewtest/file_scheme.h"

namespace wd::viewtest::test {

using namespace std::chrono_literals;
using wd::test::RunUntil;

// Shared by every test in the suite; created in SetUpTestSuite and deleted in TearDownTestSuite.
engine::EngineApp* ViewtestWindowTest::engine_ = nullptr;
wd::test::LocalHttpServer* ViewtestWindowTest::server_ = nullptr;

namespace {

// Handlers work on threads of their own.
std::mutex requestsMutex;
// Guarded by requestsMutex; cleared in SetUp and copied out by SchemeRequests.
std::vector<std::string> requests;

// The program's handler, with each address it is asked for noted.
class RecordingScheme : public TFileScheme {
 public:
  // The address is noted before the handler runs, so a request that ends in "not found" is
  // recorded too.
  void ProcessRequest(const std::string& url) override {
    {
      const std::lock_guard<std::mutex> lock(requestsMutex);
      requests.push_back(url);
    }
    TFileScheme::ProcessRequest(url);
  }
};

constexpr char kStartPage[] = "<html><head><title>start</title></head><body>start</body></html>";
// Source with a less-than sign and an ampersand in text, and markup.
constexpr char kSourcePage[] =
    "<html><head><title>source</title></head><body><p id=\"x\">1 &lt; 2 &amp;amp; 3</p></body>"
    "</html>";

}  // namespace

void ViewtestWindowTest::SetUpTestSuite() {
  ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
  engine_ = new engine::EngineApp(engine::EngineSettings{});
  // Each call of the factory makes a new handler, and all of them write to the same list.
  engine_->RegisterLocalScheme(kLocalScheme, [] { return std::make_unique<RecordingScheme>(); });
  server_ = new wd::test::LocalHttpServer();
  server_->Routes().Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kStartPage, "text/html");
  });
  server_->Routes().Get("/source", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kSourcePage, "text/html");
  });
  // Pages in other character sets: one named by the response, one by the page itself.
  server_->Routes().Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><title>latin1</title></head><body><p>caf\xE9 na\xEFve</p></body>"
        "</html>",
        "text/html; charset=ISO-8859-1");
  });
  server_->Routes().Get("/cp1251", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<html><head><meta charset=\"windows-1251\"><title>cp1251</title></head>"
        "<body><p>\xCF\xF0\xE8\xE2\xE5\xF2</p></body></html>",
        "text/html");
  });
  server_->Routes().Get("/hooks", [](const httplib::Request&, httplib::Response& res) {
    // The page side of the script actions: the object the DOM hook reports to, and the
    // function "Execute JavaScript" calls.
    res.set_content(
        "<html><head><title>hooks</title><script>\n"
        "var app = {mouseover: function (path) { document.title = 'over ' + path; }};\n"
        "function callByHost() { document.title = 'called after ' + alerted; }\n"
        "var alerted = 'nothing';\n"
        "window.alert = function (text) { alerted = text; };\n"
        "</script></head><body><div><p id=\"x\">text</p></div></body></html>",
        "text/html");
  });
  // The title is set once the fetch settles, to "fetch=read:" with the body or to "fetch=refused".
  // A frame document that cannot be read gives "unreadable".
  server_->Routes().Get("/probe", [](const httplib::Request& req, httplib::Response& res) {
    // Frames and fetches a local:// address, then reports what it saw in its title.
    const std::string target = req.get_param_value("target");
    res.set_content(
        "<html><head><title>probing</title></head><body>"
        "<iframe id=\"f\" src=\"" +
            target +
            "\"></iframe><script>\n"
            "window.addEventListener('load', function () {\n"
            "  var frame;\n"
            "  try { frame = document.getElementById('f').contentDocument.body.textContent; }\n"
            "  catch (e) { frame = 'unreadable'; }\n"
            "  fetch('" +
            target +
            "').then(function (r) { return r.text(); }).then(\n"
            "    function (t) { document.title = 'frame=' + frame + ' fetch=read:' + t; },\n"
            "    function (e) { document.title = 'frame=' + frame + ' fetch=refused'; });\n"
            "});\n"
            "</script></body></html>",
        "text/html");
  });
  ASSERT_TRUE(server_->Start());
}

void ViewtestWindowTest::TearDownTestSuite() {
  // Forms are destroyed before the engine is deleted, because each form was built on *engine_.
  ui::Application::Instance().DestroyForms();
  delete server_;
  server_ = nullptr;
  delete engine_;
  engine_ = nullptr;
}

void ViewtestWindowTest::SetUp() {
  ASSERT_FALSE(dir_.Path().empty());
  folderUrl_ = "local://c" + dir_.Path().string() + "/";
  {
    const std::lock_guard<std::mutex> lock(requestsMutex);
    requests.clear();
  }
  // A raw pointer is kept and ownership goes to the application; form_ stays usable while
  // Owns(form_) is true.
  auto form = std::make_unique<TMainForm>(*engine_, server_->Url("/start"));
  form_ = form.get();
  ui::Application::Instance().Adopt(std::move(form));
  form_->Show();
  // Every test starts from the loaded /start page.
  ASSERT_TRUE(WaitForDocument(server_->Url("/start")));
}

void ViewtestWindowTest::TearDown() {
  // Skipped when a test already closed the form itself, as Ctrl+Q does.
  if (form_ != nullptr && ui::Application::Instance().Owns(form_)) {
    form_->Close();
    EXPECT_TRUE(RunUntil([&] { return !ui::Application::Instance().Owns(form_); }));
  }
}

std::string ViewtestWindowTest::Evaluate(const std::string& script) {
  bool done = false;
  std::string value;
  // Without a browser, the result is "", as for a script error.
  if (form_->Browser() == nullptr) return {};
  form_->Browser()->EvaluateJavaScript(script, [&](bool ok, const std::string& text) {
    done = true;
    if (ok) value = text;
  });
  // A timeout also gives "", so callers cannot tell it apart from a failed script.
  if (!RunUntil([&] { return done; })) return {};
  return value;
}

bool ViewtestWindowTest::LoadFromAddressBar(const std::string& url) {
  gtk_entry_set_text(form_->edAddress(), url.c_str());
  // "activate" is the entry's Enter signal, so the form navigates as it would for a typed address.
  g_signal_emit_by_name(form_->edAddress(), "activate");
  return WaitForDocument(url);
}

bool ViewtestWindowTest::WaitForDocument(const std::string& url) {
  return RunUntil(
      [&] {
        // Needs the exact address, fragment included, and readyState "complete", both read through
        // Evaluate.
        return form_->Browser() != nullptr && !form_->Browser()->IsLoading() &&
               Evaluate("document.URL + ' ' + document.readyState") == url + " complete";
      },
      2 * wd::test::kHangLimit);  // the first document starts the engine's processes
}

std::vector<std::string> ViewtestWindowTest::SchemeRequests() {
  // Returns a copy, so callers read the list outside the lock.
  const std::lock_guard<std::mutex> lock(requestsMutex);
  return requests;
}

}  // namespace wd::viewtest::test
