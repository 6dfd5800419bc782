// The real wendrel's main window from the outside: the ZIZ client's close message, the
// transfer reports, the power manager's resume and the online state reach the page of a
// local server on 127.0.0.1:3000 (tests/fixtures/pages/mainwin), which reports back; and the
// clipboard a page fills outlives the program (tests/fixtures/pages/clipboard).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/os/messages.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/child_process.h"
#include "tests/support/clipboard_peer.h"
#include "tests/support/fake_logind.h"
#include "tests/support/page_server.h"
#include "tests/support/scoped_env.h"

namespace wd::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Bounds of a hang, not expectations (kLoadLimit and kScriptLimit: tests/support/app_sandbox.h).
constexpr auto kExitLimit = 30s;

constexpr uint32_t kWmFileUpload = 10551;
constexpr uint32_t kWmFileDownload = 10552;
constexpr uint32_t kWmFileDownloadCopy = 10553;

os::Message TextMessage(uint32_t msg, const std::string& text) {
  return os::Message{msg, 0, 0, std::vector<uint8_t>(text.begin(), text.end())};
}

class MainWindowAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.Error(), "");
    ASSERT_EQ(sandbox_.Error(), "");
    // Messages from this process go to the sandbox's windows.
    runtimeDir_.emplace("XDG_RUNTIME_DIR", sandbox_.RuntimeDir().string());
  }

  // Starts the program and waits for its page and its handle; 0 on failure.
  int64_t Start(const std::vector<std::string>& args = {},
                std::vector<std::string> env = kDebugEnv) {
    app_ = &sandbox_.Start(args, env);
    EXPECT_TRUE(app_->Started()) << app_->Error();
    load_ = server_.WaitForReport("load", kLoadLimit);
    EXPECT_TRUE(load_) << "no load report; the program wrote:\n" << app_->Log();
    if (!load_) return 0;
    const auto deadline = std::chrono::steady_clock::now() + kLoadLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto handle = sandbox_.ReadHandleFile(); handle && *handle > 0) return *handle;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no handle in ko.koh";
    return 0;
  }

  PageServer server_{std::string(WD_PAGES_DIR) + "/mainwin"};
  AppSandbox sandbox_;
  std::optional<ScopedEnv> runtimeDir_;
  AppProcess* app_ = nullptr;
  std::optional<Json> load_;
};

