// The operations with dialogs, the X clipboard, the drop list and the screenshot tool: the
// clipboard read and written by another X client (a second process), dialogs answered by the
// test, and the stand-in screenshot tool driven with real X input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bridge/browser/dialogs.h"
#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "core/common/common.h"
#include "core/common/screenshot_tool.h"
#include "platform/base/glib_ptr.h"
#include "platform/os/process.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "tests/gui/plugins/sc2/input_player.h"
#include "tests/support/bridge_file_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/clipboard_peer.h"
#include "tests/support/main_loop.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/scoped_env.h"

namespace wd::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PeerOwns;
using test::PeerReads;

// Runs the browser-side dialog operations on a real display. Each operation gets a JSON request
// and a Reply whose target stores the answer, and the GTK main loop is pumped until that answer
// arrives. Clipboard cases check both directions against a second X client driven through PeerOwns
// and PeerReads. File-picker cases answer dialogs from a queue in ListDialogs. Capture cases copy
// the built screenshot tool from kToolDir into the test's application folder and drive it with
// recorded X input, while DropLink records how the main window is hidden and shown.
const fs::path kToolDir = fs::path(WD_APP_DIR) / "plugins/sc2";

// The main window as these operations see it, linked while it lives: a drop list, and its
// hiding and showing.
class DropLink final : public DropList, public CaptureWindow {
 public:
  // Returns the vector itself, not a copy, so afterDropFiles reads what a test assigned to dropped
  // and can empty it in place.
  std::vector<std::string>& DropFileList() override { return dropped; }
  // Hide and show only append to steps, so a test can compare the exact sequence, such as {"hide",
  // "show"}.
  void HideMainWindow() override { steps.push_back("hide"); }
  void ShowMainWindow() override { steps.push_back("show"); }

  std::vector<std::string> dropped;
  std::vector<std::string> steps;

 private:
  // Declared after dropped and steps, so it is built once they exist and destroyed before them. It
  // hands this object to RolesLink as both the capture and the drops role for as long as DropLink
  // lives.
  const RolesLink link_{{.capture = this, .drops = this}};
};

// File dialogs answered with lists of paths (none: cancelled), in order.
class ListDialogs final : public ui::FileDialogPresenter {
 public:
  // Records every request, then calls done before returning, so the operation gets its answer
  // within the same call. Answers are taken front first; once the queue runs out, a
  // default-constructed answer is passed.
  void Show(const ui::FileDialogRequest& request, ui::FileDialogDone done) override {
    requests.push_back(request);
    ui::FileDialogAnswer answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    done(answer);
  }
  std::deque<ui::FileDialogAnswer> answers;
  std::vector<ui::FileDialogRequest> requests;
};

class DialogOperationsTest : public test::BridgeFileTest {
 protected:
  // gtk_init_check returns false when no display can be opened, and the assertion then records "no
  // display" as the cause.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  // Points XDG_RUNTIME_DIR at a private run folder and the executable directory at dir_/app.
  // CaptureImageTest copies the screenshot tool beneath that folder.
  void SetUp() override {
    BridgeFileTest::SetUp();
    fs::create_directories(dir_ / "run");
    runtimeDir_.emplace("XDG_RUNTIME_DIR", (dir_ / "run").string());
    fs::create_directories(dir_ / "app");
    core::SetExeDir((dir_ / "app").string());
  }
  void TearDown() override { core::SetExeDir(""); }

