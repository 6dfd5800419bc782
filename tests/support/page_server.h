// A local web server for tests of the real program: serves a folder of pages on
// 127.0.0.1:<port> and collects what those pages report. A page reports by POSTing a JSON
// object to /report (tests/fixtures/pages: {"event": "load", ...}); a test waits, with a time
// limit, for the next report that matches.
//
// Threads: the server answers on its own threads; every public call may come from any thread.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wd::test {

class PageServer {
 public:
  using Json = nlohmann::json;
  using Predicate = std::function<bool(const Json&)>;

  explicit PageServer(const std::string& folder, int port = 3000) : port_(port) {
    if (!server_.set_mount_point("/", folder)) {
      error_ = "no folder " + folder;
      return;
    }
    server_.Post("/report", [this](const httplib::Request& request, httplib::Response& response) {
      Json report = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
      if (report.is_discarded() || !report.is_object()) {
        response.status = 400;
        return;
      }
      {
        std::lock_guard lock(mutex_);
        all_.push_back(report);
        pending_.push_back(std::move(report));
      }
      arrived_.notify_all();
      response.status = 204;
    });
    // SO_REUSEADDR and not httplib's default SO_REUSEPORT: the port is free again at once
    // after an earlier server (its connections in TIME_WAIT), but a second live server on
    // it fails here instead of sharing the port's connections.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!server_.bind_to_port("127.0.0.1", port_)) {
      error_ = "cannot listen on 127.0.0.1:" + std::to_string(port_) + " (in use?)";
      return;
    }
    // The socket listens from here on; connections wait in its queue until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a loop that runs, so the destructor needs it running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server_.is_running()) error_ = "the server loop did not start";
  }
  ~PageServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Empty when the server listens.
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The first report not yet taken that matches, waiting at most `timeout` for it; it is
  // taken (a later wait does not see it again). Empty when none came in time.
  std::optional<Json> WaitForReport(const Predicate& match, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    arrived_.wait_for(lock, timeout, [&] {
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (match(*it)) {
          found = std::move(*it);
          pending_.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }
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

  // Forgets every report (between runs that use the same server).
  void ClearReports() {
    std::lock_guard lock(mutex_);
    all_.clear();
    pending_.clear();
  }

 private:
  int port_;
  httplib::Server server_;
  std::thread thread_;
  std::string error_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> all_;
  std::deque<Json> pending_;
};

}  // namespace wd::test
