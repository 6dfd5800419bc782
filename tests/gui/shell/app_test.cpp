// The real wendrel from the outside: copies of the program in sandboxes, started as real
// processes, showing the test pages of a local server on 127.0.0.1:3000 that report back what
// they saw (tests/fixtures/pages).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/fd.h"
#include "tests/fixtures/ziz_peer/peer_lines.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/child_process.h"
#include "tests/support/file_data.h"
#include "tests/support/http_server.h"
#include "tests/support/page_server.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"

namespace wd::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kHome = "http://127.0.0.1:3000/rozeravede/home.html";
constexpr char kTitle[] = "Wendrel test home";

// Bounds of a hang, not expectations of speed (kLoadLimit and kScriptLimit are in
// tests/support/app_sandbox.h).
// A later copy only hands its argument over and ends.
constexpr auto kHandOverLimit = 30s;
// The same when the handle file names a window that does not answer (the send gives up after
// its own time limit).
constexpr auto kStaleLimit = 45s;
// How long a test watches that nothing more arrives.
constexpr auto kQuietTime = 2s;

// A handle no window of the sandbox has.
constexpr int64_t kStaleHandle = 1999999999;

// A commonFunHandle report whose object carries `argument` as data.argument.
bool IsCall(const Json& report, const std::string& argument) {
  if (!PageServer::IsEvent(report, "commonFunHandle")) return false;
  const Json* node = &report;
  for (const char* key : {"arg", "data", "argument"}) {
    if (!node->is_object() || !node->contains(key)) return false;
    node = &node->at(key);
  }
  return *node == Json(argument);
}

// What the page receives for a link handed to the client.
Json ProtocolEntry(const std::string& argument) {
  return Json{{"HandType", "protocolEntry"}, {"data", {{"argument", argument}}}};
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.Error(), "");
    ASSERT_EQ(sandbox_.Error(), "");
  }

  // Starts a copy in `sandbox` and waits for its start page's load report.
  std::optional<Json> StartAndLoad(AppSandbox& sandbox, AppProcess*& app,
                                   const std::vector<std::string>& args = {}) {
    app = &sandbox.Start(args, kDebugEnv);
    EXPECT_TRUE(app->Started()) << app->Error();
    auto load = server_.WaitForReport("load", kLoadLimit);
    EXPECT_TRUE(load.has_value()) << "no load report; the program wrote:\n" << app->Log();
    return load;
  }

  // The handle the running copy writes to ko.koh once its window shows; 0 when none came.
  static int64_t WaitForHandleFile(const AppSandbox& sandbox,
                                   std::optional<int64_t> other = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + kLoadLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto handle = sandbox.ReadHandleFile();
      if (handle && *handle > 0 && handle != other) return *handle;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  // Runs a later copy of `sandbox` (with `env` besides the debug output) and checks that it
  // ends with exit code `expected` within `limit`; answers its log.
  static std::string RunLaterCopy(AppSandbox& sandbox, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit, int expected = 0,
                                  std::vector<std::string> env = {}) {
    env.insert(env.end(), kDebugEnv.begin(), kDebugEnv.end());
    AppProcess& second = sandbox.Start(args, env);
    EXPECT_TRUE(second.Started()) << second.Error();
    if (!second.Started()) return {};
    const auto start = std::chrono::steady_clock::now();
    const auto code = second.Wait(limit);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(code, std::optional<int>(expected)) << "after " << took.count() << " ms; it wrote:\n"
                                                  << second.Log();
    return second.Log();
  }
  std::string RunLaterCopy(const std::vector<std::string>& args, std::chrono::milliseconds limit,
                           int expected = 0) {
    return RunLaterCopy(sandbox_, args, limit, expected);
  }

  // The server first, so the programs are gone before it stops.
  PageServer server_{WD_PAGES_DIR};
  AppSandbox sandbox_;
};

