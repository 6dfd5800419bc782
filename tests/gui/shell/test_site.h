// The pages the window tests load, from a local server on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "tests/support/http_server.h"

namespace wd::test {

class TestSite {
 public:
  // `port` 0: an ephemeral one. The service's pages are those on port 3000.
  explicit TestSite(int port = 0) {
    // /page.html records every commonFunHandle call in window.calls.
    server_.Routes().Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
      ++pageHits;
      res.set_content(kPage, "text/html");
    });
    // The same page, answered only once ReleaseSlowPage is called.
    server_.Routes().Get("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      slowAsked_ = true;
      released_.wait_for(lock, std::chrono::seconds(30), [this] { return slowReleased_; });
      res.set_content(kPage, "text/html");
    });
    server_.Routes().Get("/popup.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>Popup</title></head><body>popup</body></html>",
                      "text/html");
    });
    if (!server_.Start(port)) ADD_FAILURE() << "the test site does not start on port " << port;
  }
  ~TestSite() { ReleaseSlowPage(); }

  std::string Url(const std::string& path) const { return server_.Url(path); }

  bool SlowPageAsked() {
    std::lock_guard lock(mutex_);
    return slowAsked_;
  }
  void ReleaseSlowPage() {
    {
      std::lock_guard lock(mutex_);
      slowReleased_ = true;
    }
    released_.notify_all();
  }

  std::atomic<int> pageHits{0};

 private:
  static constexpr char kPage[] =
      "<html><head><title>Page one</title></head><body><p>one</p>"
      "<script>window.calls=[];function commonFunHandle(o){calls.push(o);}</script>"
      "</body></html>";

  std::mutex mutex_;
  std::condition_variable released_;
  bool slowAsked_ = false;
  bool slowReleased_ = false;
  LocalHttpServer server_;  // last: it stops before the rest goes
};

}  // namespace wd::test
