// Start-up time and memory of wendrel against the smallest WebKitGTK program (plain_window)
// showing the same page. Each run starts the program in a fresh sandbox (empty WebKit caches
// and stores) and measures:
//   start   from the spawn to the arrival of the page's load report at the local server;
//   memory  after the load (and a short settling time), summed over the program's process and
//           all its descendants (WebKit's web and network processes...): Pss and Rss from
//           /proc/<pid>/smaps_rollup.
// The two programs alternate, so slow drifts of the machine hit both alike. Prints each run
// and the medians with the ratios wendrel / plain window.
//
// Needs a display (scripts/bench runs it under xvfb-run when there is none) and port 3000.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_sandbox.h"
#include "tests/support/page_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr auto kLoadLimit = 60s;
constexpr auto kSettle = 1s;
const std::string kHome = "http://127.0.0.1:3000/rozeravede/home.html";

struct Sample {
  double startMs = 0;
  double pssMb = 0;
  double rssMb = 0;
  int processes = 0;
};

// The parent of every process we can see.
std::map<pid_t, pid_t> ParentsOfAll() {
  std::map<pid_t, pid_t> parents;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return parents;
  while (dirent* entry = ::readdir(dir)) {
    const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so read after the last
    // ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid) parents[pid] = ppid;
  }
  ::closedir(dir);
  return parents;
}

// `root` and all its descendants.
std::vector<pid_t> ProcessTree(pid_t root) {
  const auto parents = ParentsOfAll();
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parents) {
      if (tree.count(ppid) != 0 && tree.insert(pid).second) grew = true;
    }
  }
  return {tree.begin(), tree.end()};
}

// Pss and Rss of one process in kB; zeros when it has gone.
std::pair<long, long> PssRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long pss = 0, rss = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long kb = 0;
    if (!(fields >> key >> kb)) continue;
    if (key == "Pss:") pss = kb;
    if (key == "Rss:") rss = kb;
  }
  return {pss, rss};
}

// One run; false with a message on stderr when it failed.
bool Measure(wd::test::PageServer& server, bool wendrel, const std::string& plainWindow,
             Sample& sample) {
  wd::test::AppSandbox sandbox;
  if (!sandbox.Error().empty()) {
    std::fprintf(stderr, "sandbox: %s\n", sandbox.Error().c_str());
    return false;
  }
  server.ClearReports();
  const auto start = Clock::now();
  wd::test::AppProcess& app =
      wendrel ? sandbox.Start() : sandbox.StartProgram(plainWindow, {kHome});
  if (!app.Started()) {
    std::fprintf(stderr, "start: %s\n", app.Error().c_str());
    return false;
  }
  const auto load = server.WaitForReport("load", kLoadLimit);
  const auto loaded = Clock::now();
  if (!load) {
    std::fprintf(stderr, "%s: no load report within %lld s; it wrote:\n%s\n",
                 wendrel ? "wendrel" : "plain_window", static_cast<long long>(kLoadLimit.count()),
                 app.Log().c_str());
    return false;
  }
  sample.startMs = std::chrono::duration<double, std::milli>(loaded - start).count();
  std::this_thread::sleep_for(kSettle);
  long pss = 0, rss = 0;
  const auto tree = ProcessTree(app.Pid());
  for (const pid_t pid : tree) {
    const auto [p, r] = PssRssKb(pid);
    pss += p;
    rss += r;
  }
  sample.pssMb = pss / 1024.0;
  sample.rssMb = rss / 1024.0;
  sample.processes = static_cast<int>(tree.size());
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main() {
  wd::test::PageServer server(WD_PAGES_DIR);
  if (!server.Error().empty()) {
    std::fprintf(stderr, "page server: %s\n", server.Error().c_str());
    return 1;
  }
  std::vector<Sample> samples[2];  // [0] wendrel, [1] plain window
  const char* names[2] = {"wendrel", "plain_window"};
  std::printf("%-13s %4s %10s %9s %9s %6s\n", "program", "run", "start ms", "Pss MB", "Rss MB",
              "procs");
  for (int run = 1; run <= kRuns; ++run) {
    for (int which = 0; which < 2; ++which) {
      Sample s;
      if (!Measure(server, which == 0, WD_PLAIN_WINDOW, s)) return 1;
      samples[which].push_back(s);
      std::printf("%-13s %4d %10.0f %9.1f %9.1f %6d\n", names[which], run, s.startMs, s.pssMb,
                  s.rssMb, s.processes);
      std::fflush(stdout);
    }
  }
  double median[2][3];
  for (int which = 0; which < 2; ++which) {
    std::vector<double> start, pss, rss;
    for (const auto& s : samples[which]) {
      start.push_back(s.startMs);
      pss.push_back(s.pssMb);
      rss.push_back(s.rssMb);
    }
    median[which][0] = Median(start);
    median[which][1] = Median(pss);
    median[which][2] = Median(rss);
  }
  std::printf("\nmedians of %d runs\n", kRuns);
  std::printf("%-13s %10s %9s %9s\n", "", "start ms", "Pss MB", "Rss MB");
  for (int which = 0; which < 2; ++which)
    std::printf("%-13s %10.0f %9.1f %9.1f\n", names[which], median[which][0], median[which][1],
                median[which][2]);
  std::printf("%-13s %10.2f %9.2f %9.2f   (aim: at most 1.20)\n", "ratio",
              median[0][0] / median[1][0], median[0][1] / median[1][1],
              median[0][2] / median[1][2]);
  return 0;
}