  using BridgeFileTest::Run;
  // An operation that waits: its answer once this thread's main loop has brought it.
  static Json Run(void (*operation)(const std::string&, const Reply&), const Json& request,
                  std::chrono::milliseconds limit = test::kHangLimit) {
    // Target keeps only a shared pointer to the slot, so a Send that arrives after Run has stopped
    // waiting still writes to live memory, not to this stack frame.
    class Target final : public Reply::Target {
     public:
      explicit Target(std::shared_ptr<std::optional<std::string>> answer) : answer_(answer) {}
      void Send(std::string answer) override { *answer_ = std::move(answer); }

     private:
      std::shared_ptr<std::optional<std::string>> answer_;
    };
    auto answer = std::make_shared<std::optional<std::string>>();
    operation(AnswerText(request), Reply(std::make_unique<Target>(answer)));
    // The operations answer from callbacks on this thread's main loop, so the loop must be
    // iterated here; RunUntil stops at the answer or at limit.
    test::RunUntil([&] { return answer->has_value(); }, limit);
    // On timeout a null Json comes back, so the tests' checks on answer["errcode"] fail on a null
    // value instead of the parse throwing on empty text.
    return answer->has_value() ? Json::parse(**answer) : Json();
  }

  DropLink link_;
  // Optional so it can be emplaced in SetUp, after dir_ exists.
  std::optional<test::ScopedEnv> runtimeDir_;
};

// fileType 0 stores text; the other client reads it back unchanged as UTF8_STRING, non-ASCII part
// included, and getClipboardValue reports it as kind 1.
TEST_F(DialogOperationsTest, TextGoesBothWaysThroughTheClipboard) {
  Json answer = Run(&dialogs::setClipboardValue, {{"fileType", 0}, {"text", "你好, clipboard"}});
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(PeerReads("UTF8_STRING"), "你好, clipboard");
  answer = Run(&dialogs::getClipboardValue, {{"isReturnBase64", false}});
  EXPECT_EQ(answer["kind"], 1);
  EXPECT_EQ(answer["data"], "你好, clipboard");

  // fileType may also come as the string "0", and with no text key an empty text is stored.
  Run(&dialogs::setClipboardValue, {{"fileType", "0"}});
  EXPECT_EQ(PeerReads("UTF8_STRING"), "") << "no text: an empty text";

  // The other client keeps the selection owned while owner lives, so this read shows that text set
  // by another process also arrives as kind 1.
  const auto owner = PeerOwns({"own", "text", "from the other client"});
  answer = Run(&dialogs::getClipboardValue, Json::object());
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["kind"], 1);
  EXPECT_EQ(answer["data"], "from the other client");
}

TEST_F(DialogOperationsTest, FileListsGoBothWaysThroughTheClipboard) {
  const std::string a = Write("a b.txt", "first file");
  const std::string b = Write("二.txt", "second");
  Json answer = Run(&dialogs::setClipboardValue, {{"fileType", 1}, {"filename", a}});
  EXPECT_EQ(answer["errcode"], 0);
  const base::GCharPtr uri(g_filename_to_uri(a.c_str(), nullptr, nullptr));
  // The two targets are framed differently: text/uri-list ends the URI with CRLF, while the
  // x-special copied-files target puts the word copy on its own line first and has no trailing
  // line end.
  EXPECT_EQ(PeerReads("text/uri-list"), std::string(uri.get()) + "\r\n");
  EXPECT_EQ(PeerReads("x-special/gnome-copied-files"), "copy\n" + std::string(uri.get()));
  // With isReturnBase64 true, each kind 3 entry carries the file's contents, equal to
  // core::FileBase64 of the same path.
  answer = Run(&dialogs::getClipboardValue, {{"isReturnBase64", true}});
  EXPECT_EQ(answer["kind"], 3);
  ASSERT_EQ(answer["data"].size(), 1u);
  EXPECT_EQ(answer["data"][0]["filepath"], a);
  EXPECT_EQ(answer["data"][0]["base64"], core::FileBase64(a));

  // A file that is not there leaves the clipboard as it was.
  answer = Run(&dialogs::setClipboardValue, {{"fileType", 1}, {"filename", a + ".gone"}});
  // errcode 3 marks the missing local file, and the uri-list still naming a shows the earlier
  // content was not replaced.
  EXPECT_EQ(answer["errcode"], 3);
  EXPECT_EQ(answer["errmsg"], "本地文件不存在,请下载重试");
  EXPECT_EQ(PeerReads("text/uri-list"), std::string(uri.get()) + "\r\n");

  // With isReturnBase64 false, base64 is empty but filesize is still read: 6, for the six bytes of
  // "second".
  const auto owner = PeerOwns({"own", "files", "cut", a, b});
  answer = Run(&dialogs::getClipboardValue, {{"isReturnBase64", false}});
  EXPECT_EQ(answer["kind"], 3);
  ASSERT_EQ(answer["data"].size(), 2u);
  EXPECT_EQ(answer["data"][0]["filename"], "a b.txt");
  EXPECT_EQ(answer["data"][1]["filename"], "二.txt");
  EXPECT_EQ(answer["data"][1]["base64"], "");
  EXPECT_EQ(answer["data"][1]["filesize"], 6);
}