TEST_F(AppTest, ShowsTheServicePageAndPublishesItsWindow) {
  AppProcess* app = nullptr;
  const auto load = StartAndLoad(sandbox_, app);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->value("title", ""), kTitle);
  EXPECT_EQ(load->value("href", ""), kHome);
  EXPECT_EQ(load->value("hash", "?"), "");

  // The shown main window names itself in ko.koh, and its message endpoint listens there.
  const int64_t handle = WaitForHandleFile(sandbox_);
  ASSERT_GT(handle, 0) << "no handle in ko.koh: "
                       << sandbox_.ReadHandleFileText().value_or("(no file)");
  struct stat st {};
  const auto endpoint = sandbox_.RuntimeDir() / "wendrel" / std::to_string(handle);
  ASSERT_EQ(::stat(endpoint.c_str(), &st), 0) << endpoint;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_FALSE(app->Wait(0ms).has_value()) << "the program ended:\n" << app->Log();
}

// The program folder is where the executable really is, whatever its name and however it was
// reached.
TEST_F(AppTest, RenamedExecutableStartedThroughASymlinkKeepsItsRealFolder) {
  AppSandbox::Options options;
  options.exeName = "wendrelShowMenu";
  AppSandbox renamed(options);
  ASSERT_EQ(renamed.Error(), "");
  const fs::path linkDir = renamed.RuntimeDir().parent_path() / "elsewhere";
  fs::create_directory(linkDir);
  fs::create_symlink(renamed.ExePath(), linkDir / "wendrel");

  AppProcess& app = renamed.StartProgram(linkDir / "wendrel", {}, kDebugEnv);
  ASSERT_TRUE(app.Started()) << app.Error();
  const auto load = server_.WaitForReport("load", kLoadLimit);
  ASSERT_TRUE(load) << app.Log();
  EXPECT_EQ(load->value("href", ""), kHome);
  EXPECT_GT(WaitForHandleFile(renamed), 0);
  EXPECT_FALSE(fs::exists(linkDir / kHandleFileName));
}

TEST_F(AppTest, LaterCopyHandsItsFirstArgumentToTheRunningCopy) {
  AppProcess* first = nullptr;
  ASSERT_TRUE(StartAndLoad(sandbox_, first));
  ASSERT_GT(WaitForHandleFile(sandbox_), 0);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> call;  // the argument the page receives; none: no call
  };
  const Case cases[] = {
      {"protocol link", {"wendrel://abc"}, "wendrel://abc"},
      {"no argument", {}, std::nullopt},
      {"scheme in capitals", {"WENDREL://abc"}, std::nullopt},
      {"link inside a parameter", {"open=wendrel://chat?id=7&x=1"}, "open=wendrel://chat?id=7&x=1"},
      {"only the first argument counts", {"plain", "wendrel://second"}, std::nullopt},
      {"non-ASCII text", {"wendrel://打开?名称=值"}, "wendrel://打开?名称=值"},
      {"text that would break a script",
       {R"(wendrel://x"});alert(1);('\</script>)"},
       R"(wendrel://x"});alert(1);('\</script>)"},
  };
  // A temporary file of the running copy stays: later copies sweep nothing.
  const fs::path busy = sandbox_.ProgramDir() / "res" / "local" / ".wdtmp-busy01";
  fs::create_directories(busy.parent_path());
  std::ofstream(busy) << "being written";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunLaterCopy(c.args, kHandOverLimit);
  }
  EXPECT_TRUE(fs::exists(busy));
  for (const auto& c : cases) {
    if (!c.call) continue;
    SCOPED_TRACE(c.name);
    const auto report =
        server_.WaitForReport([&](const Json& r) { return IsCall(r, *c.call); }, kScriptLimit);
    ASSERT_TRUE(report) << "the page got no commonFunHandle; the running copy wrote:\n"
                        << first->Log();
    EXPECT_EQ(report->at("arg"), ProtocolEntry(*c.call));
  }
  const auto extra = server_.WaitForReport("commonFunHandle", kQuietTime);
  EXPECT_FALSE(extra) << "unexpected call: " << extra->dump();
  // A hand-over never reloads the page, and the running copy stays.
  EXPECT_EQ(server_.Reports("load").size(), 1u);
  EXPECT_FALSE(first->Wait(0ms).has_value()) << first->Log();
}

