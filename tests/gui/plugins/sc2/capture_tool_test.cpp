// The screenshot tool of the program folder (plugins/sc2/Snipaste.exe) driven through the
// client's adapter, with real X input played through XTest.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "core/common/common.h"
#include "core/common/screenshot_tool.h"
#include "input_player.h"
#include "platform/base/glib_ptr.h"
#include "platform/os/messages.h"
#include "platform/os/process.h"
#include "platform/os/window_names.h"
#include "tests/support/child_process.h"
#include "tests/support/file_data.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "x_input.h"

namespace wd::core {
namespace {

using test::FindTool;
using test::InputPlayer;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const fs::path kToolDir = fs::path(WD_APP_DIR) / "plugins/sc2";

// Hard-links the tool into `dir` (a copy where no link can be made).
void InstallTool(const fs::path& dir) {
  fs::create_directories(dir);
  std::error_code ec;
  fs::create_hard_link(kToolDir / "Snipaste.exe", dir / "Snipaste.exe", ec);
  if (ec) fs::copy_file(kToolDir / "Snipaste.exe", dir / "Snipaste.exe");
  fs::copy_file(kToolDir / "config.ini", dir / "config.ini");
}

struct ClipboardResult {
  bool done = false;
  base::GObjectPtr<GdkPixbuf> image;
  std::string text;
};

// The clipboard's image (null when it holds none) and text.
std::shared_ptr<ClipboardResult> ReadClipboard() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  auto image = std::make_shared<ClipboardResult>();
  gtk_clipboard_request_image(
      clipboard,
      [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
        auto* result = static_cast<std::shared_ptr<ClipboardResult>*>(data);
        if (pixbuf != nullptr) (*result)->image.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
        (*result)->done = true;
        delete result;
      },
      new std::shared_ptr<ClipboardResult>(image));
  EXPECT_TRUE(test::RunUntil([&] { return image->done; }));
  auto text = std::make_shared<ClipboardResult>();
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* value, gpointer data) {
        auto* result = static_cast<std::shared_ptr<ClipboardResult>*>(data);
        if (value != nullptr) (*result)->text = value;
        (*result)->done = true;
        delete result;
      },
      new std::shared_ptr<ClipboardResult>(text));
  EXPECT_TRUE(test::RunUntil([&] { return text->done; }));
  image->text = text->text;
  return image;
}

class CaptureToolTest : public test::TempDirTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(fs::is_regular_file(kToolDir / "Snipaste.exe")) << "build the target capture_tool";
    // A runtime folder of our own: the tool's lock and window name meet no other test.
    fs::create_directories(dir_ / "run");
    g_setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), TRUE);
    InstallTool(dir_ / "app/plugins/sc2");
    SetExeDir((dir_ / "app").string());
    program_ = ScreenshotToolPath();
    // Our own text on the clipboard, so that an image there can only come from the tool.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
  }

  void TearDown() override {
    CloseSnipaste();
    KillProcessesByExeName(program_);
    test::RunUntil([&] { return ToolPids().empty(); });
    SetExeDir("");
  }

  std::set<pid_t> ToolPids() const {
    std::set<pid_t> pids;
    for (const auto& p : os::ListOwnProcesses()) {
      if (p.exePath == program_) pids.insert(p.pid);
    }
    return pids;
  }

  // Starts the tool and waits until its start notice has gone.
  void StartTool() {
    StartSnipaste(true);
    ASSERT_TRUE(test::RunUntil([] { return FindTool() != 0; })) << "the tool did not start";
    ASSERT_TRUE(test::RunUntil([] { return !os::IsWindowVisible(FindTool()); }));
  }

  static int RootWidth() { return gdk_window_get_width(gdk_get_default_root_window()); }
  static int RootHeight() { return gdk_window_get_height(gdk_get_default_root_window()); }

  // A capture that misses its input ends the test within the hang limit instead of in minutes;
  // a tool slow to start on a busy machine is waited for as long.
  static ScreenshotToolLimits Limits() {
    ScreenshotToolLimits limits;
    limits.start = limits.trigger = limits.capture = test::kHangLimit;
    return limits;
  }
  // Limits no wait of a test comes near: a call that returns within the hang limit waited for
  // none of them.
  static ScreenshotToolLimits Endless() {
    ScreenshotToolLimits limits;
    limits.start = limits.trigger = limits.capture = limits.close = 1h;
    return limits;
  }

  std::string program_;
};