TEST_F(DialogOperationsTest, PicturesAndTheOrderOfKinds) {
  const std::string png = Write("p.png", test::PngBytes(40, 30, 0x20c040ff));
  {
    // A PNG from the peer is answered as kind 2, re-encoded as JPEG with a fixed name and no path.
    // FF D8 is the JPEG start-of-image marker, and decoding gives back the 40 by 30 size.
    const auto owner = PeerOwns({"own", "picture", png});
    const Json answer = Run(&dialogs::getClipboardValue, Json::object());
    EXPECT_EQ(answer["kind"], 2);
    const Json& data = answer["data"];
    EXPECT_EQ(data["mimetype"], "image/jpg");
    EXPECT_EQ(data["filename"], "cache.jpg");
    EXPECT_EQ(data["filepath"], "");
    const std::string jpeg = test::DecodeBase64(data["base64"]);
    EXPECT_EQ(data["filesize"], jpeg.size());
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    const core::PixbufPtr picture = test::LoadPicture(jpeg);
    ASSERT_TRUE(picture);
    EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 40);
    EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 30);
  }
  {
    // A picture wins over text, and a file list over a picture.
    const auto owner = PeerOwns({"own", "picture-text", png, "a caption"});
    // Confirms that the peer offers text too, so kind 2 below shows the picture was preferred over
    // it.
    ASSERT_EQ(PeerReads("UTF8_STRING"), "a caption");
    const Json answer = Run(&dialogs::getClipboardValue, Json::object());
    EXPECT_EQ(answer["kind"], 2);
    EXPECT_EQ(answer["data"]["mimetype"], "image/jpg");
  }
  {
    // The peer offers the PNG both as a file list and as a picture; kind 3 with its path shows the
    // list is preferred.
    const auto owner = PeerOwns({"own", "files-picture", png, png});
    const Json answer = Run(&dialogs::getClipboardValue, Json::object());
    EXPECT_EQ(answer["kind"], 3);
    EXPECT_EQ(answer["data"][0]["filepath"], png);
  }
  // A picture that we put there, read by another client.
  const core::PixbufPtr ours = test::LoadPicture(test::PngBytes(12, 7));
  // The other direction: a picture set here is offered to other clients as image/png and decodes
  // with its 12 pixel width.
  ui::SetClipboardPicture(ours.get());
  const auto read = PeerReads("image/png");
  ASSERT_TRUE(read);
  const core::PixbufPtr back = test::LoadPicture(*read);
  ASSERT_TRUE(back);
  EXPECT_EQ(gdk_pixbuf_get_width(back.get()), 12);

  // Cleared: nothing to read, for us or another client.
  EXPECT_EQ(Run(&dialogs::clearClipboardValue, Json::object())["errcode"], 0);
  // After clearClipboardValue the peer finds no image/png, and the local read answers errcode 1
  // with the no-data message.
  EXPECT_EQ(PeerReads("image/png"), std::nullopt);
  const Json empty = Run(&dialogs::getClipboardValue, Json::object());
  EXPECT_EQ(empty["errcode"], 1);
  EXPECT_EQ(empty["errmsg"], "没有数据");
}

