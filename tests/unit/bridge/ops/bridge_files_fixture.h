// Test parts for the file and transfer operations: a main window that records the page
// scripts and receives the transfer reports, a local HTTP server with counted requests, and
// the program folder in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "core/common/common.h"
#include "core/transfer/work_task.h"
#include "tests/support/file_data.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/transfer_fixture.h"

namespace wd::bridge::files_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wd::test::Pattern;
using wd::test::ReadAll;

// Every regular file under `root`, relative to it.
inline std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root).string());
  }
  return files;
}

// The main window's page as the operations see it, linked while it lives: the report window's
// handle, and the page scripts in the order they ran, with the thread they ran on.
class RecordingLink final : public MainPage {
 public:
  explicit RecordingLink(os::Handle handle) : handle_(handle) {}
  os::Handle WindowHandle() const override { return handle_; }
  void RunMainFrameScript(const std::string& script) override {
    const std::lock_guard lock(mutex_);
    scripts_.push_back(script);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> Scripts() const {
    const std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::vector<std::thread::id> Threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }
  void Clear() {
    const std::lock_guard lock(mutex_);
    scripts_.clear();
    threads_.clear();
  }

 private:
  const os::Handle handle_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::thread::id> threads_;
  const RolesLink link_{{.page = this}};
};

// The answers a reply was given, in order.
using Answers = std::shared_ptr<std::vector<std::string>>;

// A reply that appends each answer it is given to `answers`, and whose page is shown in
// `window`.
inline Reply RecordingReply(Answers answers, GtkWindow* window = nullptr) {
  class Target final : public Reply::Target {
   public:
    Target(Answers answers, GtkWindow* window) : answers_(std::move(answers)), window_(window) {}
    void Send(std::string answer) override { answers_->push_back(std::move(answer)); }
    GtkWindow* Window() const override { return window_; }

   private:
    Answers answers_;
    GtkWindow* window_;
  };
  return Reply(std::make_unique<Target>(std::move(answers), window));
}

class BridgeFilesTest : public wd::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "run");
    runtimeDir_.emplace("XDG_RUNTIME_DIR", (dir_ / "run").string());
    app_ = dir_ / "app";
    fs::create_directories(app_);
    core::SetExeDir(app_.string());
    window_ = std::make_unique<wd::test::ReportWindow>();
    link_ = std::make_unique<RecordingLink>(window_->Handle());
    AddRoutes();
    ASSERT_TRUE(server_.Start());
    core::WorkTask().Init();
  }

  void TearDown() override {
    link_.reset();
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    server_.Stop();
    window_.reset();
    core::SetExeDir("");
  }

  static Json Run(std::string (*operation)(const std::string&), const Json& request) {
    return Json::parse(operation(AnswerText(request)));
  }
  // An operation that waits: started as the dispatcher starts it, then this thread's main
  // context runs until it answers; null when it does not within the limit.
  Json Run(void (*operation)(const std::string&, const Reply&), const Json& request,
           std::chrono::milliseconds limit = 30s) {
    const auto answers = std::make_shared<std::vector<std::string>>();
    operation(AnswerText(request), RecordingReply(answers));
    window_->RunUntil([&] { return !answers->empty(); }, limit);
    return answers->empty() ? Json() : Json::parse(answers->front());
  }

  int Hits(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return hits_[path];
  }
  std::vector<std::string> Uploaded() {
    const std::lock_guard lock(mutex_);
    return uploads_;
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

  // Reports of one kind whose request carried "tag" = `tag`.
  std::vector<wd::test::ReceivedReport> ReportsOf(uint32_t msg, const std::string& tag) const {
    std::vector<wd::test::ReceivedReport> out;
    for (const auto& r : window_->Reports())
      if (r.msg == msg && r.body.is_object() && r.body.value("tag", "") == tag) out.push_back(r);
    return out;
  }
  static bool Final(const wd::test::ReceivedReport& r) {
    const int stat = r.body.value("stat", -1);
    return stat == 2 || stat == 3 || r.body.value("errcode", 0) == 1;
  }
  bool WaitFinal(uint32_t msg, const std::string& tag) {
    return window_->RunUntil([&] {
      for (const auto& r : ReportsOf(msg, tag))
        if (Final(r)) return true;
      return false;
    });
  }

  const std::string body_ = Pattern(300 * 1024, 7);
  fs::path app_;
  std::unique_ptr<wd::test::ReportWindow> window_;
  std::unique_ptr<RecordingLink> link_;
  wd::test::LocalHttpServer server_;

 private:
  std::optional<wd::test::ScopedEnv> runtimeDir_;
  void Count(const std::string& path) {
    const std::lock_guard lock(mutex_);
    ++hits_[path];
  }

  void AddRoutes() {
    auto& routes = server_.Routes();
    routes.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      res.set_content(body_, "application/octet-stream");
    });
    // 404 the first time, the body afterwards.
    routes.Get("/flaky", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      if (Hits(req.path) == 1) {
        res.status = 404;
        return;
      }
      res.set_content(body_, "application/octet-stream");
    });
    // The connection is cut halfway the first time; the whole body afterwards.
    routes.Get("/cut", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      if (Hits(req.path) > 1) {
        res.set_content(body_, "application/octet-stream");
        return;
      }
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= body_.size() / 2) return false;
                                 sink.write(body_.data() + offset, body_.size() / 2);
                                 return true;
                               });
    });
    // Holds the reply while "hold" is in the query, until the test releases it.
    routes.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req.path);
      {
        std::unique_lock lock(mutex_);
        if (req.files.count("msgfile") != 0)
          uploads_.push_back(req.get_file_value("msgfile").content);
        if (req.has_param("hold")) released_cv_.wait_for(lock, 20s, [this] { return released_; });
      }
      res.set_content(R"({"ok":1})", "application/json");
    });
  }

  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, int> hits_;
  std::vector<std::string> uploads_;  // the files the server received
};

}  // namespace wd::bridge::files_test
