// The processes of a program as /proc shows them: a process and all its descendants, each with
// its program file and resident memory. For tests and benchmarks that look at the processes
// a program starts (WebKit's web and network processes, the screenshot tool).
//
// Threads: any; each call reads /proc afresh.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace wd::test {

struct TreeProcess {
  pid_t pid = 0;
  std::string exe;  // the program file; empty when it cannot be read
  long pssKb = 0;   // proportional and resident set sizes; 0 once the process has gone
  long rssKb = 0;
};

// The parent of every process we can see.
inline std::map<pid_t, pid_t> ParentsOfAll() {
  std::map<pid_t, pid_t> parents;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return parents;
  while (const dirent* entry = ::readdir(dir)) {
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

// `root` and all its descendants, in pid order.
inline std::vector<pid_t> ProcessTreeIds(pid_t root) {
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

inline TreeProcess ReadTreeProcess(pid_t pid) {
  TreeProcess process;
  process.pid = pid;
  char path[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
  if (n > 0 && static_cast<size_t>(n) < sizeof path) process.exe.assign(path, n);
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long kb = 0;
    if (!(fields >> key >> kb)) continue;
    if (key == "Pss:") process.pssKb = kb;
    if (key == "Rss:") process.rssKb = kb;
  }
  return process;
}

// `root` and all its descendants with their program files and memory.
inline std::vector<TreeProcess> ProcessTree(pid_t root) {
  std::vector<TreeProcess> tree;
  for (const pid_t pid : ProcessTreeIds(root)) tree.push_back(ReadTreeProcess(pid));
  return tree;
}

// The threads of a process (this one by default); 0 once it has gone.
inline size_t ThreadCount(pid_t pid = ::getpid()) {
  size_t count = 0;
  DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

// The file name of a program path ("WebKitNetworkProcess" for ".../WebKitNetworkProcess").
inline std::string ProgramName(const std::string& exe) { return exe.substr(exe.rfind('/') + 1); }

}  // namespace wd::test
