// The message store on a copy of the build's res/dide.db in a temporary program folder:
// addMsg of 10000 messages (each committed, and all in one transaction the page opened), the
// same 10000 rows inserted directly through the sqlite3 API (each committed, and all in one
// transaction), and getMsg pages
// over a table of 100000 rows. Counters: messages per second ("items_per_second"), and the
// latency of one call at the 50th and 99th percentile in microseconds.
//
// BM_AddMsgAgainstDirectInsert is the comparison in one row: rounds of addMsg inside one page
// transaction alternate with rounds of a prepared insert of the same rows through the sqlite3
// API into a second copy of the database; counters "ours_us" and "anchor_us" (median time of
// one message) and "ratio" (ours / anchor).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/ops/message_store.h"
#include "core/data/data_module.h"
#include "core/data/jvmsg_columns.h"

namespace {

namespace fs = std::filesystem;
using wd::bridge::Json;
using wd::bridge::MessageStore;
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

// A temporary folder with res/dide.db, a copy of the build's database.
class DatabaseCopy {
 public:
  DatabaseCopy() {
    std::string pattern = (fs::temp_directory_path() / "wd-store-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    fs::create_directories(root_ / "res");
    fs::copy_file(fs::path(WD_APP_DIR) / "res" / "dide.db", DbPath());
  }
  ~DatabaseCopy() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  DatabaseCopy(const DatabaseCopy&) = delete;
  DatabaseCopy& operator=(const DatabaseCopy&) = delete;

  bool Ready() const { return !root_.empty(); }
  const fs::path& Root() const { return root_; }
  fs::path DbPath() const { return root_ / "res" / "dide.db"; }

 private:
  fs::path root_;
};

// A program folder of its own with a copy of the database, connected as the data module.
class Program {
 public:
  Program() {
    if (!copy_.Ready()) return;
    dm_ = std::make_unique<wd::core::TDM>(copy_.Root().string() + "/");
    dm_->init();
    wd::core::DM = dm_.get();
  }
  ~Program() {
    wd::core::DM = nullptr;
    dm_.reset();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Ready() const { return dm_ != nullptr; }
  sqlite3* Db() const { return dm_->conMain.Handle(); }

 private:
  DatabaseCopy copy_;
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
  if (oneTransaction) MessageStore::exeSQL(R"({"sql":"begin"})");
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::string answer = MessageStore::addMsg(requests[next++ % requests.size()]);
    micros.push_back(MicrosSince(start));
    if (answer.find("\"errcode\":0") == std::string::npos)
      return state.SkipWithError(answer.c_str());
  }
  if (oneTransaction) {
    const auto start = Clock::now();
    MessageStore::exeSQL(R"({"sql":"commit"})");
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

constexpr int kRounds = 31;
constexpr int kRoundMessages = 1000;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One round of the anchor: the rows' values bound to one prepared insert, stepped and reset,
// inside one transaction. Microseconds per row, the commit (the same disk work for both) not
// counted; negative when a statement failed.
double AnchorRound(sqlite3* db, sqlite3_stmt* insert,
                   const std::vector<std::array<std::string, kJvmsgColumns.size()>>& rows) {
  bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
  const auto start = Clock::now();
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      sqlite3_bind_text64(insert, static_cast<int>(i) + 1, row[i].data(), row[i].size(),
                          SQLITE_STATIC, SQLITE_UTF8);
    }
    ok = sqlite3_step(insert) == SQLITE_DONE && ok;
    sqlite3_reset(insert);
  }
  const double micros = MicrosSince(start);
  ok = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
  return ok ? micros / static_cast<double>(rows.size()) : -1;
}

bool Succeeded(const std::string& answer) {
  return answer.find("\"errcode\":0") != std::string::npos;
}

// One round of ours: the same messages through addMsg inside one transaction the page opened,
// timed as the anchor.
double OurRound(const std::vector<std::string>& requests) {
  bool ok = Succeeded(MessageStore::exeSQL(R"({"sql":"begin"})"));
  const auto start = Clock::now();
  for (const std::string& request : requests) ok = Succeeded(MessageStore::addMsg(request)) && ok;
  const double micros = MicrosSince(start);
  ok = Succeeded(MessageStore::exeSQL(R"({"sql":"commit"})")) && ok;
  return ok ? micros / static_cast<double>(requests.size()) : -1;
}

// Rounds of ours and of the anchor alternate (each goes first every other round), so slow
// drifts of the machine hit both alike; each round adds new messages to both tables.
void BM_AddMsgAgainstDirectInsert(benchmark::State& state) {
  Program program;
  DatabaseCopy anchorCopy;
  if (!program.Ready() || !anchorCopy.Ready()) return state.SkipWithError("no program folder");
  sqlite3* anchor = nullptr;
  sqlite3_stmt* insert = nullptr;
  const bool opened = sqlite3_open_v2(anchorCopy.DbPath().c_str(), &anchor, SQLITE_OPEN_READWRITE,
                                      nullptr) == SQLITE_OK &&
                      sqlite3_prepare_v2(anchor, wd::core::JvmsgInsertSql().c_str(), -1, &insert,
                                         nullptr) == SQLITE_OK;
  std::vector<double> ours;
  std::vector<double> anchors;
  int round = 0;
  for (auto _ : state) {
    if (!opened) break;
    std::vector<std::string> requests;
    std::vector<std::array<std::string, kJvmsgColumns.size()>> rows;
    for (int i = 0; i < kRoundMessages; ++i) {
      const Json message = Message(int64_t{round} * kRoundMessages + i + 1, i % kConversations);
      requests.push_back(wd::bridge::AnswerText(message));
      auto& row = rows.emplace_back();
      for (size_t c = 0; c < kJvmsgColumns.size(); ++c)
        row[c] = message[kJvmsgColumns[c]].get<std::string>();
    }
    double ourTime = 0;
    double anchorTime = 0;
    if (round % 2 == 0) {
      ourTime = OurRound(requests);
      anchorTime = AnchorRound(anchor, insert, rows);
    } else {
      anchorTime = AnchorRound(anchor, insert, rows);
      ourTime = OurRound(requests);
    }
    if (ourTime < 0 || anchorTime < 0) break;
    ours.push_back(ourTime);
    anchors.push_back(anchorTime);
    ++round;
  }
  if (!opened || ours.size() != static_cast<size_t>(state.iterations()))
    state.SkipWithError(anchor != nullptr ? sqlite3_errmsg(anchor) : "no anchor database");
  sqlite3_finalize(insert);
  sqlite3_close_v2(anchor);
  if (ours.empty()) return;
  state.counters["ours_us"] = Median(ours);
  state.counters["anchor_us"] = Median(anchors);
  state.counters["ratio"] = Median(ours) / Median(anchors);
}

// getMsg on 100000 rows of ten conversations: Arg 0 pages with "lastid" (the page loads
// older messages below the oldest it shows), Arg 1 with "page" numbers anywhere in the
// conversation.
void BM_GetMsgPage(benchmark::State& state) {
  Program program;
  if (!program.Ready()) return state.SkipWithError("no program folder");
  sqlite3* db = program.Db();
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  for (int i = 0; i < kTableRows; ++i) {
    if (Json::parse(MessageStore::addMsg(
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
    const std::string answer =
        wd::os::TextOf(MessageStore::getMsg(requests[next++ % requests.size()]));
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
BENCHMARK(BM_AddMsgAgainstDirectInsert)->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMsgPage)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