TEST_F(DialogOperationsTest, OnlyLocalFilesMakeAFileList) {
  const std::string a = Write("a.txt", "first");
  const std::string b = Write("b.txt", "second");
  fs::create_directories(dir_ / "folder");
  const auto uri = [](const std::string& path) {
    const base::GCharPtr text(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return std::string(text.get());
  };
  {
    // A link copied in a browser: web addresses and their text. The text wins.
    const auto owner = PeerOwns(
        {"own", "uris-text", "a link", "https://example.com/page", "http://example.com/other"});
    // The peer offers only web URIs plus a caption; since none is a local file, the caption is
    // answered as kind 1.
    const Json answer = Run(&dialogs::getClipboardValue, Json::object());
    EXPECT_EQ(answer["errcode"], 0) << answer.dump();
    EXPECT_EQ(answer["kind"], 1);
    EXPECT_EQ(answer["data"], "a link");
  }
  {
    // Another host's file is no local file; a folder is left out; the files stay.
    const auto owner = PeerOwns({"own", "uris-text", "names", "file://otherhost/etc/passwd", uri(a),
                                 uri((dir_ / "folder").string()), uri(b)});
    // Of four URIs, one names another host and one a folder. Both are dropped, and the two local
    // files keep their order, a before b.
    const Json answer = Run(&dialogs::getClipboardValue, Json::object());
    EXPECT_EQ(answer["errcode"], 0) << answer.dump().substr(0, 300);
    EXPECT_EQ(answer["kind"], 3);
    ASSERT_EQ(answer["data"].size(), 2u) << answer.dump().substr(0, 300);
    EXPECT_EQ(answer["data"][0]["filepath"], a);
    EXPECT_EQ(answer["data"][1]["filepath"], b);
  }
}

TEST_F(DialogOperationsTest, ContentOverItsBoundsIsRefused) {
  // Each case must be refused with a message containing the listed words: a PNG from
  // DeclaredOnlyPngBytes(60000, 60000), a real 9000 by 8000 PNG, text one byte over
  // kMaxClipboardBytes, and one file more than kMaxClipboardFiles.
  const std::string bomb = Write("bomb.png", test::DeclaredOnlyPngBytes(60000, 60000));
  const std::string file = Write("f.txt", "x");
  const std::string large = Write("large.png", test::PngBytes(9000, 8000));
  const struct {
    std::vector<std::string> owns;
    const char* message;
  } cases[] = {
      {{"own", "picture-text", bomb, "a caption"}, "too large"},
      {{"own", "picture-text", large, "a caption"}, "too large"},
      {{"own", "big-text", std::to_string(ui::kMaxClipboardBytes + 1)}, "64 MiB"},
      {{"own", "repeated-file", std::to_string(ui::kMaxClipboardFiles + 1), file}, "1000 files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owns[1]);
    const auto owner = PeerOwns(c.owns);
    // A 60 second limit, since producing and reading this content can outlast the default hang
    // limit.
    const Json answer = Run(&dialogs::getClipboardValue, Json::object(), 60s);
    EXPECT_EQ(answer["errcode"], 1) << answer.dump().substr(0, 300);
    EXPECT_NE(answer.value("errmsg", "").find(c.message), std::string::npos) << answer.dump();
  }
  // At the bound of files the list is read.
  const auto owner =
      PeerOwns({"own", "repeated-file", std::to_string(ui::kMaxClipboardFiles), file});
  // With exactly kMaxClipboardFiles entries, all naming the same file, the read succeeds and every
  // duplicate is returned.
  const Json answer = Run(&dialogs::getClipboardValue, Json::object(), 60s);
  EXPECT_EQ(answer["kind"], 3);
  EXPECT_EQ(answer["data"].size(), ui::kMaxClipboardFiles);
}

TEST_F(DialogOperationsTest, AnOwnerThatNeverAnswersReadsAsNoData) {
  // The peer takes the selection but never answers, so the read can end only through
  // kClipboardReadLimit. It then gives the no-data answer, well before the test's own limit would
  // add to the wait.
  const auto owner = PeerOwns({"own-silent"});
  const auto start = std::chrono::steady_clock::now();
  const Json answer = Run(&dialogs::getClipboardValue, Json::object());
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "没有数据");
  // It gave up after its own limit, not at the test's.
  EXPECT_LT(std::chrono::steady_clock::now() - start, ui::kClipboardReadLimit + test::kHangLimit);
}

TEST_F(DialogOperationsTest, SelectFilesAndImagesAskAndDescribeTheChoice) {
  // ListDialogs is installed for this scope only. The queue answers the three selectFiles calls in
  // turn: three paths, a cancel, then only a missing path.
  ListDialogs dialogs;
  ui::ScopedFileDialogPresenter scope(dialogs);
  const std::string a = Write("a.txt", "aaa");
  const std::string b = Write("b.png", test::PngBytes(2, 2));
  const std::string gone = (dir_ / "gone.txt").string();

  dialogs.answers = {std::vector<std::string>{a, gone, b}, std::nullopt,
                     std::vector<std::string>{gone}};
  Json answer =
      Run(&dialogs::selectFiles, {{"filePath", dir_.string()}, {"ismulit", 2}, {"filter", ""}});
  // ismulit 2 asks for several files; the missing path is skipped, and a and b keep their order.
  EXPECT_EQ(answer["errcode"], 0);
  ASSERT_EQ(answer["files"].size(), 2u) << "the missing one is skipped";
  EXPECT_EQ(answer["files"][0]["filepath"], a);
  EXPECT_EQ(answer["files"][0]["base64"], core::FileBase64(a));
  EXPECT_EQ(answer["files"][1]["filepath"], b);
  answer = Run(&dialogs::selectFiles, {{"ismulit", 1}, {"filter", "文本(*.txt)|*.txt"}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "用户已经取消！");
  // When every chosen file is missing, the answer is still errcode 0, just without a files key.
  answer = Run(&dialogs::selectFiles, Json::object());
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_FALSE(answer.contains("files"));
  ASSERT_EQ(dialogs.requests.size(), 3u);
  EXPECT_EQ(dialogs.requests[0].mode, ui::FileDialogMode::kOpenFiles);
  // An empty filter is replaced by the default all-files filter, and filePath becomes the dialog's
  // initial folder; ismulit 1 opens a single-file dialog.
  EXPECT_EQ(dialogs.requests[0].filter, "所有文件(*.*)|*.*");
  EXPECT_EQ(dialogs.requests[0].initialFolder, dir_.string());
  EXPECT_EQ(dialogs.requests[1].mode, ui::FileDialogMode::kOpenFile);
  EXPECT_EQ(dialogs.requests[1].filter, "文本(*.txt)|*.txt");

  dialogs.requests.clear();
  dialogs.answers = {std::vector<std::string>{b}, std::nullopt};
  // selectImages lists images without contents: base64 stays empty while the MIME type is filled
  // in.
  answer = Run(&dialogs::selectImages, {{"ismulit", 2}});
  EXPECT_EQ(answer["errcode"], 0);
  ASSERT_EQ(answer["files"].size(), 1u);
  EXPECT_EQ(answer["files"][0]["base64"], "");
  EXPECT_EQ(answer["files"][0]["mimetype"], "image/png");
  // Unlike selectFiles, a cancelled image choice answers errcode 0, without files.
  answer = Run(&dialogs::selectImages, Json::object());
  EXPECT_EQ(answer["errcode"], 0) << "cancelled";
  EXPECT_FALSE(answer.contains("files"));
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].filter,
            "图片文件(*.ico;*.bmp;*.jpg;*.jpeg;*.png;*.gif)|*.ico;*.bmp;*.jpg;*.jpeg;*.png;*.gif");
  EXPECT_EQ(dialogs.requests[0].initialFolder, "");
  EXPECT_EQ(dialogs.requests[0].mode, ui::FileDialogMode::kOpenFiles);
}

