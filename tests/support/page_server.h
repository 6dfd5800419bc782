// A local web server for tests of the real program: serves a folder of pages on
// 127.0.0.1:<port> and collects what those pages report. A page reports by POSTing a JSON
// object to /report (tests/fixtures/pages: {"event": "load", ...}); a test waits, with a time
// limit, for the next report that matches, and may ask which cookies a page's request carried.
// Beside every folder it serves the pages' shared script, tests/fixtures/page_script, under
// /page_script/ (the target defines WD_PAGE_SCRIPT_DIR).
//
// Threads: the server answers on its own threads; every public call may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_server.h"

namespace wd::test {

class PageServer {
 public:
  using Json = nlohmann::json;
  using Predicate = std::function<bool(const Json&)>;

  explicit PageServer(const std::string& folder, int port = 3000);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Empty when the server listens.
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The first report not yet taken that matches, waiting at most `timeout` for it; it is
  // taken (a later wait does not see it again). Empty when none came in time.
  std::optional<Json> WaitForReport(const Predicate& match, std::chrono::milliseconds timeout);
  // The same for the report whose "event" is `event`.
  std::optional<Json> WaitForReport(const std::string& event, std::chrono::milliseconds timeout) {
    return WaitForReport([&event](const Json& r) { return IsEvent(r, event); }, timeout);
  }

  // Every report received so far, taken or not, in order of arrival.
  std::vector<Json> Reports() const {
    std::lock_guard lock(mutex_);
    return all_;
  }
  std::vector<Json> Reports(const std::string& event) const {
    std::vector<Json> out;
    for (auto& r : Reports())
      if (IsEvent(r, event)) out.push_back(std::move(r));
    return out;
  }
  static bool IsEvent(const Json& report, const std::string& event) {
    const auto it = report.find("event");
    return it != report.end() && it->is_string() && it->get_ref<const std::string&>() == event;
  }

  // The Cookie header of the latest request for `path` ("" when it had none); empty when
  // nothing asked for the path.
  std::optional<std::string> CookieHeader(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = cookies_.find(path);
    if (it == cookies_.end()) return std::nullopt;
    return it->second;
  }

  // Forgets every report (between runs that use the same server).
  void ClearReports() {
    std::lock_guard lock(mutex_);
    all_.clear();
    pending_.clear();
  }

 private:
  int port_;
  std::string error_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> all_;
  std::deque<Json> pending_;
  std::map<std::string, std::string> cookies_;
  // Last: it stops serving before the reports go.
  LocalHttpServer http_;
};

}  // namespace wd::test
