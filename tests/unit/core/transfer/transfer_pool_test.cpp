// The pool: job order, the hook after work, lost reports, stopping and racing cancels.
#include "tests/unit/core/transfer/transfer_test_fixture.h"

namespace wd::core::transfer_test {
namespace {

TEST_F(TransferTest, JobsRunOneAfterTheOtherInOrder) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "1.bin"}, {"url", server_.Url("/slow-chunked")}, {"tag", "first"}}),
      Done());
  pool_->AddDownloadFileWork(
      Job({{"filename", "2.bin"}, {"url", server_.Url("/file")}, {"tag", "second"}}), Done());
  WaitJobs(2);
  const auto all = window_->Reports();
  // secondBegin starts at all.size(), meaning not found yet. firstEnd ends as the index of first's
  // stat 2 report.
  size_t firstEnd = 0, secondBegin = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string tag = all[i].body.value("tag", "");
    if (tag == "first" && Stat(all[i]) == 2) firstEnd = i;
    if (tag == "second" && secondBegin == all.size()) secondBegin = i;
  }
  ASSERT_LT(secondBegin, all.size());
  EXPECT_EQ(Stat(all[secondBegin]), 0);
  // The second job's first report comes after the first job's final report, so jobs do not overlap
  // even though the first is slow.
  EXPECT_LT(firstEnd, secondBegin);
}

TEST_F(TransferTest, AfterWorkRunsAfterTheFinalReportAndBeforeTheJobIsFreed) {
  // Job2 sets the shared flag in its destructor, so the test can see when the pool frees the job.
  class Job2 : public TEntClas {
   public:
    explicit Job2(std::atomic<bool>* freed) : freed_(freed) {}
    ~Job2() override { freed_->store(true); }

   private:
    std::atomic<bool>* freed_;
  };
  std::atomic<bool> freed{false};
  auto job = std::make_unique<Job2>(&freed);
  job->sSetProp(
      "data",
      ordered_json({{"filename", "x.bin"}, {"url", server_.Url("/other")}, {"tag", "x"}}).dump());
  job->iSetProp("handle", window_->Handle());
  TEntClas* raw = job.get();
  bool seenFinal = false, aliveInHook = false, sameJob = false;
  // This hook stands in for Done(). It records whether the final stat 2 report was already
  // delivered, whether the job is still alive, and whether it received the same object, then
  // counts itself as finished.
  pool_->AddDownloadFileWork(std::move(job), [&](base::TObject* obj) {
    const auto reports = ReportsOf("x");
    seenFinal = !reports.empty() && Stat(reports.back()) == 2;
    aliveInHook = !freed.load();
    sameJob = obj == raw;
    finished_.fetch_add(1);
  });
  WaitJobs(1);
  EXPECT_TRUE(seenFinal);
  EXPECT_TRUE(aliveInHook);
  EXPECT_TRUE(sameJob);
  // The job is freed after the hook returns, so the test keeps running the window loop until the
  // flag is set.
  EXPECT_TRUE(window_->RunUntil([&] { return freed.load(); }, 60s));

  // A job that never runs (the pool is stopped) still ends through the hook.
  pool_->Stop();
  std::atomic<bool> freed2{false};
  auto late = std::make_unique<Job2>(&freed2);
  late->iSetProp("handle", window_->Handle());
  // On a stopped pool the hook runs and the job is freed before AddUploadFileWork returns, since
  // both are checked right after the call.
  pool_->AddUploadFileWork(std::move(late), Done());
  EXPECT_EQ(finished_.load(), 2);
  EXPECT_TRUE(freed2.load());
}

TEST_F(TransferTest, ReportsToAMissingWindowAreLostAndTheJobGoesOn) {
  // Neither 0 nor 999999 names the test window. Their reports are lost, yet both files are still
  // downloaded.
  for (const os::Handle handle : {0, 999999}) {
    const std::string name = "lost" + std::to_string(handle) + ".bin";
    pool_->AddDownloadFileWork(Job({{"filename", name}, {"url", server_.Url("/file")}}, handle),
                               Done());
  }
  WaitJobs(2);
  EXPECT_TRUE(ReadAll(MonthFolder() / "lost0.bin") == body_);
  EXPECT_TRUE(ReadAll(MonthFolder() / "lost999999.bin") == body_);
  EXPECT_TRUE(window_->Reports().empty());
}