// A socket in the runtime folder under `handle`: left behind by a copy that ended (listening
// false) or held by a process that never answers (listening true).
base::UniqueFd MakeEndpointFile(const AppSandbox& sandbox, int64_t handle, bool listening) {
  const auto dir = sandbox.RuntimeDir() / "wendrel";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  const std::string path = (dir / std::to_string(handle)).string();
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!fd.valid() || path.size() >= sizeof addr.sun_path) return {};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  if (listening && ::listen(fd.get(), 8) != 0) return {};
  if (!listening) fd.reset();
  return fd;
}

// A later copy that finds the lock taken but reaches no window through either handle file
// says so and fails; either file naming the running copy is enough.
TEST_F(AppTest, ALaterCopyThatReachesNoWindowSaysSoAndFails) {
  AppProcess* first = nullptr;
  ASSERT_TRUE(StartAndLoad(sandbox_, first));
  const int64_t handle = WaitForHandleFile(sandbox_);
  ASSERT_GT(handle, 0);
  ASSERT_NE(handle, kStaleHandle);
  const fs::path shared = sandbox_.SharedHandleFilePath();
  EXPECT_EQ(sandbox_.ReadHandleFileText(shared), sandbox_.ReadHandleFileText());

  enum class Endpoint { kNone, kLeftBehind, kNeverAnswers };
  struct Case {
    const char* name;
    std::string fileText;
    Endpoint endpoint;
  };
  const std::string stale = std::to_string(kStaleHandle);
  const Case cases[] = {
      {"no endpoint", stale + "\n", Endpoint::kNone},
      {"endpoint file of an ended copy", stale + "\n", Endpoint::kLeftBehind},
      {"endpoint that never answers", stale + "\n", Endpoint::kNeverAnswers},
      {"not a number", "window\n", Endpoint::kNone},
      {"empty file", "", Endpoint::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(sandbox_.RuntimeDir() / "wendrel" / stale, ec);
    base::UniqueFd holder;
    if (c.endpoint != Endpoint::kNone) {
      holder = MakeEndpointFile(sandbox_, kStaleHandle, c.endpoint == Endpoint::kNeverAnswers);
      ASSERT_TRUE(c.endpoint == Endpoint::kLeftBehind || holder.valid());
    }
    ASSERT_TRUE(sandbox_.WriteHandleFile(c.fileText));
    ASSERT_TRUE(sandbox_.WriteHandleFile(c.fileText, shared));
    const std::string log = RunLaterCopy({"wendrel://stale"}, kStaleLimit, 1);
    EXPECT_NE(log.find("no window of it answers"), std::string::npos) << log;
    EXPECT_EQ(sandbox_.ReadHandleFileText(), c.fileText)
        << "the running copy rewrote ko.koh meanwhile";
    EXPECT_EQ(sandbox_.ReadHandleFileText(shared), c.fileText);
  }
  const auto call = server_.WaitForReport("commonFunHandle", kQuietTime);
  EXPECT_FALSE(call) << "the link reached the page through a stale handle: " << call->dump();

  // The running copy is unharmed: its own handle in either file is enough.
  const std::string own = std::to_string(handle) + "\n";
  struct Restore {
    const char* link;
    std::string sharedText, folderText;
  };
  for (const Restore& r : {Restore{"wendrel://after-shared", own, stale + "\n"},
                           Restore{"wendrel://after-folder", stale + "\n", own}}) {
    SCOPED_TRACE(r.link);
    ASSERT_TRUE(sandbox_.WriteHandleFile(r.sharedText, shared));
    ASSERT_TRUE(sandbox_.WriteHandleFile(r.folderText));
    RunLaterCopy({r.link}, kStaleLimit);
    EXPECT_TRUE(
        server_.WaitForReport([&](const Json& j) { return IsCall(j, r.link); }, kScriptLimit))
        << first->Log();
  }
}

// One copy runs per user, whatever program folder it was started from: a copy of another
// folder hands its link to the running one through the handle it keeps beside the lock.
TEST_F(AppTest, ALaterCopyFromAnotherProgramFolderHandsItsLinkOver) {
  AppProcess* first = nullptr;
  ASSERT_TRUE(StartAndLoad(sandbox_, first));
  ASSERT_GT(WaitForHandleFile(sandbox_), 0);

  AppSandbox other;
  ASSERT_EQ(other.Error(), "");
  // The same user's session: the running copy's runtime and configuration folders.
  const std::vector<std::string> sameUser = {"XDG_RUNTIME_DIR=" + sandbox_.RuntimeDir().string(),
                                             "XDG_CONFIG_HOME=" + sandbox_.ConfigDir().string(),
                                             "XDG_CACHE_HOME=" + sandbox_.CacheDir().string(),
                                             "XDG_DATA_HOME=" + sandbox_.DataDir().string()};
  const std::string link = "wendrel://chat?id=7&from=elsewhere";
  RunLaterCopy(other, {link}, kStaleLimit, 0, sameUser);
  const auto report =
      server_.WaitForReport([&](const Json& r) { return IsCall(r, link); }, kScriptLimit);
  ASSERT_TRUE(report) << "the link was lost; the running copy wrote:\n" << first->Log();
  EXPECT_EQ(report->at("arg"), ProtocolEntry(link));
  // The later copy ran no window of its own and left no handle in its folder.
  EXPECT_EQ(server_.Reports("load").size(), 1u);
  EXPECT_FALSE(fs::exists(other.HandleFilePath()));
  EXPECT_FALSE(first->Wait(0ms).has_value()) << first->Log();
}

// What a copy that ended without clean-up leaves (its handle file, endpoint file and lock
// file) does not keep the next copy from starting as the first, and the temporary files it
// left under res/local are removed.
TEST_F(AppTest, LeftoversOfAnEndedCopyDoNotStopAStart) {
  const fs::path local = sandbox_.ProgramDir() / "res" / "local";
  const std::vector<fs::path> leftovers = {local / ".wdtmp-a1B2c3",
                                           local / "files" / "2024-05" / ".wdtmp-Zz9Yy8"};
  const std::vector<fs::path> kept = {local / "item", local / ".hidden",
                                      local / "files" / "2024-05" / "photo.png"};
  for (const fs::path& file : leftovers) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(1 << 20, 'p');
  }
  for (const fs::path& file : kept) std::ofstream(file) << "mine";
  MakeEndpointFile(sandbox_, kStaleHandle, /*listening=*/false);
  { std::ofstream lock(sandbox_.RuntimeDir() / "wendrel" / "wendrel.lock"); }
  ASSERT_TRUE(sandbox_.WriteHandleFile(std::to_string(kStaleHandle) + "\n"));

  AppProcess* app = nullptr;
  const auto load = StartAndLoad(sandbox_, app);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->value("title", ""), kTitle);
  EXPECT_GT(WaitForHandleFile(sandbox_, kStaleHandle), 0) << "ko.koh still names the ended copy";
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// Every regular file under `root`.
std::vector<fs::path> RegularFilesUnder(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

// Serves a body of twice `half` bytes at /part: the first half, then it holds the reply until
// it goes.
class StallingServer {
 public:
  explicit StallingServer(size_t half) : body_(Pattern(2 * half, 5)) {
    server_.Routes().Get("/part", [this, half](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this, half](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset < half) {
                                   return sink.write(body_.data() + offset,
                                                     std::min(length, half - offset));
                                 }
                                 std::unique_lock lock(mutex_);
                                 released_.wait_for(lock, 60s, [this] { return done_; });
                                 return false;
                               });
    });
    if (!server_.Start()) ADD_FAILURE() << "the stalling server does not start";
  }
  ~StallingServer() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    released_.notify_all();
    server_.Stop();
  }
  std::string Url() const { return server_.Url("/part"); }

 private:
  const std::string body_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  LocalHttpServer server_;
};

