// The worker pool and its work queue: limits, ownership of queued objects, the end of
// workers, and Stop while a worker sends a synchronous message to the stopping thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/worker/qn_active_obj.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/os/messages.h"
#include "platform/os/work_queue.h"
#include "tests/support/temp_dir.h"
#include "tests/support/transfer_fixture.h"

namespace wd::core {
namespace {

using namespace std::chrono_literals;

// An object that says when it is destroyed.
class Probe : public base::TObject {
 public:
  Probe(int id, std::atomic<int>* freed) : id_(id), freed_(freed) {}
  ~Probe() override {
    if (freed_ != nullptr) freed_->fetch_add(1);
  }
  std::string ClassName() const override { return "Probe"; }
  int Id() const { return id_; }

 private:
  int id_;
  std::atomic<int>* freed_;
};

// A pool whose handler is a function; it counts its workers' starts and ends.
class TestPool : public TActiveObj {
 public:
  using Handler = std::function<int(std::unique_ptr<base::TObject>&)>;
  TestPool(uint32_t workers, Handler handler) : TActiveObj(workers), handler_(std::move(handler)) {}
  ~TestPool() override { Stop(); }

  std::atomic<int> started{0};
  std::atomic<int> ended{0};

 protected:
  int Svr(std::unique_ptr<base::TObject>& obj) override { return handler_(obj); }
  void InitThread() override {
    TActiveObj::InitThread();
    started.fetch_add(1);
  }
  void ExitThread() override {
    ended.fetch_add(1);
    TActiveObj::ExitThread();
  }