TEST_F(DialogOperationsTest, AfterDropFilesDescribesTheDropListAndEmptiesIt) {
  const std::string a = Write("a.txt", "aaa");
  const std::string b = Write("b.bin", "bbbb");
  fs::create_directories(dir_ / "folder");
  // An empty drop list is no error: errcode 0 and an empty files array.
  Json answer = Run(&dialogs::afterDropFiles, Json::object());
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["files"], Json::array());

  // A folder in the middle stops the walk. The answer is errcode 1 with only the file before it,
  // and the drop list is left untouched.
  link_.dropped = {a, (dir_ / "folder").string(), b};
  answer = Run(&dialogs::afterDropFiles, Json::object());
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "不支持文件夹");
  ASSERT_EQ(answer["files"].size(), 1u) << "what came before the folder stays";
  EXPECT_EQ(link_.dropped.size(), 3u) << "the list is kept";

  // With files only, both are described without contents, and only then is the drop list emptied.
  link_.dropped = {a, b};
  answer = Run(&dialogs::afterDropFiles, Json::object());
  EXPECT_EQ(answer["errcode"], 0);
  ASSERT_EQ(answer["files"].size(), 2u);
  EXPECT_EQ(answer["files"][1]["filepath"], b);
  EXPECT_EQ(answer["files"][1]["base64"], "");
  EXPECT_TRUE(link_.dropped.empty());
}