// A download killed before its rename leaves no file that counts: nothing the cache or its
// lookup takes for the file, only our temporary part, which the next start removes.
TEST_F(AppTest, ADownloadKilledBeforeItsRenameLeavesNoFileThatCounts) {
  // Past the first few MB, so the part is being flushed as it grows when the kill comes.
  constexpr size_t kHalf = size_t{12} << 20;
  StallingServer server(kHalf);

  const fs::path local = sandbox_.ProgramDir() / "res" / "local";
  const std::string peer = std::string(WD_FIXTURE_DIR) + "/download_peer";
  const std::string url = server.Url();
  ChildProcess download({peer, "cache", sandbox_.ProgramDir().string(), url, "part.bin"});
  ASSERT_TRUE(download.Started()) << download.Error();
  // The peer reports a count once it has written that many bytes to its file.
  const std::string halfWritten = "downloadWork({\"workcount\":" + std::to_string(kHalf) + "});";
  bool halfway = false;
  while (!halfway) {
    const auto line = download.ReadLine(kScriptLimit);
    if (!line) break;
    halfway = *line == halfWritten;
  }
  ASSERT_TRUE(halfway) << "the download did not reach the stall";
  ::kill(download.Pid(), SIGKILL);  // a crash: no chance to clean up
  EXPECT_EQ(download.Wait(kScriptLimit), std::optional<int>(128 + SIGKILL));

  // All there is: the part, beside the URL's cache folder, which holds nothing, and its note.
  const std::vector<fs::path> left = RegularFilesUnder(local / "files");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(RegularFilesUnder(local / "parts").size(), 1u);
  const fs::path part = left.front();
  EXPECT_EQ(part.filename().string().rfind(".wdtmp-", 0), 0u) << part;
  EXPECT_EQ(part.parent_path(), local / "files");
  EXPECT_EQ(fs::file_size(part), kHalf);
  ChildProcess lookup({peer, "cached", sandbox_.ProgramDir().string(), url});
  const auto answer = lookup.ReadLine(kScriptLimit);
  ASSERT_TRUE(answer) << lookup.Error();
  const Json cached = Json::parse(*answer, nullptr, false);
  EXPECT_EQ(cached.value("errcode", -1), 0) << *answer;
  EXPECT_EQ(cached.value("content", true), false) << *answer;

  AppProcess* app = nullptr;
  ASSERT_TRUE(StartAndLoad(sandbox_, app));
  EXPECT_GT(WaitForHandleFile(sandbox_), 0);
  EXPECT_FALSE(fs::exists(part)) << "the start left the part";
  EXPECT_TRUE(RegularFilesUnder(local / "files").empty());
  EXPECT_TRUE(RegularFilesUnder(local / "parts").empty());
}

