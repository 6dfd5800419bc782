// The pages the window tests load, from a local server with an ephemeral port.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/support/http_server.h"

namespace wd::test {

class TestSite {
 public:
  TestSite() {
    // /page.html records every commonFunHandle call in window.calls.
    server_.Routes().Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
      ++pageHits;
      res.set_content(
          "<html><head><title>Page one</title></head><body><p>one</p>"
          "<script>window.calls=[];function commonFunHandle(o){calls.push(o);}</script>"
          "</body></html>",
          "text/html");
    });
    server_.Routes().Get("/popup.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>Popup</title></head><body>popup</body></html>",
                      "text/html");
    });
    if (!server_.Start()) ADD_FAILURE() << "the test site does not start";
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }

  std::atomic<int> pageHits{0};

 private:
  LocalHttpServer server_;  // last: it stops before pageHits goes
};

}  // namespace wd::test