// The ZIZ client starts the program beside itself; its close message ends it with exit code 0.
TEST_F(MainWindowAppTest, ZizCloseMessageEndsTheProgramWithExitCodeZero) {
  ChildOptions options;
  options.withInput = true;
  options.env = sandbox_.Environment(kDebugEnv);
  const fs::path clientLog = sandbox_.RuntimeDir() / "client.log";
  ChildProcess peer({std::string(WD_FIXTURE_DIR) + "/ziz_peer",
                     "--client-output=" + clientLog.string(), sandbox_.ExePath().string()},
                    options);
  ASSERT_TRUE(peer.ReadLineStartingWith("started", kLoadLimit));
  ASSERT_TRUE(server_.WaitForReport("load", kLoadLimit)) << "no load report";
  int64_t handle = 0;
  const auto deadline = std::chrono::steady_clock::now() + kLoadLimit;
  while (handle <= 0 && std::chrono::steady_clock::now() < deadline) {
    handle = sandbox_.ReadHandleFile().value_or(0);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(handle, 0) << "no handle in ko.koh";
  // The handle file: the digits and CR LF, nothing else.
  EXPECT_EQ(sandbox_.ReadHandleFileText(), std::to_string(handle) + "\r\n");

  // A plain close request only hides the window: the process stays.
  EXPECT_TRUE(
      os::PostMessage(static_cast<os::Handle>(handle), os::Message{os::WM_CLOSE, 0, 0, {}}));
  ASSERT_TRUE(peer.WriteLine("ping"));
  ASSERT_TRUE(peer.ReadLineStartingWith("pong", kScriptLimit));
  EXPECT_FALSE(peer.ReadLineStartingWith("client-exited", 2s).has_value());

  ASSERT_TRUE(peer.WriteLine("close " + std::to_string(handle)));
  const auto exited = peer.ReadLineStartingWith("client-exited", kExitLimit);
  std::ifstream log(clientLog);
  const std::string written((std::istreambuf_iterator<char>(log)),
                            std::istreambuf_iterator<char>());
  ASSERT_TRUE(exited.has_value()) << written;
  EXPECT_EQ(*exited, "client-exited code=0") << written;
  EXPECT_FALSE(os::IsWindow(static_cast<os::Handle>(handle)));
  peer.WriteLine("exit");
}

TEST_F(MainWindowAppTest, TransferReportsReachThePageUnchanged) {
  const int64_t handle = Start();
  ASSERT_GT(handle, 0);
  struct Case {
    uint32_t msg;
    const char* function;
    std::string text;
  };
  const Case cases[] = {
      {kWmFileUpload, "uploadFileCallback",
       R"({"stat":1,"progress":42,"_data":{"filepath":"/tmp/报告.pdf"}})"},
      {kWmFileDownload, "downloadFileCallback", R"({"stat":2,"errcode":0,"errmsg":""})"},
      {kWmFileDownloadCopy, "downloadFileCopyCallback", R"({"stat":3,"list":[1,2,3]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // The transfer worker sends synchronously and waits for the window's answer.
    EXPECT_TRUE(
        os::SendMessage(static_cast<os::Handle>(handle), TextMessage(c.msg, c.text)).has_value());
    const auto report = server_.WaitForReport(c.function, kScriptLimit);
    ASSERT_TRUE(report) << app_->Log();
    EXPECT_EQ(report->at("arg"), Json::parse(c.text));
  }
}

TEST_F(MainWindowAppTest, LoginWindowSizeAndOnlineState) {
  ASSERT_GT(Start({"logintype=0"}), 0);
  // 384 x 576 at 96 dpi, less the 1-px frame margins and the 26-px title bar.
  EXPECT_EQ(load_->value("innerWidth", 0), 384 - 2);
  EXPECT_EQ(load_->value("innerHeight", 0), 576 - 1 - 26);
  const auto online = server_.WaitForReport("dealOnlineEvent", kScriptLimit);
  ASSERT_TRUE(online) << app_->Log();
  EXPECT_TRUE(online->at("arg").is_boolean());
  EXPECT_TRUE(server_.WaitForReport("dealOnlineEvent", kScriptLimit)) << "it comes on every tick";
}

TEST_F(MainWindowAppTest, ResumeFromSleepReachesThePage) {
  FakeLogind logind;
  ASSERT_EQ(logind.Error(), "");
  std::vector<std::string> env = kDebugEnv;
  env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + logind.Address());
  ASSERT_GT(Start({}, env), 0);
  logind.SleepAndResume();
  EXPECT_TRUE(server_.WaitForReport("dealAwakenEvent", kScriptLimit)) << app_->Log();
  EXPECT_FALSE(server_.WaitForReport("dealAwakenEvent", 2s)) << "going to sleep is no resume";
}

// An update package waiting in the program folder is unpacked before the window shows.
TEST_F(MainWindowAppTest, UpdatePackageIsUnpackedAtStart) {
  const fs::path zipPath = sandbox_.ProgramDir() / "diVaderud.zip";
  zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip(zip, "plugins/update/readme.txt", &info, nullptr, 0, nullptr, 0,
                                nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION),
            ZIP_OK);
  const std::string text = "updated";
  ASSERT_EQ(zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

  ASSERT_GT(Start(), 0);
  std::ifstream in(sandbox_.ProgramDir() / "plugins" / "update" / "readme.txt");
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, text) << app_->Log();
  EXPECT_FALSE(fs::exists(zipPath));
}

// The text a page put on the clipboard is still there after the page ended the program: the
// desktop's clipboard manager took it.
TEST(ClipboardAppTest, TextThePageCopiedStaysAfterTheProgramEnds) {
  const auto manager = StartReady({kClipboardManager});
  ASSERT_NE(manager, nullptr);
  PageServer server(std::string(WD_PAGES_DIR) + "/clipboard");
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");
  AppProcess& app = sandbox.Start({}, kDebugEnv);
  ASSERT_TRUE(app.Started()) << app.Error();
  const auto copied = server.WaitForReport("copied", kLoadLimit);
  ASSERT_TRUE(copied.has_value()) << "no report from the page; the program wrote:\n" << app.Log();
  EXPECT_EQ(copied->at("answer").at("errcode"), 0);
  EXPECT_EQ(app.Wait(kExitLimit), 0) << app.Log();
  EXPECT_EQ(PeerLine(*manager).rfind("saved ", 0), 0u);
  EXPECT_EQ(PeerReads("UTF8_STRING"), "留下 after the exit");
}

}  // namespace
}  // namespace wd::test