// A download to a folder the user chose, killed before its rename: its part there is noted
// under res/local while it is written, and the next start removes it.
TEST_F(AppTest, APartLeftInAChosenFolderGoesAtTheNextStart) {
  constexpr size_t kHalf = size_t{4} << 20;
  StallingServer server(kHalf);
  TempDir chosen;
  const fs::path target = chosen.Path() / "kept.bin";
  ChildProcess download({std::string(WD_FIXTURE_DIR) + "/download_peer", "copy",
                         sandbox_.ProgramDir().string(), server.Url(), target.string()});
  ASSERT_TRUE(download.Started()) << download.Error();
  // The part grows to the stall.
  fs::path part;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (part.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const fs::path& file : RegularFilesUnder(chosen.Path())) {
      std::error_code ec;
      if (file.filename().string().rfind(".wdtmp-", 0) == 0 && fs::file_size(file, ec) >= kHalf)
        part = file;
    }
    if (part.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(part.empty()) << "the download did not reach the stall";
  download.Kill();
  download.Wait(30s);
  ASSERT_TRUE(fs::exists(part));

  AppProcess* app = nullptr;
  ASSERT_TRUE(StartAndLoad(sandbox_, app));
  EXPECT_GT(WaitForHandleFile(sandbox_), 0);
  EXPECT_FALSE(fs::exists(part)) << "the start left the part";
  EXPECT_TRUE(RegularFilesUnder(chosen.Path()).empty());
  EXPECT_TRUE(RegularFilesUnder(sandbox_.ProgramDir() / "res/local/parts").empty());
}

// The screenshot tools of `sandbox` that run.
std::vector<pid_t> ScreenshotTools(const AppSandbox& sandbox) {
  const std::string tool = (sandbox.ProgramDir() / "plugins/sc2/Snipaste.exe").string();
  std::vector<pid_t> found;
  for (const os::ProcessInfo& process : os::ListOwnProcesses())
    if (process.exePath == tool) found.push_back(process.pid);
  return found;
}

// Told to end by a signal, the program ends as its exit does: the screenshot tool it started
// goes with it.
TEST_F(AppTest, TermAndIntEndTheScreenshotToolToo) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    AppSandbox sandbox;
    ASSERT_EQ(sandbox.Error(), "");
    AppProcess* app = nullptr;
    ASSERT_TRUE(StartAndLoad(sandbox, app));
    const auto deadline = std::chrono::steady_clock::now() + kLoadLimit;
    while (ScreenshotTools(sandbox).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(ScreenshotTools(sandbox).empty()) << "the tool did not start";
    // The program reaches the tool through its window, as its exit does: wait until the tool
    // has registered it (the file of its class and title in the runtime folder).
    const fs::path toolWindow = sandbox.RuntimeDir() / "wendrel" / "Qt5QWindowIcon#Snipaste.window";
    while (!fs::exists(toolWindow) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(toolWindow)) << "the tool's window did not come up";
    ASSERT_EQ(::kill(app->Pid(), signal), 0);
    EXPECT_EQ(app->Wait(kLoadLimit), std::optional<int>(0)) << app->Log();
    // The tool was told to end on the way out; it may take a moment to go.
    const auto gone = std::chrono::steady_clock::now() + kLoadLimit;
    while (!ScreenshotTools(sandbox).empty() && std::chrono::steady_clock::now() < gone)
      std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ScreenshotTools(sandbox).empty()) << "the tool outlived the program:\n"
                                                  << app->Log();
  }
}

