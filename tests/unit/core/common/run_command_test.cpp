// RunCommand against a real child program (tests/fixtures/proc_child).
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/common/common.h"
#include "platform/os/process.h"
#include "tests/support/temp_dir.h"

namespace wd::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kChild = std::string(WD_FIXTURE_DIR) + "/proc_child";

std::string Quote(const std::string& path) {
  char* quoted = g_shell_quote(path.c_str());
  std::string text(quoted);
  g_free(quoted);
  return text;
}

std::string Child(const std::string& args) { return Quote(kChild) + " " + args; }

int RunWaiting(const std::string& commandLine, std::string& output, std::string_view folder = {},
               std::chrono::milliseconds limit = kRunCommandTimeLimit) {
  return RunCommand(commandLine, output, 0, true, false, folder, limit);
}

// Waits until `path` exists (or, with `exists` false, is gone).
bool WaitForFile(const fs::path& path, bool exists = true) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (fs::exists(path) != exists && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  return fs::exists(path) == exists;
}

using RunCommandTest = test::TempDirTest;

TEST_F(RunCommandTest, LargeOutputIsReadWhileTheChildRuns) {
  constexpr size_t kSize = 1 << 20;  // far beyond what a pipe holds
  std::string output;
  // Reading only after the end would deadlock: the time limit turns that into a failure.
  ASSERT_EQ(RunWaiting(Child("bytes " + std::to_string(kSize)), output, {}, 20s), 0);
  ASSERT_EQ(output.size(), kSize);
  size_t wrong = 0;
  for (size_t i = 0; i < kSize; ++i)
    if (static_cast<unsigned char>(output[i]) != 1 + i % 251) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

TEST_F(RunCommandTest, StdoutAndStderrShareOnePipeInOrder) {
  std::string output;
  ASSERT_EQ(RunWaiting(Child("mixed"), output), 0);
  EXPECT_EQ(output, "out1err1out2");
}

TEST_F(RunCommandTest, NulBytesAreLeftOut) {
  std::string output = "stale";
  ASSERT_EQ(RunWaiting(Child("nul"), output), 0);
  EXPECT_EQ(output, "abcd");
}

TEST_F(RunCommandTest, AnswersTheExitCode) {
  for (int code : {0, 1, 3, 127, 255}) {
    std::string output = "stale";
    EXPECT_EQ(RunWaiting(Child("exit " + std::to_string(code)), output), code);
    EXPECT_EQ(output, "") << "the output is replaced even when empty";
  }
}

TEST_F(RunCommandTest, CannotStartAnswersMinusOneAndKeepsTheOutput) {
  const std::string notExecutable = (dir_ / "plain.txt").string();
  std::ofstream(notExecutable) << "data";
  // An executable text without "#!": nothing may hand it to /bin/sh.
  const fs::path script = dir_ / "script";
  const fs::path ranByShell = dir_ / "ran-by-shell";
  std::ofstream(script) << "touch " << ranByShell.string() << "\n";
  fs::permissions(script, fs::perms::owner_all);
  for (const std::string& line :
       {Quote((dir_ / "no-such-program").string()), std::string("wd-no-such-program-xyz"),
        Quote(notExecutable), Quote(script.string()), std::string("\"unbalanced quote"),
        std::string("")}) {
    std::string output = "kept";
    EXPECT_EQ(RunWaiting(line, output), -1) << line;
    EXPECT_EQ(output, "kept") << line;
    EXPECT_EQ(RunCommand(line, output, 0, false, false, {}), -1) << line;
    EXPECT_EQ(output, "kept") << line;
  }
  // A working folder that does not exist: the program cannot start there.
  std::string output = "kept";
  EXPECT_EQ(RunWaiting(Child("exit 0"), output, (dir_ / "missing").string()), -1);
  EXPECT_EQ(output, "kept");
  EXPECT_EQ(RunCommand(Child("exit 0"), output, 0, false, false, (dir_ / "missing").string()), -1);
  EXPECT_EQ(output, "kept");
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(ranByShell));
}

TEST_F(RunCommandTest, TimeLimitKillsTheChild) {
  // A sleep length no other test uses, to find the child afterwards; far beyond the limit and
  // the bound below.
  const std::string token = "598713";
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunWaiting(Child("sleep " + token), output, {}, 300ms), -1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 120s) << "it waited for the child";

  for (const os::ProcessInfo& p : os::ListOwnProcesses()) {
    std::ifstream in("/proc/" + std::to_string(p.pid) + "/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(cmdline.find(token), std::string::npos) << "still running: pid " << p.pid;
  }
}