TEST_F(CaptureToolTest, StartsOnceAndOnlyOnce) {
  StartTool();
  const auto pids = ToolPids();
  ASSERT_EQ(pids.size(), 1u);
  StartSnipaste(true);
  EXPECT_EQ(ToolPids(), pids);

  // Started by hand a second time, the tool ends at once and leaves the first alone.
  test::ChildProcess second({program_});
  EXPECT_EQ(second.Wait(test::kHangLimit), 0);
  EXPECT_EQ(ToolPids(), pids);
  EXPECT_NE(FindTool(), 0);
}

TEST_F(CaptureToolTest, MissingProgramStartsNothing) {
  fs::remove(program_);
  const auto start = Clock::now();
  StartSnipaste(true, Endless());
  StartSnipaste(false, Endless());
  EXPECT_LT(Clock::now() - start, test::kHangLimit);
  test::RunFor(300ms);
  EXPECT_EQ(FindTool(), 0);
}

TEST_F(CaptureToolTest, EnterCapturesTheWholeScreen) {
  // Not running yet: the capture waits for the fresh tool's notice to come and go first.
  InputPlayer player([](test::XInput& x) { x.PressKey("Return"); });
  StartSnipaste(false, Limits());
  ASSERT_TRUE(player.Played());
  EXPECT_FALSE(os::IsWindowVisible(FindTool()));
  const auto clipboard = ReadClipboard();
  ASSERT_TRUE(clipboard->image) << "no image on the clipboard";
  EXPECT_EQ(gdk_pixbuf_get_width(clipboard->image.get()), RootWidth());
  EXPECT_EQ(gdk_pixbuf_get_height(clipboard->image.get()), RootHeight());
}

TEST_F(CaptureToolTest, DraggedRectangleIsWhatWasOnTheScreen) {
  // A red window at a known place.
  GtkWidget* red = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_set_size_request(red, 300, 200);
  gtk_window_move(GTK_WINDOW(red), 100, 100);
  gtk_widget_set_app_paintable(red, TRUE);
  bool painted = false;
  g_signal_connect(red, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer done) -> gboolean {
                     cairo_set_source_rgb(cr, 1, 0, 0);
                     cairo_paint(cr);
                     *static_cast<bool*>(done) = true;
                     return TRUE;
                   }),
                   &painted);
  gtk_widget_show(red);
  ASSERT_TRUE(test::RunUntil([&] { return painted; }));
  gdk_display_sync(gtk_widget_get_display(red));  // the pixels are on the X server
  StartTool();

  {
    InputPlayer player([](test::XInput& x) { x.Drag(150, 150, 250, 230); });
    StartSnipaste(false, Limits());
    ASSERT_TRUE(player.Played());
  }
  gtk_widget_destroy(red);
  const auto clipboard = ReadClipboard();
  ASSERT_TRUE(clipboard->image) << "no image on the clipboard";
  GdkPixbuf* image = clipboard->image.get();
  ASSERT_EQ(gdk_pixbuf_get_width(image), 100);
  ASSERT_EQ(gdk_pixbuf_get_height(image), 80);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  int notRed = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] != 255 || p[1] != 0 || p[2] != 0) ++notRed;
    }
  }
  EXPECT_EQ(notRed, 0);
}

TEST_F(CaptureToolTest, EscapeLeavesNoImage) {
  StartTool();
  {
    InputPlayer player([](test::XInput& x) { x.PressKey("Escape"); });
    StartSnipaste(false, Limits());
    ASSERT_TRUE(player.Played());
  }
  EXPECT_FALSE(os::IsWindowVisible(FindTool()));
  const auto clipboard = ReadClipboard();
  EXPECT_FALSE(clipboard->image);
  EXPECT_EQ(clipboard->text, "before");
  EXPECT_EQ(ToolPids().size(), 1u);  // the tool keeps running
}

