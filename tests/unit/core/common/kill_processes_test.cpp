// KillProcessesByExeName against real processes started from copies of one program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/common/common.h"
#include "platform/os/process.h"
#include "tests/support/temp_dir.h"

namespace wd::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KillProcessesTest : public test::TempDirTest {
 protected:
  // The fixture program copied to <temp>/<folder>/proc_child: same file name everywhere.
  std::string CopyChild(const std::string& folder) {
    const fs::path target = dir_ / folder / "proc_child";
    fs::create_directories(target.parent_path());
    fs::copy_file(std::string(WD_FIXTURE_DIR) + "/proc_child", target);
    return target.string();
  }

  // A copy that sleeps far longer than any test runs; the object kills it at the end.
  static std::unique_ptr<os::ChildProcess> StartSleeper(const std::string& program) {
    auto child = os::ChildProcess::Start({program, "sleep", "600000"});
    // Running the copied program (not still starting up) once /proc names it as the exe.
    const std::string exe = "/proc/" + std::to_string(child->Pid()) + "/exe";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::error_code ec;
    while (fs::read_symlink(exe, ec) != fs::path(program) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(fs::read_symlink(exe, ec), fs::path(program)) << "the copy did not start";
    return child;
  }

  static bool KilledBySigkill(os::ChildProcess& child) {
    const auto status = child.Wait(60s);
    return status && !status->exited && status->signal == SIGKILL;
  }
};

TEST_F(KillProcessesTest, KillsOnlyTheProgramAtThatPath) {
  const std::string a = CopyChild("a");
  const std::string b = CopyChild("b");
  auto a1 = StartSleeper(a);
  auto a2 = StartSleeper(a);
  auto b1 = StartSleeper(b);

  EXPECT_TRUE(KillProcessesByExeName(a));
  EXPECT_TRUE(KilledBySigkill(*a1));
  EXPECT_TRUE(KilledBySigkill(*a2));
  EXPECT_FALSE(b1->Wait(300ms)) << "a program of the same name elsewhere was killed";

  // Nothing of `a` runs any more.
  EXPECT_FALSE(KillProcessesByExeName(a));
  EXPECT_FALSE(b1->TryWait());
}

TEST_F(KillProcessesTest, KillProcessByExeNameEndsOneOfThem) {
  const std::string a = CopyChild("a");
  const std::string b = CopyChild("b");
  auto a1 = StartSleeper(a);
  auto a2 = StartSleeper(a);
  auto b1 = StartSleeper(b);

  EXPECT_TRUE(KillProcessByExeName(a));
  // Whichever of the two ends first was the one killed.
  os::ChildProcess* killed = nullptr;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       killed == nullptr && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(5ms)) {
    if (a1->TryWait())
      killed = a1.get();
    else if (a2->TryWait())
      killed = a2.get();
  }
  ASSERT_NE(killed, nullptr) << "none was ended";
  EXPECT_TRUE(KilledBySigkill(*killed));
  os::ChildProcess& other = killed == a1.get() ? *a2 : *a1;
  EXPECT_FALSE(other.TryWait()) << "more than one process was ended";
  EXPECT_TRUE(KillProcessByExeName(a));
  EXPECT_TRUE(KilledBySigkill(other));
  EXPECT_FALSE(KillProcessByExeName(a));
  EXPECT_FALSE(b1->TryWait()) << "a program of the same name elsewhere was killed";
  EXPECT_FALSE(KillProcessByExeName((dir_ / "missing").string()));
}

TEST_F(KillProcessesTest, PathIsResolvedBeforeComparing) {
  const std::string a = CopyChild("a");
  const fs::path link = dir_ / "link-to-a";
  fs::create_symlink(a, link);
  auto child = StartSleeper(a);

  // Another spelling of the same file.
  EXPECT_TRUE(KillProcessesByExeName((dir_ / "a" / ".." / "link-to-a").string()));
  EXPECT_TRUE(KilledBySigkill(*child));
}

TEST_F(KillProcessesTest, NothingMatchedAnswersFalse) {
  const std::string a = CopyChild("a");
  EXPECT_FALSE(KillProcessesByExeName(a));                            // exists, not running
  EXPECT_FALSE(KillProcessesByExeName((dir_ / "missing").string()));  // no such file
  EXPECT_FALSE(KillProcessesByExeName(""));
}

TEST_F(KillProcessesTest, KillProcessChecksTheProgramFirst) {
  const std::string a = CopyChild("a");
  const std::string b = CopyChild("b");
  auto child = StartSleeper(a);
  EXPECT_FALSE(os::KillProcess(child->Pid(), b));
  EXPECT_FALSE(child->TryWait());
  EXPECT_TRUE(os::KillProcess(child->Pid(), a));
  EXPECT_TRUE(KilledBySigkill(*child));
}

}  // namespace
}  // namespace wd::core
