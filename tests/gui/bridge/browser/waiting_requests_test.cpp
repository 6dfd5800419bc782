// Requests that wait: overlapping ones, and ones from a popup that closes before they are
// answered. The main window and a popup over real WebKit pages in this process, the page
// bridge's dispatcher, and local HTTP servers for the pages and the transfers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge/browser/jvapi.h"
#include "core/common/common.h"
#include "platform/engine/engine_app.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "shell/forms_mgr.h"
#include "shell/main_form.h"
#include "shell/main_form_link.h"
#include "shell/startup.h"
#include "tests/support/gtk_dialogs.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/main_window_end.h"
#include "tests/support/page_script.h"
#include "tests/support/response_gate.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_presenters.h"

namespace wd::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;

constexpr char kMd5Abc[] = "900150983CD24FB0D6963F7D28E17F72";

// Both pages record the answers they get; the main page also the transfer events.
constexpr char kPage[] =
    "<html><head><title>Requests</title></head><body><script>"
    "window.answers=[];window.$jvapi={currCallBack:function(v){answers.push(v);}};"
    "window.events=[];"
    "for(const f of ['downloadWorkBegin','downloadWork','downloadWorkEnd','ExecutiveFunction'])"
    "  window[f]=function(a){events.push(f);};"
    "</script></body></html>";

// The pages, and the transfers: /slow is held until the test lets it go; /afterslow answers
// once /slow has been asked for.
class Servers {
 public:
  Servers() {
    pages_.Routes().Get("/home.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPage, "text/html");
    });
    pages_.Routes().Get("/popup.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPage, "text/html");
    });
    // How many times /slow was asked for.
    pages_.Routes().Get("/state", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"slowHits\":" + std::to_string(SlowHits()) + "}", "application/json");
    });
    transfers_.Routes().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      slow_.Wait();
      res.set_content("slow body", "application/octet-stream");
    });
    // Answers once /slow has been asked for.
    transfers_.Routes().Get("/afterslow", [this](const httplib::Request&, httplib::Response& res) {
      slow_.WaitForHit();
      res.set_content("after body", "application/octet-stream");
    });
    transfers_.Routes().Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      ++fileHits;
      res.set_content("file body", "application/octet-stream");
    });
    if (!pages_.Start() || !transfers_.Start()) ADD_FAILURE() << "the servers do not start";
  }
  ~Servers() { Release(); }

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(pages_.Port()); }
  std::string Page(const std::string& path) const { return pages_.Url(path); }
  std::string Transfer(const std::string& path) const { return transfers_.Url(path); }
  int SlowHits() { return slow_.Hits(); }
  void Release() { slow_.Release(); }
  // Holds /slow again.
  void Rearm() { slow_.Rearm(); }

  std::atomic<int> fileHits{0};

 private:
  test::ResponseGate slow_;  // holds /slow
  // Last: they stop before what their handlers use goes.
  test::LocalHttpServer pages_;
  test::LocalHttpServer transfers_;
};

class WaitingRequestsTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
    core::SetExeDir(dir_.string());
    HandleFileName = "ko.koh";
    servers_ = std::make_unique<Servers>();
    // The bridge serves the test's pages; the extension comes from the build's program folder.
    engine::EngineSettings settings;
    settings.programFolder = core::ExeDir();
    settings.extensionFolder = std::string(WD_APP_DIR) + "/webext";
    settings.serviceOrigin = servers_->Origin();
    engine_ = std::make_unique<engine::EngineApp>(settings);
    engine_->SetMessageDispatcher(&bridge::TJVApi::handleProcessMessageReceived);

    form_ = ui::Application::Instance().CreateForm(std::make_unique<TqnNewMainForm>(*engine_));
    qnNewMainForm = form_;
    form_->SetProcessExit([](int) {});
    link_ = std::make_unique<shell::MainFormLink>(*form_);
    form_->SetURL(servers_->Page("/home.html"));
    form_->Show();
    // The first page starts the engine's processes: the longest wait of all.
    ASSERT_TRUE(
        RunUntil([&] { return !form_->ErrorPanelInFront() && Main("typeof jvapi") == "object"; },
                 2 * test::kHangLimit));
  }

  void TearDown() override {
    test::EndMainWindowAndForms(form_);
    link_.reset();
    servers_.reset();
    core::SetExeDir("");
  }

  std::string Main(const std::string& script) {
    return test::EvaluateInPage(form_->chrmMain(), script);
  }

  // Opens the popup "p" from the main page; null when it does not come up with the bridge.
  TcefBaseForm* OpenPopup() {
    Main("window.popup=window.open('/popup.html','p','width=400,height=300');'ok'");
    TcefBaseForm* popup = nullptr;
    const bool up = RunUntil([&] {
      popup = FormsMgr().GetCefFormByName("p");
      return popup != nullptr && !popup->ErrorPanelInFront() &&
             test::EvaluateInPage(popup->chrmMain(), "typeof jvapi") == "object";
    });
    return up ? popup : nullptr;
  }

  // The main page closes the popup; true once its window is gone.
  bool ClosePopup() {
    Main("window.popup.close();'ok'");
    return RunUntil([] {
      return FormsMgr().GetCefFormsCount() == 1 && ui::Application::Instance().Forms().size() == 1;
    });
  }

  // The main page asks for the MD5 of "abc"; true once the answer has come.
  bool MainStillAnswers() {
    const std::string before = Main("String(answers.length)");
    Main("jvapi.MD5('abc');'ok'");
    return RunUntil([&] { return Main("String(answers.length)") != before; }) &&
           Main("answers[answers.length-1]") == kMd5Abc;
  }

  std::unique_ptr<Servers> servers_;
  std::unique_ptr<engine::EngineApp> engine_;
  TqnNewMainForm* form_ = nullptr;
  std::unique_ptr<shell::MainFormLink> link_;
};