TEST_F(CaptureToolTest, CloseEndsTheToolAndNothingElse) {
  StartTool();
  // The same program under another path, with a runtime folder of its own.
  InstallTool(dir_ / "other");
  fs::create_directories(dir_ / "run2");
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "HOME"}) {
    if (const char* value = g_getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run2").string());
  test::ChildOptions options;
  options.env = env;
  test::ChildProcess other({(dir_ / "other/Snipaste.exe").string()}, options);
  ASSERT_TRUE(other.Started()) << other.Error();

  CloseSnipaste();
  EXPECT_TRUE(test::RunUntil([&] { return ToolPids().empty(); }));
  EXPECT_EQ(FindTool(), 0);
  EXPECT_FALSE(other.Wait(0ms).has_value()) << "another program was ended";

  const auto start = Clock::now();
  CloseSnipaste(Endless());
  EXPECT_LT(Clock::now() - start, test::kHangLimit);
  EXPECT_FALSE(other.Wait(200ms).has_value()) << "another program was ended";
}

TEST_F(CaptureToolTest, ToolEndsOnCloseAndTakesItsNameAlong) {
  test::ChildProcess tool({program_});
  ASSERT_TRUE(test::RunUntil([] { return FindTool() != 0; }));
  EXPECT_EQ(os::SendMessage(FindTool(), os::Message{os::WM_CLOSE, 0, 0, {}}), 0);
  EXPECT_EQ(tool.Wait(test::kHangLimit), 0);
  EXPECT_EQ(FindTool(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "run/wendrel/Qt5QWindowIcon#Snipaste.window"));
}

// The tool takes its hot keys (config.ini: snip Ctrl+Alt+A, paste F3) whichever window has
// the keyboard.
class ToolHotKeysTest : public CaptureToolTest {
 protected:
  // Starts the tool by itself, as the client does, with its debug output in a file.
  void StartToolLogging() {
    std::vector<std::string> env;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "HOME", "XDG_RUNTIME_DIR"}) {
      if (const char* value = g_getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.push_back("G_MESSAGES_DEBUG=wendrel");
    test::ChildOptions options;
    options.env = env;
    options.outputFile = (dir_ / "tool.log").string();
    tool_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{program_}, options);
    ASSERT_TRUE(tool_->Started()) << tool_->Error();
    ASSERT_TRUE(test::RunUntil([] { return FindTool() != 0; })) << "the tool did not start";
    ASSERT_TRUE(test::RunUntil([] { return !os::IsWindowVisible(FindTool()); }));
  }
  std::string Log() const { return test::ReadAll(dir_ / "tool.log"); }

  std::unique_ptr<test::ChildProcess> tool_;
};

TEST_F(ToolHotKeysTest, SnipKeyCapturesAndPasteKeyPinsTheCapture) {
  StartToolLogging();
  test::XInput input;
  ASSERT_TRUE(input.IsOpen());
  input.PressChord({"Control_L", "Alt_L", "a"});
  ASSERT_TRUE(test::RunUntil([] { return os::IsWindowVisible(FindTool()); }))
      << "the snip key began no capture\n"
      << Log();
  input.PressKey("Return");
  ASSERT_TRUE(test::RunUntil([] { return !os::IsWindowVisible(FindTool()); }));
  const auto clipboard = ReadClipboard();
  ASSERT_TRUE(clipboard->image) << "no image on the clipboard";

  input.PressKey("F3");
  ASSERT_TRUE(test::RunUntil([&] { return input.ViewableWindowNamed("Snipaste pinned"); }))
      << "the paste key pinned nothing";
  input.PressKey("Escape");
  EXPECT_TRUE(test::RunUntil([&] { return !input.ViewableWindowNamed("Snipaste pinned"); }))
      << "Escape left the pinned picture";
  EXPECT_FALSE(tool_->Wait(0ms).has_value()) << "the tool ended";
}

TEST_F(ToolHotKeysTest, KeyHeldByAnotherProgramIsSkipped) {
  test::XInput other;
  ASSERT_TRUE(other.GrabCtrlAltKey("a"));
  StartToolLogging();
  EXPECT_TRUE(test::RunUntil([&] {
    return Log().find("201326657, 65 is held by another program") != std::string::npos;
  })) << Log();
  // The other key is still the tool's: with nothing captured yet it pins nothing, and the
  // tool runs on.
  test::XInput input;
  input.PressKey("F3");
  EXPECT_TRUE(test::RunUntil([&] {
    return Log().find("nothing captured yet") != std::string::npos;
  })) << Log();
  EXPECT_FALSE(tool_->Wait(0ms).has_value()) << "the tool ended";
}

}  // namespace
}  // namespace wd::core