TEST_F(RunCommandTest, WorkingFolder) {
  const std::string canonical = fs::canonical(dir_).string();
  std::string output;
  ASSERT_EQ(RunWaiting(Child("cwd"), output, dir_.string()), 0);
  EXPECT_EQ(output, canonical);

  // No folder given: the program's folder.
  SetExeDir(dir_.string());
  output.clear();
  const int code = RunWaiting(Child("cwd"), output);
  SetExeDir("");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(output, canonical);
}

TEST_F(RunCommandTest, CommandLineIsSplitButNoShellRunsIt) {
  // A program path with a blank, quoted.
  const fs::path spaced = dir_ / "a folder" / "proc child";
  fs::create_directories(spaced.parent_path());
  fs::copy_file(kChild, spaced);
  std::string output;
  EXPECT_EQ(RunWaiting(Quote(spaced.string()) + " exit 7", output), 7);

  // Shell syntax is plain text to the program: one file named "x;touch", no file "y".
  const std::string x = (dir_ / "x").string(), y = (dir_ / "y").string();
  EXPECT_EQ(RunWaiting(Child("touch " + x + ";touch " + y), output), 0);
  EXPECT_TRUE(fs::exists(x + ";touch"));
  EXPECT_FALSE(fs::exists(y));
  EXPECT_EQ(RunWaiting(Child("touch " + Quote(x + "$(id)")), output), 0);
  EXPECT_TRUE(fs::exists(x + "$(id)"));
}

TEST_F(RunCommandTest, WithoutWaitStartsDetached) {
  const fs::path marker = dir_ / "started";
  std::string output = "stale";
  EXPECT_EQ(RunCommand(Child("touch " + Quote(marker.string())), output, 0, false, false, {}),
            kStillActive);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(WaitForFile(marker));
}

// Counts the ticks of a 10 ms timer on the default main context while it lives.
class Ticker {
 public:
  Ticker() { id_ = g_timeout_add(10, &Ticker::Tick, this); }
  ~Ticker() { g_source_remove(id_); }
  int Count() const { return count_; }

 private:
  static gboolean Tick(gpointer self) {
    ++static_cast<Ticker*>(self)->count_;
    return G_SOURCE_CONTINUE;
  }
  guint id_ = 0;
  int count_ = 0;
};

// Runs `body` from inside the default main loop, as a handler would.
template <typename Body>
void InsideMainLoop(Body body) {
  struct Call {
    Body& body;
    GMainLoop* loop;
  };
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Call call{body, loop};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->body();
        g_main_loop_quit(c->loop);
        return G_SOURCE_REMOVE;
      },
      &call);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

// Called from a handler, as an operation would be: no other handler runs inside the call,
// whether or not pumping is asked for, and the output is read whole.
TEST_F(RunCommandTest, NeverRunsTheMainLoopInsideAHandler) {
  Ticker ticker;
  int asked = -1, notAsked = -1;
  InsideMainLoop([&] {
    std::string output;
    int before = ticker.Count();
    EXPECT_EQ(RunCommand(Child("sleep 300"), output, 0, true, true, {}), 0);
    asked = ticker.Count() - before;
    before = ticker.Count();
    EXPECT_EQ(RunCommand(Child("sleep 300"), output, 0, true, false, {}), 0);
    notAsked = ticker.Count() - before;
    EXPECT_EQ(RunCommand(Child("bytes 1048576"), output, 0, true, true, {}), 0);
    EXPECT_EQ(output.size(), 1048576u);
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(notAsked, 0);
}

TEST_F(RunCommandTest, DoesNotPumpAContextOwnedByAnotherThread) {
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  {
    Ticker ticker;
    std::thread worker([] {
      std::string output;
      EXPECT_EQ(RunCommand(Child("sleep 200"), output, 0, true, true, {}), 0);
    });
    worker.join();
    EXPECT_EQ(ticker.Count(), 0);
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_GT(ticker.Count(), 0);  // the owner runs it
  }
  g_main_context_release(context);
}

TEST_F(RunCommandTest, EndsWithTheChildEvenWhenItsOwnChildKeepsThePipe) {
  // The child's own child holds the pipe until the file exists, made only after the call; it
  // removes the file as it ends.
  const fs::path release = dir_ / "release";
  struct ReleaseAtEnd {
    const fs::path& file;
    ~ReleaseAtEnd() {
      std::ofstream{file};
      WaitForFile(file, false);
    }
  } releaseAtEnd{release};
  std::string output;
  EXPECT_EQ(RunWaiting(Child("orphan " + Quote(release.string())), output), 0);
  EXPECT_EQ(output, "early");
}

TEST_F(RunCommandTest, EndedBySignalAnswers128PlusTheSignal) {
  std::string output;
  EXPECT_EQ(RunWaiting(Child("signal 9"), output), 128 + 9);
  EXPECT_EQ(RunWaiting(Child("signal 15"), output), 128 + 15);
}

}  // namespace
}  // namespace wd::core