struct StartPageCase {
  const char* name;
  std::vector<std::string> args;
  std::string hash;
};
void PrintTo(const StartPageCase& c, std::ostream* os) { *os << c.name; }

// One program start per case, each in a sandbox of its own: a first copy each time.
class StartPageTest : public AppTest, public ::testing::WithParamInterface<StartPageCase> {};

TEST_P(StartPageTest, StartParametersChooseTheStartPage) {
  const StartPageCase& c = GetParam();
  // Started for auto login, the program reports to the ZIZ client that named its block and
  // ends when that client's window is gone: a fake one stands by, starting nothing itself.
  std::vector<std::string> args = c.args;
  std::optional<ChildProcess> peer;
  if (std::find(args.begin(), args.end(), "logintype=1") != args.end()) {
    ChildOptions options;
    options.withInput = true;
    options.env = sandbox_.Environment({});
    peer.emplace(std::vector<std::string>{std::string(WD_FIXTURE_DIR) + "/ziz_peer", "-"}, options);
    const auto ready = peer->ReadLine(kScriptLimit);
    ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << ready.value_or("(no line)");
    args.push_back("sname=" + PeerFields(*ready)["sname"]);
  }
  AppProcess* app = nullptr;
  const auto load = StartAndLoad(sandbox_, app, args);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->value("hash", "?"), c.hash);
  EXPECT_EQ(load->value("href", ""), kHome + c.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartPageTest,
    ::testing::Values(StartPageCase{"AutoLogin",
                                    {"logintype=1", "chkey=a", "chid=b", "wdkey=c", "wdid=d"},
                                    "#/login?act=autologin&chkey=a&chid=b&wdkey=c&wdid=d"},
                      StartPageCase{"MissingKeysAndAWordWithoutEquals",
                                    {"logintype=1", "chkey=a", "b"},
                                    "#/login?act=autologin&chkey=a&chid=&wdkey=&wdid="},
                      StartPageCase{"TwoEqualsSetNothing",
                                    {"logintype=1", "chkey=x=y", "chid=b"},
                                    "#/login?act=autologin&chkey=&chid=b&wdkey=&wdid="},
                      StartPageCase{"OrderDoesNotMatter",
                                    {"wdid=d", "chkey=a", "logintype=1"},
                                    "#/login?act=autologin&chkey=a&chid=&wdkey=&wdid=d"},
                      StartPageCase{"LoginPage", {"logintype=0", "chkey=a"}, ""},
                      StartPageCase{"LoginTypeNotANumber", {"logintype=one", "chkey=a"}, ""},
                      StartPageCase{"OtherLoginType", {"logintype=2", "chkey=a"}, ""}),
    [](const ::testing::TestParamInfo<StartPageCase>& info) { return info.param.name; });

