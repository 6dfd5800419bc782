/*
 * Mounts the served folder and the shared script folder, records each request's Cookie header by
 * path, and queues JSON reports posted to /report, then starts listening. The first failure stops
 * setup and leaves its text in error_. all_ keeps every report; pending_ holds those WaitForReport
 * has not yet taken.
 */
#include "tests/support/page_server.h"

#include <httplib.h>

namespace wd::test {

PageServer::PageServer(const std::string& folder, int port) : port_(port) {
  httplib::Server& routes = http_.Routes();
  if (!routes.set_mount_point("/", folder)) {
    error_ = "no folder " + folder;
    return;
  }
  if (!routes.set_mount_point("/page_script", WD_PAGE_SCRIPT_DIR)) {
    error_ = "no folder " WD_PAGE_SCRIPT_DIR;
    return;
  }
  // Returning Unhandled lets every request go on to the mounts and routes after its Cookie header
  // ("" when absent) is stored.
  routes.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mutex_);
    cookies_[request.path] = request.get_header_value("Cookie");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  routes.Post("/report", [this](const httplib::Request& request, httplib::Response& response) {
    // Parsing without exceptions: malformed JSON or a non-object gets 400 and is stored nowhere.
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
  if (!http_.Start(port_))
    error_ = "cannot listen on 127.0.0.1:" + std::to_string(port_) + " (in use?)";
}

PageServer::~PageServer() = default;

std::optional<PageServer::Json> PageServer::WaitForReport(const Predicate& match,
                                                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<Json> found;
  // The scan reruns on each notify; the matching report is moved out of pending_, while all_ keeps
  // its copy.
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

}  // namespace wd::test
