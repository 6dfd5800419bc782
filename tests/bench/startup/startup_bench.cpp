// Start-up time and memory of wendrel against the smallest WebKitGTK program (plain_window)
// showing the same page. Each run starts the program in a fresh sandbox (empty WebKit caches
// and stores). The two programs alternate, so slow drifts of the machine hit both alike.
//
//   startup_bench start    the start row: from the spawn to the arrival of the page's load
//                          report at the local server
//   startup_bench memory   the memory row: after the load and a settling time, Rss and Pss
//                          (/proc/<pid>/smaps_rollup) summed over the program's process and all
//                          its descendants (WebKit's web and network processes), without the
//                          screenshot tool (a program of the program folder's plugins/)
//   startup_bench          both rows from the same runs
// Options: --runs=N interleaved runs of each program (default 7); --app=DIR the program folder
// to copy instead of the build's (to hold another build against the same anchor).
//
// Prints each run, then for each row ours, the anchor and the ratio of the medians.
// Needs a display (scripts/bench runs it under xvfb-run when there is none) and port 3000.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_sandbox.h"
#include "tests/support/page_server.h"
#include "tests/support/process_tree.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 7;
constexpr auto kLoadLimit = 60s;
constexpr auto kSettle = 1s;
const std::string kHome = "http://127.0.0.1:3000/rozeravede/home.html";
constexpr double kAim = 1.05;

struct Options {
  bool start = true;
  bool memory = true;
  int runs = kDefaultRuns;
  std::filesystem::path appDir = WD_APP_DIR;
};

struct Sample {
  double startMs = 0;
  double rssMb = 0;
  double pssMb = 0;
  int processes = 0;
  int leftOut = 0;  // processes of the screenshot tool
};

enum Program { kWendrel, kPlainWindow };
const char* const kNames[] = {"wendrel", "plain_window"};

// One run; false with a message on stderr when it failed.
bool Measure(wd::test::PageServer& server, const Options& options, Program program,
             Sample& sample) {
  wd::test::AppSandbox::Options where;
  where.sourceDir = options.appDir;
  wd::test::AppSandbox sandbox(where);
  if (!sandbox.Error().empty()) {
    std::fprintf(stderr, "sandbox: %s\n", sandbox.Error().c_str());
    return false;
  }
  server.ClearReports();
  const auto start = Clock::now();
  wd::test::AppProcess& app =
      program == kWendrel ? sandbox.Start() : sandbox.StartProgram(WD_PLAIN_WINDOW, {kHome});
  if (!app.Started()) {
    std::fprintf(stderr, "start: %s\n", app.Error().c_str());
    return false;
  }
  const auto load = server.WaitForReport("load", kLoadLimit);
  const auto loaded = Clock::now();
  if (!load) {
    std::fprintf(stderr, "%s: no load report within %lld s; it wrote:\n%s\n", kNames[program],
                 static_cast<long long>(kLoadLimit.count()), app.Log().c_str());
    return false;
  }
  sample.startMs = std::chrono::duration<double, std::milli>(loaded - start).count();
  if (!options.memory) return true;

  std::this_thread::sleep_for(kSettle);
  const std::string plugins = (sandbox.ProgramDir() / "plugins").string() + "/";
  long rss = 0, pss = 0;
  for (const wd::test::TreeProcess& process : wd::test::ProcessTree(app.Pid())) {
    if (process.exe.rfind(plugins, 0) == 0) {
      ++sample.leftOut;
      continue;
    }
    rss += process.rssKb;
    pss += process.pssKb;
    ++sample.processes;
  }
  sample.rssMb = rss / 1024.0;
  sample.pssMb = pss / 1024.0;
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field>
double MedianOf(const std::vector<Sample>& samples, Field field) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(s.*field);
  return Median(values);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "start") {
      options.memory = false;
    } else if (arg == "memory") {
      options.start = false;
    } else if (arg.rfind("--runs=", 0) == 0) {
      options.runs = std::atoi(arg.c_str() + 7);
      if (options.runs < 1) return false;
    } else if (arg.rfind("--app=", 0) == 0) {
      options.appDir = arg.substr(6);
    } else {
      return false;
    }
  }
  return options.start || options.memory;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [start|memory] [--runs=N] [--app=DIR]\n", argv[0]);
    return 2;
  }
  wd::test::PageServer server(WD_PAGES_DIR);
  if (!server.Error().empty()) {
    std::fprintf(stderr, "page server: %s\n", server.Error().c_str());
    return 1;
  }
  std::vector<Sample> samples[2];
  std::printf("%-13s %4s %10s", "program", "run", "start ms");
  if (options.memory) std::printf(" %9s %9s %6s %9s", "Rss MB", "Pss MB", "procs", "left out");
  std::printf("\n");
  for (int run = 1; run <= options.runs; ++run) {
    for (const Program program : {kWendrel, kPlainWindow}) {
      Sample s;
      if (!Measure(server, options, program, s)) return 1;
      samples[program].push_back(s);
      std::printf("%-13s %4d %10.0f", kNames[program], run, s.startMs);
      if (options.memory)
        std::printf(" %9.1f %9.1f %6d %9d", s.rssMb, s.pssMb, s.processes, s.leftOut);
      std::printf("\n");
      std::fflush(stdout);
    }
  }

  const std::vector<Sample>& ours = samples[kWendrel];
  const std::vector<Sample>& anchor = samples[kPlainWindow];
  if (options.start) {
    const double a = MedianOf(ours, &Sample::startMs), b = MedianOf(anchor, &Sample::startMs);
    std::printf("\nstart to the page's load report, ms (medians of %d interleaved runs)\n",
                options.runs);
    std::printf("  %-13s %9.0f\n  %-13s %9.0f\n  %-13s %9.2f   (aim: at most %.2f)\n", "wendrel", a,
                "plain_window", b, "ratio", a / b, kAim);
  }
  if (options.memory) {
    const double rss[2] = {MedianOf(ours, &Sample::rssMb), MedianOf(anchor, &Sample::rssMb)};
    const double pss[2] = {MedianOf(ours, &Sample::pssMb), MedianOf(anchor, &Sample::pssMb)};
    std::printf(
        "\nmemory of the process tree without the screenshot tool, MB (medians of %d "
        "interleaved runs)\n",
        options.runs);
    std::printf("  %-13s %9s %9s\n", "", "Rss", "Pss");
    std::printf("  %-13s %9.1f %9.1f\n", "wendrel", rss[0], pss[0]);
    std::printf("  %-13s %9.1f %9.1f\n", "plain_window", rss[1], pss[1]);
    std::printf("  %-13s %9.2f %9.2f   (aim: at most %.2f)\n", "ratio", rss[0] / rss[1],
                pss[0] / pss[1], kAim);
  }
  return 0;
}