// Two caches from the main page: the first ends once the second is under way, and the second
// is held. The first is answered while the second still waits.
TEST_F(WaitingRequestsTest, OverlappingCachesAnswerInTheOrderTheyEnd) {
  const std::string first =
      R"({"url":")" + servers_->Transfer("/afterslow") + R"(","filename":"first.bin"})";
  const std::string second =
      R"({"url":")" + servers_->Transfer("/slow") + R"(","filename":"second.bin"})";
  Main("jvapi.fileCache('" + first + "');jvapi.fileCache('" + second + "');'ok'");
  const bool firstAlone = RunUntil([&] { return Main("String(answers.length)") == "1"; });
  servers_->Release();
  ASSERT_TRUE(firstAlone) << "the first was answered only after the second";
  EXPECT_NE(Main("JSON.stringify(answers[0])").find("first.bin"), std::string::npos)
      << Main("JSON.stringify(answers)");
  ASSERT_TRUE(RunUntil([&] { return Main("String(answers.length)") == "2"; }));
  EXPECT_NE(Main("JSON.stringify(answers[1])").find("second.bin"), std::string::npos)
      << Main("JSON.stringify(answers)");
}

// The main page's part of the next test, run in the web process: the popup asks for a cache of
// the slow transfer, the main page closes the popup and asks for its own answers while the
// transfer is held, waits for the popup's transfer to end, and asks once more.
constexpr char kClosePopupUnderItsCache[] = R"JS(
(async () => {
  const sleep = ms => new Promise(done => setTimeout(done, ms));
  const slowHits = async () => (await (await fetch('/state')).json()).slowHits;
  const ends = () => events.filter(e => e === 'downloadWorkEnd').length;
  popup.eval('jvapi.fileCache(' + JSON.stringify(slowRequest) + ')');
  while (await slowHits() < 1) await sleep(20);
  popup.close();
  jvapi.MD5('abc');
  jvapi.fileCache(fastRequest);
  while (answers.length < 2) await sleep(20);
  window.servedWhileHeld = JSON.stringify(answers);
  while (ends() < 2) await sleep(20);
  jvapi.MD5('abc');
  while (answers.length < 3) await sleep(20);
  window.finished = true;
})();
'ok'
)JS";

// The popup asks for a cache of a slow transfer and goes; the transfer ends later. The main
// window meanwhile gets its own answers, and the popup's answer goes nowhere. The steps run
// from the page and from a source of the main loop, so they go on whichever loop runs.
TEST_F(WaitingRequestsTest, APopupClosedBeforeItsCacheIsAnsweredLeavesTheMainWindowServed) {
  ASSERT_NE(OpenPopup(), nullptr);
  const std::string slow = servers_->Transfer("/slow"), fast = servers_->Transfer("/file");
  Main(R"(window.slowRequest='{"url":")" + slow + R"(","filename":"slow.bin"}';)" +
       R"(window.fastRequest='{"url":")" + fast + R"(","filename":"fast.bin"}';'ok')");
  // The popup's transfer is let go once the popup's window and browser are gone.
  GSource* release = g_timeout_source_new(20);
  g_source_set_callback(
      release,
      [](gpointer servers) -> gboolean {
        if (static_cast<Servers*>(servers)->SlowHits() < 1 || FormsMgr().GetCefFormsCount() != 1)
          return G_SOURCE_CONTINUE;
        static_cast<Servers*>(servers)->Release();
        return G_SOURCE_REMOVE;
      },
      servers_.get(), nullptr);
  g_source_attach(release, nullptr);
  Main(kClosePopupUnderItsCache);
  const bool finished = RunUntil([&] { return Main("String(window.finished===true)") == "true"; });
  g_source_destroy(release);
  g_source_unref(release);
  ASSERT_TRUE(finished) << Main("JSON.stringify(answers)");

  // While the popup's transfer was held, the main window was answered, its cache included.
  const std::string served = Main("servedWhileHeld");
  EXPECT_NE(served.find(kMd5Abc), std::string::npos) << served;
  EXPECT_NE(served.find("fast.bin"), std::string::npos) << served;
  // The popup's transfer ended and its file is cached; its answer reached no page.
  const fs::path cached = dir_ / "res/local/files" / core::Md5HexText(slow) / "slow.bin";
  EXPECT_TRUE(fs::exists(cached));
  EXPECT_EQ(Main("String(answers.length)"), "3") << Main("JSON.stringify(answers)");
  EXPECT_EQ(Main("answers[2]"), kMd5Abc);
  EXPECT_EQ(servers_->SlowHits(), 1);
}