TEST_F(AppTest, FirstCopyStartedWithALinkGivesItToThePageOnce) {
  AppProcess* app = nullptr;
  ASSERT_TRUE(StartAndLoad(sandbox_, app, {"wendrel://first"}));
  const auto call = server_.WaitForReport("commonFunHandle", kScriptLimit);
  ASSERT_TRUE(call) << app->Log();
  EXPECT_EQ(call->at("arg"), ProtocolEntry("wendrel://first"));
  const auto again = server_.WaitForReport("commonFunHandle", kQuietTime);
  EXPECT_FALSE(again) << again->dump();
}

// The regular files under `folder` (relative paths), leaving out those of the graphics
// driver's shader cache and the font library's cache, which are not the program's.
std::vector<std::string> OwnFilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), folder, ec);
    const std::string top = rel.begin()->string();
    if (top == "mesa_shader_cache" || top == "fontconfig") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) files.push_back(rel.string());
  }
  return files;
}

// All windows of a run share one in-memory session on one network process: the cookie and
// the stored item of the main window's page reach the window it opens (its page request
// carries the cookie), and nothing of them is written to the disk.
TEST(AppSessionTest, WindowsShareOneInMemorySessionOnOneNetworkProcess) {
  PageServer server(std::string(WD_PAGES_DIR) + "/session");
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");
  AppProcess& app = sandbox.Start({}, kDebugEnv);
  ASSERT_TRUE(app.Started()) << app.Error();
  const auto load = server.WaitForReport("load", kLoadLimit);
  ASSERT_TRUE(load) << "no load report; the program wrote:\n" << app.Log();
  EXPECT_EQ(load->value("cookie", ""), "wdsession=main-window");

  const auto popup = server.WaitForReport("popupLoad", kLoadLimit);
  ASSERT_TRUE(popup) << "the second window reported nothing; the program wrote:\n" << app.Log();
  EXPECT_TRUE(popup->value("opened", false));
  EXPECT_EQ(popup->value("cookie", ""), "wdsession=main-window");
  EXPECT_EQ(popup->value("stored", ""), "main-window");
  EXPECT_EQ(server.CookieHeader("/rozeravede/popup.html"), "wdsession=main-window");

  // Both windows are open now.
  int networkProcesses = 0;
  std::string tree;
  for (const TreeProcess& process : ProcessTree(app.Pid())) {
    if (ProgramName(process.exe) == "WebKitNetworkProcess") ++networkProcesses;
    tree += process.exe + "\n";
  }
  EXPECT_EQ(networkProcesses, 1) << tree;
  EXPECT_EQ(OwnFilesUnder(sandbox.DataDir()), std::vector<std::string>{});
  EXPECT_EQ(OwnFilesUnder(sandbox.CacheDir()), std::vector<std::string>{});
  EXPECT_FALSE(app.Wait(0ms).has_value()) << "the program ended:\n" << app.Log();
}

}  // namespace
}  // namespace wd::test