class CaptureImageTest : public DialogOperationsTest {
 protected:
  // Requires the tool built under WD_APP_DIR. It and its config are copied under
  // dir_/app/plugins/sc2, inside the executable directory set by the base SetUp, and the title set
  // here begins the answered file name.
  void SetUp() override {
    DialogOperationsTest::SetUp();
    ASSERT_TRUE(fs::is_regular_file(kToolDir / "Snipaste.exe")) << "build the target capture_tool";
    const fs::path tool = dir_ / "app/plugins/sc2";
    fs::create_directories(tool);
    fs::copy_file(kToolDir / "Snipaste.exe", tool / "Snipaste.exe");
    fs::copy_file(kToolDir / "config.ini", tool / "config.ini");
    ui::Application::Instance().SetTitle("Wendrel");
  }
  void TearDown() override {
    // Stops the tool while the executable directory still points here, so ScreenshotToolPath names
    // the copied tool; the base TearDown resets the directory afterwards.
    core::CloseSnipaste();
    core::KillProcessesByExeName(core::ScreenshotToolPath());
    DialogOperationsTest::TearDown();
  }
};

TEST_F(CaptureImageTest, ADraggedRectangleIsAnsweredAsJpeg) {
  Json answer;
  {
    // A fresh tool shows its start notice first, then the capture.
    test::InputPlayer player([](test::XInput& x) { x.Drag(20, 30, 120, 90); });
    // hidemainform 2 hides the main window during the capture and shows it afterwards. The limit
    // is doubled because a fresh tool shows its start notice before the capture.
    answer = Run(&dialogs::captureImage, {{"hidemainform", 2}}, 2 * test::kHangLimit);
    ASSERT_TRUE(player.Played());
  }
  ASSERT_EQ(answer["errcode"], 0) << answer.dump().substr(0, 300);
  EXPECT_EQ(answer["mimetype"], "image/jpeg");
  const std::string jpeg = test::DecodeBase64(answer["base64"]);
  EXPECT_EQ(answer["filesize"], jpeg.size());
  const core::PixbufPtr picture = test::LoadPicture(jpeg);
  ASSERT_TRUE(picture);
  // The drag from (20, 30) to (120, 90) spans 120 − 20 = 100 by 90 − 30 = 60 pixels.
  EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 100);
  EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 60);
  // The name is the title from SetUp, the fixed text in the pattern, 17 digits, then .jpg.
  EXPECT_TRUE(std::regex_match(answer["filename"].get<std::string>(),
                               std::regex("Wendrel截图[0-9]{17}\\.jpg")))
      << answer["filename"];
  EXPECT_EQ(link_.steps, (std::vector<std::string>{"hide", "show"}));
}