// The popup asks where to save a file and goes while the dialog is open: the dialog is
// cancelled with it, an answer given afterwards starts nothing, and the main window is still
// served. Once with a dialog the test answers, once with GTK's own.
TEST_F(WaitingRequestsTest, APopupClosedUnderItsSaveDialogCancelsTheDialog) {
  for (const bool gtkDialog : {false, true}) {
    SCOPED_TRACE(gtkDialog ? "GTK's chooser" : "a dialog the test holds");
    test::TestFileDialogs dialogs;
    dialogs.hold = true;
    dialogs.answers = {(dir_ / "late.bin").string()};
    std::optional<ui::ScopedFileDialogPresenter> scoped;
    if (!gtkDialog) scoped.emplace(dialogs);

    TcefBaseForm* popup = OpenPopup();
    ASSERT_NE(popup, nullptr);
    GtkWindow* popupWindow = popup->Window();
    const std::string request =
        R"({"url":")" + servers_->Transfer("/file") + R"(","filename":"x.bin"})";
    test::EvaluateInPage(popup->chrmMain(), "jvapi.fileSaveAs('" + request + "');'ok'");
    GtkWindow* chooser = nullptr;
    if (gtkDialog) {
      ASSERT_TRUE(RunUntil([&] { return (chooser = test::FindFileChooser()) != nullptr; }));
      EXPECT_EQ(gtk_window_get_transient_for(chooser), popupWindow)
          << "the dialog belongs to the popup";
      g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
    } else {
      ASSERT_TRUE(RunUntil([&] { return dialogs.held.size() == 1; }));
      EXPECT_EQ(dialogs.requests.at(0).parent, popupWindow) << "the dialog belongs to the popup";
    }

    ASSERT_TRUE(ClosePopup());
    if (gtkDialog) {
      EXPECT_TRUE(RunUntil([&] {
        return chooser == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(chooser));
      })) << "the chooser outlived its window";
    } else {
      dialogs.AnswerHeld();  // too late
    }
    // A transfer started by the late answer would ask the server while the main window's
    // request makes its round trip and a short settle passes.
    ASSERT_TRUE(MainStillAnswers());
    RunFor(500ms);
    EXPECT_EQ(servers_->fileHits.load(), 0) << "a cancelled dialog started the transfer";
    EXPECT_FALSE(fs::exists(dir_ / "late.bin"));
  }
  EXPECT_EQ(Main("String(answers.length)"), "2") << Main("JSON.stringify(answers)");
}

