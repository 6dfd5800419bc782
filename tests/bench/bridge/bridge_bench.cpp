// Round trips of the page bridge in a real page under a display, beside the engine's floor (a
// minimal web-process extension whose page function sends a user message of the extension,
// answered with a reply: floor_webext.cpp), in one page and one run: each round alternates
// blocks of 100 calls of both routes (so both see the same load), and each route's p50 and p99
// are the medians of its rounds' percentiles. The CPU time of this process and of those it
// started (WebKit's) is read between the blocks: CPU per trip. Prints ours, the floor and the
// ratio. With --large it also times selSQL answers of 1,000 to 300,000 rows from the page's
// call to its callback, beside their anchor: the page's own JSON.parse of the same answer text,
// in alternating turns of one run (the ratio is that of the medians; the range is that of the
// turns' own ratios).
//
//   scripts/bench bridge_bench [--rounds=N] [--calls=N] [--large[=ROWS,ROWS,...]]
//   taskset -c 0-3 scripts/bench bridge_bench      (pinned: every process of the run, the X
//                                                   server included, on CPUs 0-3)
#include <gtk/gtk.h>
#include <httplib.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/browser/jvapi.h"
#include "bridge/ops/message_store.h"
#include "core/common/common.h"
#include "core/data/data_module.h"
#include "platform/base/url.h"
#include "platform/engine/browser.h"
#include "platform/engine/engine_app.h"
#include "tests/support/http_server.h"
#include "tests/support/process_tree.h"

namespace {

using wd::engine::Browser;

// What the program's windows do with a page's message: the view must show the service's
// origin, then the dispatcher answers.
class BenchClient : public wd::engine::BrowserClient {
 public:
  explicit BenchClient(std::string origin) : origin_(std::move(origin)) {}

  bool OnProcessMessageReceived(Browser& browser, const wd::engine::ProcessMessage& message,
                                std::unique_ptr<wd::engine::ProcessMessageReply> reply) override {
    if (browser.DocumentOrigin() != origin_) return false;
    return wd::bridge::TJVApi::handleProcessMessageReceived(browser, message, std::move(reply));
  }