TEST_F(TransferTest, StopWaitsForTheRunningJobWhileAnsweringItsReports) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "s.bin"}, {"url", server_.Url("/slow-chunked")}, {"tag", "s"}}), Done());
  pool_->AddDownloadFileWork(
      Job({{"filename", "t.bin"}, {"url", server_.Url("/file")}, {"tag", "t"}}), Done());
  // Stop returns only after both queued jobs have finished. Their reports were delivered on this
  // same thread, so Stop keeps serving the window while it waits.
  pool_->Stop();  // on the thread that serves the window
  EXPECT_EQ(finished_.load(), 2);
  for (const char* tag : {"s", "t"}) {
    const auto reports = ReportsOf(tag);
    ASSERT_FALSE(reports.empty()) << tag;
    EXPECT_EQ(Stat(reports.back()), 2) << tag;
    for (const auto& r : reports) EXPECT_EQ(r.thread, std::this_thread::get_id());
  }
}

// Cancels race with the ends of the jobs; the table keeps every cancel off freed jobs, and
// each job still ends with exactly one final report.
TEST_F(TransferTest, CancelsRacingWithJobEndsTouchOnlyLiveJobs) {
  const fs::path file = MakeFile("f.bin", Pattern(256 << 10, 5));
  LiveJobs live;
  constexpr int kJobs = 24;
  for (int i = 0; i < kJobs; ++i) {
    auto job = Job({{"filepath", file.string()},
                    {"fileurl", server_.Url("/upload")},
                    {"tag", "j" + std::to_string(i)}});
    // Track links index i to the job for Cancel and returns the hook to run when that job ends.
    TCFAfterWork done = live.Track(i, job.get(), finished_);
    pool_->AddUploadFileWork(std::move(job), done);
  }
  int next = 0;
  ASSERT_TRUE(window_->RunUntil([&] {
    live.Cancel(next);
    // Stepping by 7 modulo 24 reaches every index, because 7 and 24 share no factor: 0, 7, 14, 21,
    // 4, and so on.
    next = (next + 7) % kJobs;
    return finished_.load() >= kJobs;
  }));
  for (int i = 0; i < kJobs; ++i) {
    const auto reports = ReportsOf("j" + std::to_string(i));
    ASSERT_FALSE(reports.empty()) << i;
    const int last = Stat(reports.back());
    // Each job ends as either done (2) or cancelled (3). It has exactly one report with stat 2 or
    // above, and no report counted as Failed.
    EXPECT_TRUE(last == 2 || last == 3) << reports.back().text;
    EXPECT_EQ(
        std::count_if(reports.begin(), reports.end(), [](const auto& r) { return Stat(r) >= 2; }),
        1)
        << i;
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), Failed), 0) << i;
  }
}

// The data module's creation starts the one pool, which then runs jobs.
TEST_F(TransferTest, TheDataModuleStartsTheOnePool) {
  TDM dm((dir_ / "app").string() + "/");
  TWorkTask& pool = WorkTask();
  // Repeated calls to WorkTask return the same pool object.
  EXPECT_EQ(&pool, &WorkTask());
  EXPECT_TRUE(pool.Started());
  pool.AddDownloadFileWork(
      Job({{"filename", "one.bin"}, {"url", server_.Url("/other")}, {"tag", "one"}}), Done());
  WaitJobs(1);
  // A job on this pool downloads into the month folder, just as on the fixture's pool.
  EXPECT_EQ(ReadAll(MonthFolder() / "one.bin"), "other content");
  ASSERT_FALSE(ReportsOf("one").empty());
  EXPECT_EQ(Stat(ReportsOf("one").back()), 2);
}

}  // namespace
}  // namespace wd::core::transfer_test