// Answers of a document that has gone reach no other document. The main page asks for a
// cache of the held transfer and then, once per case, moves on: a reload (a new document:
// its answer is dropped), or a fragment and pushState change (the same document: answered).
// After the transfer has ended, the page's MD5 shows what arrived before it.
TEST_F(WaitingRequestsTest, AnAnswerReachesOnlyTheDocumentThatAsked) {
  const struct {
    const char* what;
    const char* move;
    bool sameDocument;
  } cases[] = {
      {"reload", "location.reload();", false},
      {"fragment and pushState", "location.hash='#two';history.pushState({},'','/home.html?p');",
       true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "held" + std::to_string(++round) + ".bin";
    const std::string slow = servers_->Transfer("/slow?round=" + std::to_string(round));
    const int hitsBefore = servers_->SlowHits();
    Main("window.marker=1;jvapi.fileCache('{\"url\":\"" + slow + "\",\"filename\":\"" + name +
         "\"}');'ok'");
    ASSERT_TRUE(RunUntil([&] { return servers_->SlowHits() > hitsBefore; }, 30s));
    Main(std::string(c.move) + "'ok'");
    if (!c.sameDocument) {
      ASSERT_TRUE(RunUntil(
          [&] {
            return !form_->chrmMain()->IsLoading() && !form_->ErrorPanelInFront() &&
                   Main("String(window.marker)") == "undefined" && Main("typeof jvapi") == "object";
          },
          30s));
    }
    servers_->Release();
    const fs::path cached = dir_ / "res/local/files" / core::Md5HexText(slow) / name;
    ASSERT_TRUE(RunUntil([&] { return fs::exists(cached); }, 30s));
    if (c.sameDocument) {
      EXPECT_TRUE(RunUntil(
          [&] { return Main("JSON.stringify(answers)").find(name) != std::string::npos; }, 30s))
          << "the document that asked was not answered";
    }
    // Whatever was sent for the cache reaches the page before the answer asked for now.
    ASSERT_TRUE(MainStillAnswers()) << Main("JSON.stringify(answers)");
    const std::string answers = Main("JSON.stringify(answers)");
    EXPECT_EQ(answers.find(name) != std::string::npos, c.sameDocument) << answers;
    EXPECT_EQ(Main("String(answers.length)"), c.sameDocument ? "2" : "1") << answers;
    Main("answers.length=0;'ok'");
    servers_->Rearm();
  }
}

// An answer is the reply to its request's own message: a message the browser process sends on
// its own reaches no callback, whatever its name (a request's too, or the engine's own). The
// request made after them is answered after they have arrived.
TEST_F(WaitingRequestsTest, OnlyTheReplyToARequestIsAnAnswer) {
  engine::Browser& browser = *form_->chrmMain();
  for (const char* name : {"MD5", "notAnAnswer", "md5", "MD5 ", "", "runPLMClient", "wd.Unknown"})
    browser.SendProcessMessage({name, {std::string("not for the page: ") + name}});
  Main("jvapi.MD5('abc');'ok'");
  ASSERT_TRUE(RunUntil([&] { return Main("String(answers.length)") != "0"; }));
  EXPECT_EQ(Main("JSON.stringify(answers)"), "[\"" + core::Md5HexText("abc") + "\"]");
}

// A popup asks for a folder and then shows another page while the dialog is open: the dialog
// is cancelled with the document that asked, an answer given afterwards goes nowhere, and the
// popup's next document gets only its own answers. Once with a dialog the test holds, once
// with GTK's own.
TEST_F(WaitingRequestsTest, APopupThatMovesOnCancelsTheDialogOfItsPage) {
  for (const bool gtkDialog : {false, true}) {
    SCOPED_TRACE(gtkDialog ? "GTK's chooser" : "a dialog the test holds");
    test::TestFileDialogs dialogs;
    dialogs.hold = true;
    dialogs.answers = {dir_.string()};
    std::optional<ui::ScopedFileDialogPresenter> scoped;
    if (!gtkDialog) scoped.emplace(dialogs);

    TcefBaseForm* popup = OpenPopup();
    ASSERT_NE(popup, nullptr);
    auto inPopup = [&](const std::string& script) {
      return test::EvaluateInPage(popup->chrmMain(), script);
    };
    inPopup("window.marker=1;jvapi.GetCustomerSelectDirectory('{}');'ok'");
    GtkWindow* chooser = nullptr;
    if (gtkDialog) {
      ASSERT_TRUE(RunUntil([&] { return (chooser = test::FindFileChooser()) != nullptr; }));
      g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
    } else {
      ASSERT_TRUE(RunUntil([&] { return dialogs.held.size() == 1; }));
    }

    inPopup("location.href='/popup.html?next';'ok'");
    ASSERT_TRUE(RunUntil(
        [&] {
          return !popup->chrmMain()->IsLoading() && !popup->ErrorPanelInFront() &&
                 inPopup("String(window.marker)") == "undefined" &&
                 inPopup("typeof jvapi") == "object";
        },
        30s));
    if (gtkDialog) {
      EXPECT_TRUE(RunUntil([&] {
        return chooser == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(chooser));
      })) << "the chooser outlived the page that asked";
      if (chooser != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&chooser));
    } else {
      dialogs.AnswerHeld();  // too late
    }
    inPopup("jvapi.MD5('abc');'ok'");
    ASSERT_TRUE(RunUntil([&] { return inPopup("String(answers.length)") != "0"; }, 30s));
    EXPECT_EQ(inPopup("JSON.stringify(answers)"), "[\"" + std::string(kMd5Abc) + "\"]");
    ASSERT_TRUE(ClosePopup());
  }
}

}  // namespace
}  // namespace wd::shell
