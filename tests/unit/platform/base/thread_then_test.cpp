// Work on other threads whose completions come back to the main loop of the thread that
// started it.
#include "platform/base/thread_then.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/main_loop.h"

namespace wd::base {
namespace {

using namespace std::chrono_literals;

TEST(SerialWorkerTest, RunsWorkInOrderOnItsThreadAndCompletesInOrderOnTheCaller) {
  constexpr int kJobs = 50;
  std::vector<int> worked;  // only the worker's thread writes it until the last completion
  std::set<std::thread::id> workThreads;
  std::vector<int> done;
  std::set<std::thread::id> doneThreads;
  SerialWorker worker("test");
  for (int i = 0; i < kJobs; ++i) {
    worker.Post(
        [&, i] {
          worked.push_back(i);
          workThreads.insert(std::this_thread::get_id());
        },
        [&, i] {
          done.push_back(i);
          doneThreads.insert(std::this_thread::get_id());
        });
  }
  ASSERT_TRUE(test::RunUntil([&] { return done.size() == kJobs; }, 60s));
  std::vector<int> expected(kJobs);
  for (int i = 0; i < kJobs; ++i) expected[i] = i;
  EXPECT_EQ(worked, expected);
  EXPECT_EQ(done, expected);
  EXPECT_EQ(doneThreads, std::set<std::thread::id>{std::this_thread::get_id()});
  ASSERT_EQ(workThreads.size(), 1u);
  EXPECT_NE(*workThreads.begin(), std::this_thread::get_id());
}

TEST(SerialWorkerTest, AWorkThatThrowsStillCompletesAndTheNextOneRuns) {
  std::vector<int> done;
  SerialWorker worker("test");
  worker.Post([] { throw std::runtime_error("failed"); }, [&] { done.push_back(1); });
  worker.Post([] {}, [&] { done.push_back(2); });
  ASSERT_TRUE(test::RunUntil([&] { return done.size() == 2; }, 60s));
  EXPECT_EQ(done, (std::vector<int>{1, 2}));
}

// The owner of what the work uses may free it once the worker is gone.
TEST(SerialWorkerTest, DestructionWaitsForTheWorkThatRuns) {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::optional<std::thread> releaser;
  {
    SerialWorker worker("test");
    worker.Post(
        [&] {
          started = true;
          while (!release) std::this_thread::yield();
          finished = true;
        },
        [] {});
    ASSERT_TRUE(test::RunUntil([&] { return started.load(); }, 60s));
    releaser.emplace([&] { release = true; });
  }
  EXPECT_TRUE(finished);
  releaser->join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace wd::base
