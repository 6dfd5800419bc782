// The screenshot tool adapter against a window of the test that plays the tool's window:
// what StartSnipaste waits for, its bounds, and what CloseSnipaste ends. The tool's program
// file is a copy of the proc_child fixture, which ends at once when run with "snip".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/common/common.h"
#include "core/common/screenshot_tool.h"
#include "platform/os/messages.h"
#include "platform/os/process.h"
#include "platform/os/window_names.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace wd::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kProcChild = std::string(WD_FIXTURE_DIR) + "/proc_child";

// The tool's window: answers the visibility query from a script (the last answer repeats)
// and records WM_CLOSE.
class FakeToolWindow {
 public:
  explicit FakeToolWindow(std::vector<int64_t> script)
      : script_(std::move(script)),
        endpoint_(os::MessageEndpoint::Create([this](const os::Message& m) { return Handle(m); })),
        name_(kScreenshotToolWindowClass, kScreenshotToolWindowTitle, endpoint_->GetHandle()) {}

  size_t Queries() const { return queries_; }
  bool Closed() const { return closed_; }

 private:
  int64_t Handle(const os::Message& m) {
    if (m.msg == os::WM_CLOSE) closed_ = true;
    if (m.msg != os::WM_WD_ISVISIBLE) return 0;
    const size_t i = std::min(queries_++, script_.size() - 1);
    return script_[i];
  }

  std::vector<int64_t> script_;
  size_t queries_ = 0;
  bool closed_ = false;
  std::unique_ptr<os::MessageEndpoint> endpoint_;
  os::WindowName name_;
};

class ScreenshotToolAdapterTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "run");
    g_setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), TRUE);
    fs::create_directories(dir_ / "app/plugins/sc2");
    SetExeDir((dir_ / "app").string());
    program_ = ScreenshotToolPath();
    limits_.start = 300ms;
    limits_.trigger = 300ms;
    limits_.capture = 300ms;
  }
  void TearDown() override { SetExeDir(""); }

  void InstallProgram() { fs::copy_file(kProcChild, program_); }

  // The processes of our user that run `exe`.
  static size_t Running(const std::string& exe) {
    const auto all = os::ListOwnProcesses();
    return std::count_if(all.begin(), all.end(),
                         [&](const os::ProcessInfo& p) { return p.exePath == exe; });
  }

  // True once a process of our user runs `exe` (within the hang bound).
  static bool WaitRunning(const std::string& exe) {
    const auto deadline = Clock::now() + kHangBound;
    while (Running(exe) == 0 && Clock::now() < deadline) g_usleep(5000);
    return Running(exe) != 0;
  }

  // Limits no test waits out.
  static ScreenshotToolLimits Unending() {
    ScreenshotToolLimits limits;
    limits.start = limits.trigger = limits.capture = limits.close = std::chrono::minutes(10);
    return limits;
  }

  // Bounds a wait only a hang (or a wait the call must not make) would reach.
  static constexpr std::chrono::seconds kHangBound{60};

  std::string program_;
  ScreenshotToolLimits limits_;
};

TEST_F(ScreenshotToolAdapterTest, MissingProgramMeansNoAction) {
  FakeToolWindow window({1, 0});
  // Any wait would take far longer than the bound.
  const ScreenshotToolLimits limits = Unending();
  const auto start = Clock::now();
  EXPECT_EQ(StartSnipaste(false, limits), "");
  EXPECT_EQ(StartSnipaste(true, limits), "");
  EXPECT_EQ(CloseSnipaste(limits), "");
  EXPECT_LT(Clock::now() - start, kHangBound);
  EXPECT_EQ(window.Queries(), 0u);
  EXPECT_FALSE(window.Closed());
}

TEST_F(ScreenshotToolAdapterTest, OnlyStartLeavesARunningToolAlone) {
  InstallProgram();
  FakeToolWindow window({1});
  EXPECT_EQ(StartSnipaste(true, limits_), "");
  EXPECT_EQ(window.Queries(), 0u);
  EXPECT_EQ(Running(program_), 0u);
}

TEST_F(ScreenshotToolAdapterTest, CaptureWaitsOutAShownWindowThenForItsShowAndHide) {
  InstallProgram();
  // Shown at first (the tool's start notice), hidden, shown by the capture, hidden at its end.
  // The window's answers lead through every stage; no limit is reached.
  FakeToolWindow window({1, 1, 0, 1, 1, 1, 0});
  EXPECT_EQ(StartSnipaste(false, Unending()), "");
  EXPECT_EQ(window.Queries(), 7u);
}

TEST_F(ScreenshotToolAdapterTest, WaitsAreBounded) {
  InstallProgram();
  struct Case {
    const char* what;
    std::vector<int64_t> script;
  };
  const Case cases[] = {
      {"the capture never shows", {0}},
      {"the capture never ends", {0, 1}},
      {"the window never hides", {1}},
  };
  for (const auto& c : cases) {
    FakeToolWindow window(c.script);
    const auto start = Clock::now();
    EXPECT_EQ(StartSnipaste(false, limits_), "");
    const auto spent = Clock::now() - start;
    EXPECT_GE(spent, 300ms) << c.what;
    EXPECT_LT(spent, kHangBound) << c.what;
  }
}

TEST_F(ScreenshotToolAdapterTest, FreshToolThatNeverShowsItsWindowEndsTheWaitAtTheBound) {
  InstallProgram();  // runs and ends at once: no window ever appears
  auto start = Clock::now();
  EXPECT_EQ(StartSnipaste(true, Unending()), "");
  EXPECT_LT(Clock::now() - start, kHangBound) << "only starting waited";
  start = Clock::now();
  EXPECT_EQ(StartSnipaste(false, limits_), "");
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_LT(Clock::now() - start, kHangBound);
}

TEST_F(ScreenshotToolAdapterTest, CloseAsksTheWindowThenEndsOnlyThatProgram) {
  InstallProgram();
  const std::string other =
      (dir_ / "app/plugins/Snipaste.exe").string();  // same file name, other path
  fs::copy_file(kProcChild, other);
  // Sleepers that outlive any run of the test; the objects end them.
  test::ChildProcess tool({program_, "sleep", "600000"});
  test::ChildProcess bystander({other, "sleep", "600000"});
  ASSERT_TRUE(tool.Started() && bystander.Started());
  // /proc names the program once the child has run it.
  ASSERT_TRUE(WaitRunning(program_));
  ASSERT_TRUE(WaitRunning(other));

  {
    FakeToolWindow window({0});
    EXPECT_EQ(CloseSnipaste(limits_), "");
    EXPECT_TRUE(window.Closed());
  }
  EXPECT_TRUE(tool.Wait(kHangBound).has_value());
  EXPECT_FALSE(bystander.Wait(200ms).has_value());

  // No window: nothing is sent and nothing is ended.
  test::ChildProcess again({program_, "sleep", "600000"});
  ASSERT_TRUE(WaitRunning(program_));
  EXPECT_EQ(CloseSnipaste(limits_), "");
  EXPECT_FALSE(again.Wait(200ms).has_value());
  EXPECT_FALSE(bystander.Wait(0ms).has_value());
}

}  // namespace
}  // namespace wd::core