 private:
  const std::string origin_;
};

WebKitWebView* FindView(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = FindView(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// The CPU time used so far by this process and by the processes it started (WebKit's web and
// network processes, found once the page runs), in ms.
class CpuClocks {
 public:
  void FindChildren() {
    clocks_.assign(1, CLOCK_PROCESS_CPUTIME_ID);
    for (const pid_t pid : wd::test::ProcessTreeIds(getpid())) {
      clockid_t clock;
      if (pid != getpid() && clock_getcpuclockid(pid, &clock) == 0) clocks_.push_back(clock);
    }
  }
  size_t Processes() const { return clocks_.size(); }
  double NowMs() const {
    double ms = 0;
    for (const clockid_t clock : clocks_) {
      timespec time{};
      if (clock_gettime(clock, &time) == 0) ms += time.tv_sec * 1e3 + time.tv_nsec / 1e6;
    }
    return ms;
  }

 private:
  std::vector<clockid_t> clocks_{CLOCK_PROCESS_CPUTIME_ID};
};

struct Run {
  GMainLoop* loop = nullptr;
  WebKitWebView* view = nullptr;
  int calls = 0;
  nlohmann::json result;
  // CPU per trip of each route's turns, in the order of the rounds.
  CpuClocks cpu;
  double cpuStart = 0;
  std::map<std::string, double> cpuOfRound;
  std::map<std::string, std::vector<double>> cpuPerTrip;
};

// What selSQL answers in the large rows: a data module on a copy of the build's database in a
// folder of its own, with a table "big" of (i, name) rows, name a short Chinese text; and the
// answer text of each size, written beforehand by the same operation for the page's anchor.
class LargeAnswers {
 public:
  explicit LargeAnswers(const std::vector<int>& sizes) {
    namespace fs = std::filesystem;
    char* made = g_dir_make_tmp("wd-bridge-bench-XXXXXX", nullptr);
    if (made == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = made;
    g_free(made);
    fs::create_directories(folder_ / "res");
    fs::copy_file(fs::path(WD_APP_DIR) / "res" / "dide.db", folder_ / "res" / "dide.db");
    Fill(*std::max_element(sizes.begin(), sizes.end()));
    dm_ = std::make_unique<wd::core::TDM>(folder_.string() + "/");
    dm_->init();
    wd::core::DM = dm_.get();
    for (const int rows : sizes)
      answers_[rows] = wd::os::TextOf(wd::bridge::MessageStore::selSQL(Request(rows)));
  }
  ~LargeAnswers() {
    wd::core::DM = nullptr;
    dm_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  LargeAnswers(const LargeAnswers&) = delete;
  LargeAnswers& operator=(const LargeAnswers&) = delete;

  // The page sends the same text (bench.html, largeRequest).
  static std::string Request(int rows) {
    return R"({"sqls":["select i, name from big where i <= )" + std::to_string(rows) + R"("]})";
  }
  const std::string* Answer(int rows) const {
    const auto found = answers_.find(rows);
    return found != answers_.end() ? &found->second : nullptr;
  }

 private:
  void Fill(int rows) const {
    sqlite3* db = nullptr;
    const std::string path = (folder_ / "res" / "dide.db").string();
    std::string sql =
        "create table big(i integer primary key, name text);"
        "with recursive c(x) as (select 1 union all select x + 1 from c limit " +
        std::to_string(rows) + ") insert into big select x, '行 ' || x from c;";
    const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) throw std::runtime_error("cannot fill " + path);
  }

  std::filesystem::path folder_;
  std::unique_ptr<wd::core::TDM> dm_;
  std::map<int, std::string> answers_;
};

double Percentile(std::vector<double> ms, double q) {
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// A percentile of times of the page's clock, which ticks coarsely (20 us in a cross-origin
// isolated page): each measured time stands for the tick around it, and the percentile is
// interpolated inside the tick it falls in (the percentile of grouped data). Without it, two
// routes' medians differ by whole ticks or not at all.
double TickPercentile(std::vector<double> ms, double q) {
  std::sort(ms.begin(), ms.end());
  double tick = 0;
  for (size_t i = 1; i < ms.size(); ++i) {
    const double step = ms[i] - ms[i - 1];
    if (step > 1e-6 && (tick == 0 || step < tick)) tick = step;
  }
  const double rank = q * ms.size();
  const double value = ms[std::min(ms.size() - 1, static_cast<size_t>(rank))];
  if (tick == 0) return value;
  const auto below = std::lower_bound(ms.begin(), ms.end(), value - tick / 2) - ms.begin();
  const auto upTo = std::lower_bound(ms.begin(), ms.end(), value + tick / 2) - ms.begin();
  return value - tick / 2 + tick * (rank - below) / (upTo - below);
}

void Print(const char* name, const std::vector<double>& ms) {
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("%-34s n=%zu  p50 %.3f ms  p99 %.3f ms  mean %.3f ms\n", name, ms.size(),
              Percentile(ms, 0.5), Percentile(ms, 0.99), sum / ms.size());
}

// One route's rounds: the medians of the rounds' p50 and p99 and of its CPU per trip, and the
// spread of the p99s.
struct Route {
  std::vector<double> p50, p99, cpu;

  Route(const nlohmann::json& rounds, std::vector<double> cpuPerTrip) : cpu(std::move(cpuPerTrip)) {
    for (const nlohmann::json& round : rounds) {
      const auto ms = round.get<std::vector<double>>();
      p50.push_back(TickPercentile(ms, 0.5));
      p99.push_back(TickPercentile(ms, 0.99));
    }
  }
  void PrintRow(const char* name) const {
    std::printf("%-46s %7.3f %7.3f %9.4f   %.3f-%.3f\n", name, Median(p50), Median(p99),
                Median(cpu), *std::min_element(p99.begin(), p99.end()),
                *std::max_element(p99.begin(), p99.end()));
  }
};

// The ratios of the medians, and the spread of the ratios of each round's two turns.
void PrintRatios(const Route& ours, const Route& anchor) {
  std::printf("%-46s %7.3f %7.3f %9.3f\n", "ratio ours / anchor",
              Median(ours.p50) / Median(anchor.p50), Median(ours.p99) / Median(anchor.p99),
              Median(ours.cpu) / Median(anchor.cpu));
  auto spread = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
    std::sort(ratios.begin(), ratios.end());
    return ratios.empty() ? std::string("-")
                          : std::to_string(ratios.front()).substr(0, 5) + "-" +
                                std::to_string(ratios.back()).substr(0, 5);
  };
  std::printf("%-46s p50 %s  p99 %s  CPU %s\n", "ratio of each round's turns, range",
              spread(ours.p50, anchor.p50).c_str(), spread(ours.p99, anchor.p99).c_str(),
              spread(ours.cpu, anchor.cpu).c_str());
}

// "0-3" or "all 8": the processors this process and those it starts may run on.
std::string Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (CPU_COUNT(&set) == online) return "all " + std::to_string(online);
  std::string text;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    text += (text.empty() ? "" : ",") + std::to_string(cpu) +
            (last > cpu ? "-" + std::to_string(last) : "");
    cpu = last;
  }
  return text + " (pinned)";
}

// Per size: ours (jvapi.selSQL, call to callback) and the anchor (JSON.parse of the same text)
// as medians of their turns, the ratio of the medians, and the range of the turns' ratios.
void PrintLarge(const nlohmann::json& large) {
  std::printf(
      "large answers, selSQL call to callback beside JSON.parse of the same text, CPUs %s\n",
      Processors().c_str());
  std::printf("%8s %9s %6s %11s %11s %7s   %s\n", "rows", "MB", "turns", "ours ms", "anchor ms",
              "ratio", "range of the turns' ratios");
  for (const auto& [rows, row] : large.items()) {
    const auto ours = row["ours"].get<std::vector<double>>();
    const auto anchor = row["anchor"].get<std::vector<double>>();
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
      ratios.push_back(ours[i] / std::max(anchor[i], 1e-3));
    std::printf("%8s %9.2f %6zu %11.2f %11.2f %7.2f   %.2f-%.2f\n", rows.c_str(),
                row["bytes"].get<double>() / 1e6, ours.size(), Median(ours), Median(anchor),
                Median(ours) / Median(anchor), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
}

struct Options {
  int rounds = 20;
  int calls = 1000;
  std::vector<int> largeRows;  // none without --large
};

bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto number = [&](std::string_view prefix, int& into) {
      if (arg.substr(0, prefix.size()) != prefix) return false;
      into = std::atoi(arg.substr(prefix.size()).data());
      return into > 0;
    };
    if (arg == "--large") {
      options.largeRows = {1000, 10000, 100000, 300000};
    } else if (arg.substr(0, 8) == "--large=") {
      for (const char* at = arg.data() + 8; *at != '\0';) {
        char* end = nullptr;
        const long rows = std::strtol(at, &end, 10);
        if (rows <= 0 || end == at || (*end != ',' && *end != '\0')) return false;
        options.largeRows.push_back(static_cast<int>(rows));
        at = *end == ',' ? end + 1 : end;
      }
    } else if (!number("--rounds=", options.rounds) && !number("--calls=", options.calls)) {
      std::fprintf(stderr,
                   "usage: bridge_bench [--rounds=N] [--calls=N] [--large[=ROWS,ROWS,...]]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Options options;
  if (!ReadOptions(argc, argv, options)) return 2;

  std::unique_ptr<LargeAnswers> large;
  if (!options.largeRows.empty()) large = std::make_unique<LargeAnswers>(options.largeRows);

  wd::test::LocalHttpServer server;
  server.Routes().set_mount_point("/", WD_BENCH_PAGES_DIR);
  // The anchor's texts; written before the server starts and only read while it runs.
  server.Routes().Get(
      R"(/answer/(\d+))", [&large](const httplib::Request& request, httplib::Response& response) {
        const std::string* answer =
            large ? large->Answer(std::atoi(request.matches[1].str().c_str())) : nullptr;
        if (answer == nullptr) {
          response.status = 404;
          return;
        }
        response.set_content(*answer, "application/json; charset=utf-8");
      });
  // A cross-origin isolated page gets a finer performance.now() than whole milliseconds.
  server.Routes().set_default_headers({{"Cross-Origin-Opener-Policy", "same-origin"},
                                       {"Cross-Origin-Embedder-Policy", "require-corp"}});
  if (!server.Start()) {
    std::fprintf(stderr, "bridge_bench: cannot listen\n");
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());

  wd::core::SetExeDir(WD_APP_DIR);
  wd::engine::EngineSettings settings;
  settings.programFolder = wd::core::ExeDir();
  // The program's extension module and the floor's.
  settings.extensionFolder = WD_BENCH_WEBEXT_DIR;
  settings.serviceOrigin = origin;
  wd::engine::EngineApp engine(settings);

  BenchClient client(origin);
  std::unique_ptr<Browser> browser = Browser::Create(engine, client);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), browser->Widget());
  gtk_widget_show_all(window);

  Run run;
  run.view = FindView(browser->Widget());
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.calls = options.calls;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(run.view);
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  g_signal_connect(
      manager, "script-message-received::bench",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer data) {
        auto* run = static_cast<Run*>(data);
        char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(js));
        const std::string value = text;
        g_free(text);
        if (value.size() > 16 && value.front() == '{') {
          run->result = nlohmann::json::parse(value);
          g_main_loop_quit(run->loop);
          return;
        }
        // The CPU clocks: "cpu" starts them, "cpu <route>" ends a block of that route's calls,
        // "cpu round" ends a round. The page waits for the answer.
        if (value.rfind("cpu", 0) == 0) {
          if (run->cpu.Processes() == 1) run->cpu.FindChildren();
          const double now = run->cpu.NowMs();
          const std::string mark = value.size() > 4 ? value.substr(4) : "";
          if (mark == "round") {
            for (auto& [route, ms] : run->cpuOfRound)
              run->cpuPerTrip[route].push_back(ms / run->calls);
            run->cpuOfRound.clear();
          } else if (!mark.empty()) {
            run->cpuOfRound[mark] += now - run->cpuStart;
          }
          run->cpuStart = now;
          webkit_web_view_evaluate_javascript(run->view, "benchReply('');", -1, nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
        }
      }),
      &run);
  // The floor's messages: the same work as the bridge's answer, the digest.
  g_signal_connect(
      engine.Context(), "user-message-received",
      G_CALLBACK(+[](WebKitWebContext*, WebKitUserMessage* message, gpointer) -> gboolean {
        if (g_strcmp0(webkit_user_message_get_name(message), "bench.FloorMD5") != 0) return FALSE;
        const char* text =
            g_variant_get_string(webkit_user_message_get_parameters(message), nullptr);
        const std::string digest = wd::core::Md5HexText(text);
        webkit_user_message_send_reply(
            message,
            webkit_user_message_new("bench.FloorMD5", g_variant_new_string(digest.c_str())));
        return TRUE;
      }),
      nullptr);

  std::string largeParameter;
  for (const int rows : options.largeRows)
    largeParameter += (largeParameter.empty() ? "&large=" : ",") + std::to_string(rows);
  browser->LoadURL(origin + "/bench.html?calls=" + std::to_string(options.calls) +
                   "&rounds=" + std::to_string(options.rounds) + largeParameter);
  g_timeout_add_seconds(
      3600,
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      run.loop);
  g_main_loop_run(run.loop);
  if (run.result.is_null() || run.result.contains("error")) {
    std::fprintf(stderr, "bridge_bench: the page did not finish %s\n",
                 run.result.is_null() ? "" : run.result["error"].dump().c_str());
    return 1;
  }
  const Route ours(run.result["ours"], run.cpuPerTrip["ours"]);
  const Route anchor(run.result["anchor"], run.cpuPerTrip["anchor"]);
  std::printf(
      "bridge round trip, page call to page callback: %d interleaved rounds of %d calls "
      "per route, CPUs %s\n",
      options.rounds, options.calls, Processors().c_str());
  std::printf("%-46s %7s %7s %9s   %s\n", "median of the rounds (ms)", "p50", "p99", "CPU/trip",
              "p99 range of the rounds");
  ours.PrintRow("ours: jvapi.MD5 -> $jvapi.currCallBack");
  anchor.PrintRow("anchor: extension message + reply (floor)");
  PrintRatios(ours, anchor);
  std::printf("CPU: this process and %zu it started\n", run.cpu.Processes() - 1);
  Print("bridge sync (getTypeAddressAsync)", run.result["sync"].get<std::vector<double>>());
  if (!options.largeRows.empty()) PrintLarge(run.result["large"]);
  browser.reset();
  gtk_widget_destroy(window);
  g_main_loop_unref(run.loop);
  return 0;
}