 private:
  Handler handler_;
};

// True while the thread `id` of this process sleeps in the kernel (a wait).
bool Sleeping(pid_t id) {
  std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // "tid (comm) state ...": comm may hold blanks and parentheses.
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 3, ") S") == 0;
}

TEST(WorkQueueTest, HandsOutInOrderAndCloseWakesWaitersAndFreesWhatIsLeft) {
  std::atomic<int> freed{0};  // outlives the queue, whose items count here when freed
  os::WorkQueue queue;
  for (int i = 1; i <= 3; ++i) {
    os::WorkQueue::Item item = std::make_unique<Probe>(i, &freed);
    ASSERT_TRUE(queue.TryPost(item));
    EXPECT_EQ(item, nullptr);
  }
  os::WorkQueue::Item out;
  ASSERT_TRUE(queue.Get(out));
  EXPECT_EQ(static_cast<Probe&>(*out).Id(), 1);

  std::atomic<bool> waiterDone{false};
  std::atomic<pid_t> waiterId{0};
  os::WorkQueue empty;
  std::thread waiter([&] {
    waiterId = static_cast<pid_t>(::gettid());
    os::WorkQueue::Item none;
    EXPECT_FALSE(empty.Get(none));
    waiterDone = true;
  });
  // Close must wake a waiter that already sleeps in Get.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(waiterId != 0 && Sleeping(waiterId)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(Sleeping(waiterId));
  EXPECT_FALSE(waiterDone);
  empty.Close();
  waiter.join();
  EXPECT_TRUE(waiterDone);

  queue.Close();
  EXPECT_EQ(freed.load(), 2);  // items 2 and 3
  os::WorkQueue::Item late = std::make_unique<Probe>(4, &freed);
  EXPECT_FALSE(queue.TryPost(late));
  ASSERT_NE(late, nullptr);  // still the caller's
  EXPECT_FALSE(queue.Get(out));
  queue.Open();
  EXPECT_TRUE(queue.TryPost(late));
  EXPECT_EQ(queue.Size(), 1u);
}

TEST(ActiveObjTest, AllowsAtMost254Workers) {
  EXPECT_NO_THROW(TestPool(254, [](auto&) { return 1; }));
  try {
    TestPool pool(255, [](auto&) { return 1; });
    FAIL() << "255 workers were accepted";
  } catch (const base::Error& e) {
    EXPECT_STREQ(e.what(), "超出了最大线程数(254)！");
  }
}

TEST(ActiveObjTest, NoWorkersStartsAndStopsAtOnce) {
  TestPool pool(0, [](auto&) { return 1; });
  pool.Start();
  EXPECT_TRUE(pool.Started());
  pool.Stop();
  EXPECT_FALSE(pool.Started());
  EXPECT_EQ(pool.started.load(), 0);
}

TEST(ActiveObjTest, ObjectPutIntoAPoolWithoutQueueIsFreedAtOnce) {
  base::DebugSink sink;
  std::atomic<int> freed{0};
  std::atomic<int> handled{0};
  TestPool pool(1, [&](auto&) { return ++handled, 1; });
  pool.Put(std::make_unique<Probe>(1, &freed));  // never started
  EXPECT_EQ(freed.load(), 1);
  pool.Start();
  pool.Stop();
  pool.Put(std::make_unique<Probe>(2, &freed));  // stopped
  EXPECT_EQ(freed.load(), 2);
  EXPECT_EQ(handled.load(), 0);
  EXPECT_TRUE(sink.Contains("PostQueuedCompletionStatus = false"));
}

TEST(ActiveObjTest, StopReturnsOnlyAfterQueuedObjectsRanInOrder) {
  std::vector<int> order;  // one worker: no lock needed beyond the pool's hand-over
  std::atomic<int> freed{0};
  TestPool pool(1, [&](std::unique_ptr<base::TObject>& obj) {
    std::this_thread::sleep_for(2ms);
    order.push_back(static_cast<Probe&>(*obj).Id());
    return 1;
  });
  pool.Start();
  for (int i = 0; i < 20; ++i) pool.Put(std::make_unique<Probe>(i, &freed));
  pool.Stop();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(freed.load(), 20);
}

TEST(ActiveObjTest, KeepOrFreeHandledObjectsAsFreeCompletionObjSays) {
  for (const bool free : {true, false}) {
    base::DebugSink sink;
    std::atomic<int> freed{0};
    std::vector<std::unique_ptr<base::TObject>> kept;
    TestPool pool(1, [&](std::unique_ptr<base::TObject>& obj) {
      if (!free) kept.push_back(std::move(obj));
      return 1;
    });
    pool.SetFreeCompletionObj(free);
    pool.Start();
    for (int i = 0; i < 3; ++i) pool.Put(std::make_unique<Probe>(i, &freed));
    pool.Stop();
    EXPECT_EQ(freed.load(), free ? 3 : 0) << free;
    EXPECT_EQ(kept.size(), free ? 0u : 3u);
    EXPECT_EQ(sink.Contains("主动对象中，释放对象！"), free);
    EXPECT_EQ(sink.Contains("主动对象中，不释放对象！"), !free);
  }
}

TEST(ActiveObjTest, AThrowingHandlerDoesNotEndTheWorker) {
  base::DebugSink sink;
  std::atomic<int> freed{0};
  std::vector<int> handled;
  TestPool pool(1, [&](std::unique_ptr<base::TObject>& obj) {
    const int id = static_cast<Probe&>(*obj).Id();
    handled.push_back(id);
    if (id == 1) throw std::runtime_error("boom");
    return 1;
  });
  pool.Start();
  auto first = std::make_unique<Probe>(1, &freed);
  const auto address = std::to_string(reinterpret_cast<uintptr_t>(first.get()));
  pool.Put(std::move(first));
  pool.Put(std::make_unique<Probe>(2, &freed));
  pool.Stop();
  EXPECT_EQ(handled, (std::vector<int>{1, 2}));
  EXPECT_EQ(freed.load(), 2);  // the failed one is freed too
  EXPECT_EQ(pool.started.load(), 1);
  const std::string prefix = std::to_string(reinterpret_cast<uintptr_t>(&pool)) + "线程";
  const std::string suffix = "运行Svr(" + address + ")出错boom！";
  bool found = false;
  for (const auto& line : sink.Lines()) {
    if (line.rfind(prefix, 0) == 0 && line.size() > suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      found = true;
  }
  EXPECT_TRUE(found) << "no debug line " << prefix << "<tid>" << suffix;
}

TEST(ActiveObjTest, HandlerAnsweringZeroEndsThatWorker) {
  std::atomic<int> freed{0};
  std::atomic<int> handled{0};
  TestPool pool(1, [&](std::unique_ptr<base::TObject>&) { return ++handled == 1 ? 0 : 1; });
  pool.Start();
  pool.Put(std::make_unique<Probe>(1, &freed));
  // The only worker ends after the first object; the second is never handled.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pool.ended.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pool.ended.load(), 1);
  pool.Put(std::make_unique<Probe>(2, &freed));
  pool.Stop();  // must not wait for the ended worker
  EXPECT_EQ(handled.load(), 1);
  EXPECT_EQ(freed.load(), 2);  // nothing leaks: the unhandled one goes with the queue
}

TEST(ActiveObjTest, StartTwiceStopOnceLeavesNoWorkerAndCanStartAgain) {
  base::DebugSink sink;
  std::atomic<int> handled{0};
  TestPool pool(3, [&](auto&) { return ++handled, 1; });
  pool.Start();
  pool.Start();
  pool.Stop();
  EXPECT_EQ(pool.started.load(), 3);
  EXPECT_EQ(pool.ended.load(), 3);
  pool.Start();
  pool.Put(std::make_unique<Probe>(1, nullptr));
  pool.Stop();
  EXPECT_EQ(pool.ended.load(), 6);
  EXPECT_EQ(handled.load(), 1);
  EXPECT_TRUE(sink.Contains("Active线程"));
  EXPECT_TRUE(sink.Contains("启动！"));
  EXPECT_TRUE(sink.Contains("退出！"));
}

// Stop runs the calling thread's context while it waits, so a worker's synchronous message
// to a window of that thread is answered there and neither side waits for the other.
TEST(ActiveObjTest, StopAnswersSynchronousMessagesOfItsWorkers) {
  test::TempDir runtime;
  ASSERT_FALSE(runtime.Path().empty());
  g_setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), TRUE);
  test::ReportWindow window;
  const os::Handle handle = window.Handle();
  std::vector<std::optional<int64_t>> answers;
  TestPool pool(2, [&](std::unique_ptr<base::TObject>& obj) {
    const auto answer =
        os::SendMessage(handle, os::Message{10552, static_cast<Probe&>(*obj).Id(), 0, {}}, 60s);
    static std::mutex m;
    const std::lock_guard lock(m);
    answers.push_back(answer);
    return 1;
  });
  pool.Start();
  for (int i = 0; i < 4; ++i) pool.Put(std::make_unique<Probe>(i, nullptr));
  pool.Stop();
  ASSERT_EQ(answers.size(), 4u);
  for (const auto& a : answers) EXPECT_EQ(a, std::optional<int64_t>(1));  // answered, not timed out
  const auto reports = window.Reports();
  ASSERT_EQ(reports.size(), 4u);
  for (const auto& r : reports) EXPECT_EQ(r.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace wd::core
