// The message store on a copy of the build's res/dide.db in a temporary program folder:
// addMsg of 10000 messages (each committed, and all in one transaction the page opened), the
// same 10000 rows inserted directly through the sqlite3 API (each committed, and all in one
// transaction), and getMsg pages
// over a table of 100000 rows. Counters: messages per second ("items_per_second"), and the
// latency of one call at the 50th and 99th percentile in microseconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bridge/browser/jvapi.h"
#include "bridge/common/answer_text.h"
#include "core/data/data_module.h"
#include "core/data/jvmsg_columns.h"

namespace {

namespace fs = std::filesystem;
using wd::bridge::Json;
using wd::bridge::TJVApi;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 10000;
constexpr int kTableRows = 100000;
constexpr int kConversations = 10;

using wd::core::kJvmsgColumns;

// A chat message as the page sends it.
Json Message(int64_t sysmsgid, int conversation) {
  Json message = Json::object();
  for (const char* column : kJvmsgColumns) message[column] = "";
  message["msgownerid"] = "1";
  message["fromsysuserid"] = "20001";
  message["realid"] = "room-" + std::to_string(conversation);
  message["sysmsgid"] = std::to_string(sysmsgid);
  message["msg"] = "你好, this is message " + std::to_string(sysmsgid) + " with 'quotes' 😀";
  message["istemp"] = "0";
  message["fromusername"] = "张三";
  message["msgkind"] = "1";
  message["sendtime"] = "2024-05-06 07:08:09";
  message["srcsysmsgid"] = "0";
  message["msgtype"] = "text";
  return message;
}

// A program folder of its own with a copy of the database, connected as the data module.
class Program {
 public:
  Program() {
    std::string pattern = (fs::temp_directory_path() / "wd-store-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    fs::create_directories(root_ / "res");
    fs::copy_file(fs::path(WD_APP_DIR) / "res" / "dide.db", root_ / "res" / "dide.db");
    dm_ = std::make_unique<wd::core::TDM>(root_.string() + "/");
    dm_->init();
    wd::core::DM = dm_.get();
  }
  ~Program() {
    wd::core::DM = nullptr;
    dm_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Ready() const { return dm_ != nullptr; }
  sqlite3* Db() const { return dm_->conMain.Handle(); }

 private:
  fs::path root_;
  std::unique_ptr<wd::core::TDM> dm_;
};

void SetPercentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double fraction) {
    return micros[std::min(micros.size() - 1,
                           static_cast<size_t>(fraction * static_cast<double>(micros.size())))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The requests, made before the timing starts.
std::vector<std::string> AddRequests() {
  std::vector<std::string> requests;
  requests.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i)
    requests.push_back(wd::bridge::AnswerText(Message(i + 1, i % kConversations)));
  return requests;
}

// addMsg as the page calls it, each message committed by itself; with `oneTransaction`
// inside one transaction the page opened through exeSQL, which leaves the bridge's own work.
void AddMessages(benchmark::State& state, bool oneTransaction) {
  Program program;
  if (!program.Ready()) return state.SkipWithError("no program folder");
  const std::vector<std::string> requests = AddRequests();
  std::vector<double> micros;
  micros.reserve(kMessages);
  size_t next = 0;
  if (oneTransaction) TJVApi::exeSQL(R"({"sql":"begin"})");
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::string answer = TJVApi::addMsg(requests[next++ % requests.size()]);
    micros.push_back(MicrosSince(start));
    if (answer.find("\"errcode\":0") == std::string::npos)
      return state.SkipWithError(answer.c_str());
  }
  if (oneTransaction) {
    const auto start = Clock::now();
    TJVApi::exeSQL(R"({"sql":"commit"})");
    micros.back() += MicrosSince(start);
  }
  state.SetItemsProcessed(state.iterations());
  SetPercentiles(state, micros);
}

void BM_AddMsg(benchmark::State& state) { AddMessages(state, false); }
void BM_AddMsgOneTransaction(benchmark::State& state) { AddMessages(state, true); }

// The same rows through one prepared insert; with `oneTransaction` all of them in one.
void DirectInserts(benchmark::State& state, bool oneTransaction) {
  Program program;
  if (!program.Ready()) return state.SkipWithError("no program folder");
  std::vector<Json> messages;
  for (int i = 0; i < kMessages; ++i) messages.push_back(Message(i + 1, i % kConversations));
  const std::string sql = wd::core::JvmsgInsertSql();
  sqlite3* db = program.Db();
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
    return state.SkipWithError(sqlite3_errmsg(db));
  }
  std::vector<double> micros;
  size_t next = 0;
  for (auto _ : state) {
    if (oneTransaction && next == 0) sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    const Json& message = messages[next++ % messages.size()];
    for (size_t i = 0; i < kJvmsgColumns.size(); ++i) {
      const std::string& text = message[kJvmsgColumns[i]].get_ref<const std::string&>();
      sqlite3_bind_text64(insert, static_cast<int>(i) + 1, text.data(), text.size(), SQLITE_STATIC,
                          SQLITE_UTF8);
    }
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    micros.push_back(MicrosSince(start));
    if (rc != SQLITE_DONE) {
      sqlite3_finalize(insert);
      return state.SkipWithError(sqlite3_errmsg(db));
    }
  }
  if (oneTransaction) {
    const auto start = Clock::now();
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    micros.back() += MicrosSince(start);
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations());
  SetPercentiles(state, micros);
}

void BM_DirectInsertEachCommitted(benchmark::State& state) { DirectInserts(state, false); }
void BM_DirectInsertOneTransaction(benchmark::State& state) { DirectInserts(state, true); }

// getMsg on 100000 rows of ten conversations: Arg 0 pages with "lastid" (the page loads
// older messages below the oldest it shows), Arg 1 with "page" numbers anywhere in the
// conversation.
void BM_GetMsgPage(benchmark::State& state) {
  Program program;
  if (!program.Ready()) return state.SkipWithError("no program folder");
  sqlite3* db = program.Db();
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  for (int i = 0; i < kTableRows; ++i) {
    if (Json::parse(TJVApi::addMsg(
            wd::bridge::AnswerText(Message(i + 1, i % kConversations))))["errcode"] != 0) {
      return state.SkipWithError("filling the table failed");
    }
  }
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "analyze", nullptr, nullptr, nullptr);