TEST_F(CaptureImageTest, ACancelledCaptureIsNotTakenForThePictureBefore) {
  // A picture on the clipboard before the capture does not pass for one.
  const core::PixbufPtr before = test::LoadPicture(test::PngBytes(8, 8));
  ui::SetClipboardPicture(before.get());
  Json answer;
  {
    // Escape cancels the capture, and the earlier clipboard picture must not be answered in its
    // place. hidemainform 1 leaves the window alone, so steps stays empty.
    test::InputPlayer player([](test::XInput& x) { x.PressKey("Escape"); });
    answer = Run(&dialogs::captureImage, {{"hidemainform", 1}}, 2 * test::kHangLimit);
    ASSERT_TRUE(player.Played());
  }
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "没有捕获图像");
  EXPECT_TRUE(link_.steps.empty()) << "the window stays";

  // Without the tool the older one is tried, which is not there: at once, no picture.
  core::CloseSnipaste();
  core::KillProcessesByExeName(core::ScreenshotToolPath());
  fs::remove(core::ScreenshotToolPath());
  const auto start = std::chrono::steady_clock::now();
  answer = Run(&dialogs::captureImage, Json::object());
  EXPECT_EQ(answer["errmsg"], "没有捕获图像");
  EXPECT_LT(std::chrono::steady_clock::now() - start, core::ScreenshotToolLimits{}.start)
      << "it waited for a tool to start";
}

// The document that asked goes while the capture runs: the main window shows again at once,
// not only once the capture has ended, and only once.
TEST_F(CaptureImageTest, TheMainWindowShowsAgainWhenTheAskingDocumentGoes) {
  // This Target also reports DocumentEnd, the cancellable whose cancel tells the operation the
  // asking document is gone.
  class Target final : public Reply::Target {
   public:
    Target(std::shared_ptr<std::optional<std::string>> answer, GCancellable* document)
        : answer_(std::move(answer)), document_(document) {}
    void Send(std::string answer) override { *answer_ = std::move(answer); }
    GCancellable* DocumentEnd() const override { return document_; }

   private:
    std::shared_ptr<std::optional<std::string>> answer_;
    GCancellable* document_;
  };
  const base::GObjectPtr<GCancellable> document(g_cancellable_new());
  auto answer = std::make_shared<std::optional<std::string>>();
  test::InputPlayer player([](test::XInput& x) { x.PressKey("Escape"); });
  dialogs::captureImage(AnswerText(Json{{"hidemainform", 2}}),
                        Reply(std::make_unique<Target>(answer, document.get())));
  // Waits until the capture has hidden the window, so the cancel below happens while the capture
  // runs.
  ASSERT_TRUE(test::RunUntil([&] { return !link_.steps.empty(); }, 30s));
  ASSERT_EQ(link_.steps, std::vector<std::string>{"hide"});
  // g_cancellable_cancel emits its signal synchronously, so show is already recorded on the next
  // line without running the loop.
  g_cancellable_cancel(document.get());
  EXPECT_EQ(link_.steps, (std::vector<std::string>{"hide", "show"}));
  // The capture still answers after Escape, and steps shows that show was not repeated then.
  EXPECT_TRUE(test::RunUntil([&] { return answer->has_value(); }, 60s));
  EXPECT_TRUE(player.Played());
  EXPECT_EQ(link_.steps, (std::vector<std::string>{"hide", "show"}));
}

}  // namespace
}  // namespace wd::bridge