  const bool byLastId = state.range(0) == 0;
  constexpr int kPerConversation = kTableRows / kConversations;
  std::mt19937 random(42);
  std::vector<std::string> requests;
  for (int i = 0; i < 1000; ++i) {
    Json request = {{"msgownerid", 1},
                    {"realid", "room-" + std::to_string(random() % kConversations)},
                    {"num", 20}};
    if (byLastId) {
      request["lastid"] = static_cast<int64_t>(random() % kTableRows) + 1;
    } else {
      request["page"] = static_cast<int64_t>(random() % (kPerConversation / 20)) + 1;
    }
    requests.push_back(wd::bridge::AnswerText(request));
  }
  std::vector<double> micros;
  size_t next = 0;
  size_t rows = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::string answer = TJVApi::getMsg(requests[next++ % requests.size()]);
    micros.push_back(MicrosSince(start));
    rows += static_cast<size_t>(std::count(answer.begin(), answer.end(), '{')) - 2;
  }
  state.counters["rows_per_page"] =
      static_cast<double>(rows) / static_cast<double>(state.iterations());
  SetPercentiles(state, micros);
}

BENCHMARK(BM_AddMsg)->Iterations(kMessages)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddMsgOneTransaction)
    ->Iterations(kMessages)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectInsertEachCommitted)
    ->Iterations(kMessages)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectInsertOneTransaction)
    ->Iterations(kMessages)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetMsgPage)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
