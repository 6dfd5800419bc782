// openFile, openFolder, OpenProcess and openWebBrowser against a private session bus and
// default applications of the test's own: a file manager that records what it was asked to
// show, and applications that record what they were asked to open (a file; an http, https or
// mailto address; an address of a scheme of their own).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/ops/transfers.h"
#include "bridge/ops/windows.h"
#include "platform/base/glib_ptr.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

namespace wd::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set before anything in this process reads the XDG folders or the session bus.
class DesktopEnvironment final : public ::testing::Environment {
 public:
  // Runs once before every test, being registered as a global environment: builds XDG data and
  // config trees under a temporary root, writes three desktop entries and a mimeapps.list that
  // makes them the defaults, then points the XDG variables there and starts a private bus.
  void SetUp() override {
    const fs::path root = root_.Path();
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    // The application points the link "opened" at what it opens.
    std::ofstream(root / "data/applications/wd-open-test.desktop")
        << "[Desktop Entry]\nType=Application\nName=Open test\nNoDisplay=true\n"
        << "Exec=/bin/ln -sfn %f " << (root / "opened").string() << "\n"
        << "MimeType=text/plain;inode/directory;\n";
    // The address handlers point the links "url-opened" and "custom-opened" at their address.
    for (const char* name : {"url", "custom"}) {
      // Writes wd-url-test.desktop and wd-custom-test.desktop; %u passes the address itself and ln
      // -sfn replaces any earlier link, so the link's target is exactly the address launched. Only
      // the url entry claims http, https and mailto, and only the custom entry claims wdtest, so a
      // link at custom-opened shows a wdtest address was handed on.
      std::ofstream(root / "data/applications" / (std::string("wd-") + name + "-test.desktop"))
          << "[Desktop Entry]\nType=Application\nName=" << name << " test\nNoDisplay=true\n"
          << "Exec=/bin/ln -sfn %u " << (root / (std::string(name) + "-opened")).string() << "\n"
          << (std::string(name) == "url" ? "MimeType=x-scheme-handler/http;x-scheme-handler/"
                                           "https;x-scheme-handler/mailto;\n"
                                         : "MimeType=x-scheme-handler/wdtest;\n");
    }
    // text/plain and inode/directory both go to wd-open-test, so opening the text file and opening
    // a folder both end at the link "opened".
    std::ofstream(root / "config/mimeapps.list")
        << "[Default "
           "Applications]\ntext/plain=wd-open-test.desktop\ninode/directory=wd-open-test.desktop\n"
        << "x-scheme-handler/http=wd-url-test.desktop\nx-scheme-handler/https=wd-url-test.desktop\n"
        << "x-scheme-handler/mailto=wd-url-test.desktop\n"
        << "x-scheme-handler/wdtest=wd-custom-test.desktop\n";
    g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
    // Points at a folder that is never created, so no system-wide mimeapps.list can override the
    // defaults written above.
    g_setenv("XDG_CONFIG_DIRS", (root / "no-config").c_str(), TRUE);
    // g_test_dbus_up starts a private bus daemon and sets DBUS_SESSION_BUS_ADDRESS, so later
    // session-bus connections in this process, including FakeFileManager's, reach it.
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  // Stops the private bus, then drops the reference taken by g_test_dbus_new.
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Needs instance, which the static initializer below sets before any test runs.
  static fs::path Opened(const char* link = "opened") { return instance->root_.Path() / link; }
  static inline DesktopEnvironment* instance = nullptr;

 private:
  test::TempDir root_;
  GTestDBus* bus_ = nullptr;
};

// Runs during static initialization, before main; AddGlobalTestEnvironment takes ownership, so the
// environment is never deleted here, and instance keeps a plain pointer for the static helpers.
const auto* const kEnvironment = [] {
  auto* environment = new DesktopEnvironment;
  DesktopEnvironment::instance = environment;
  return ::testing::AddGlobalTestEnvironment(environment);
}();

// Where the link "opened" (or `link`) points once the application ran; empty when it did not
// in time.
std::string WaitOpened(std::chrono::milliseconds limit = 60s, const char* link = "opened") {
  // read_symlink takes an error_code so a link not yet made does not throw; target stays empty
  // until the link exists, which is what RunUntil waits for.
  std::string target;
  test::RunUntil(
      [&] {
        std::error_code ec;
        const fs::path linked = fs::read_symlink(DesktopEnvironment::Opened(link), ec);
        if (!ec) target = linked.string();
        return !target.empty();
      },
      limit);
  return target;
}

// org.freedesktop.FileManager1 on the private bus, recording ShowItems.
class FakeFileManager {
 public:
  // Connects to the session bus, registers a ShowItems object and asks for the well-known name,
  // then spins the loop until OnAcquired fires or 60s pass. If the connection fails it records a
  // test failure and returns with acquired_ false, so a caller checking Acquired() stops there.
  FakeFileManager() {
    GError* error = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    static const char kXml[] =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
        "</method></interface></node>";
    node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // Only a method-call handler: the interface declares no properties, so the get and set slots
    // stay null.
    static const GDBusInterfaceVTable vtable = {&OnCall, nullptr, nullptr, {}};
    object_ =
        g_dbus_connection_register_object(bus_.get(), "/org/freedesktop/FileManager1",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
    // No name-lost handler is given; acquired_ is only ever set to true.
    owner_ = g_bus_own_name_on_connection(bus_.get(), "org.freedesktop.FileManager1",
                                          G_BUS_NAME_OWNER_FLAGS_NONE, &OnAcquired, nullptr, this,
                                          nullptr);
    test::RunUntil([this] { return acquired_; }, 60s);
  }
  // Each release is guarded by its zero or null start value, because the constructor may have
  // returned before taking it.
  ~FakeFileManager() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    if (object_ != 0) g_dbus_connection_unregister_object(bus_.get(), object_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
  }

  bool Acquired() const { return acquired_; }
  // Filled by OnCall; startup stays an empty optional until the first ShowItems call, which lets a
  // test tell "called with empty string" from "not called".
  std::vector<std::string> uris;
  std::optional<std::string> startup;

 private:
  static void OnAcquired(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FakeFileManager*>(self)->acquired_ = true;
  }
  // "^a&s" yields a NULL-terminated array whose strings are borrowed from parameters, so only the
  // array is released with g_free; "&s" borrows startup the same way. URIs from every call are
  // appended, so repeated calls accumulate, and the method replies with an empty result.
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    const gchar** list = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(^a&s&s)", &list, &startup);
    for (const gchar** uri = list; uri != nullptr && *uri != nullptr; ++uri)
      self->uris.emplace_back(*uri);
    g_free(list);
    self->startup = startup;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  base::GObjectPtr<GDBusConnection> bus_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool acquired_ = false;
};

class OpenOperationsTest : public test::TempDirTest {
 protected:
  // Removes links left by an earlier test so WaitOpened sees only this test's launch; the file
  // name mixes non-ASCII characters and a space to check the path is passed on unchanged.
  void SetUp() override {
    TempDirTest::SetUp();
    std::error_code ec;
    for (const char* link : {"opened", "url-opened", "custom-opened"})
      fs::remove(DesktopEnvironment::Opened(link), ec);
    file_ = (dir_ / "说明 doc.txt").string();
    std::ofstream(file_) << "some text\n";
  }
  // Serializes the request with AnswerText, hands the text to the operation and parses its text
  // answer.
  static Json Run(std::string (*operation)(const std::string&), const Json& request) {
    return Json::parse(operation(AnswerText(request)));
  }
  std::string file_;
};

TEST_F(OpenOperationsTest, OpenFileHandsAnExistingFileToItsApplication) {
  const Json answer = Run(&transfers::openFile, {{"localfile", file_}});
  EXPECT_EQ(answer, (Json{{"_data", {{"localfile", file_}}}})) << "success carries no errcode";
  EXPECT_EQ(WaitOpened(), file_);

  // A backslash-joined path, the folder itself and an empty path are each refused with errcode 1
  // and a message quoting the path as given.
  const std::string pageText = dir_.string() + "\\missing.txt";
  for (const std::string& path : {pageText, dir_.string(), std::string()}) {
    const Json refused = Run(&transfers::openFile, {{"localfile", path}});
    EXPECT_EQ(refused["errcode"], 1);
    EXPECT_EQ(refused["errmsg"], "传入路径“" + path + "”不存在，无法打开！");
  }
}

// With the name owned, openFolder should call ShowItems with the file's URI (g_file_get_uri
// percent-encodes the space and non-ASCII characters) and an empty startup id; the 200ms wait lets
// a stray launch of the default application appear.
TEST_F(OpenOperationsTest, OpenFolderAsksTheFileManagerToShowTheFile) {
  FakeFileManager manager;
  ASSERT_TRUE(manager.Acquired());
  const Json answer = Run(&transfers::openFolder, {{"localfile", file_}});
  EXPECT_EQ(answer["errcode"], 0);
  ASSERT_TRUE(test::RunUntil([&] { return !manager.uris.empty(); }, 60s));
  const base::GObjectPtr<GFile> file(g_file_new_for_path(file_.c_str()));
  const base::GCharPtr uri(g_file_get_uri(file.get()));
  EXPECT_EQ(manager.uris, std::vector<std::string>{uri.get()});
  EXPECT_EQ(manager.startup, "");
  test::RunFor(200ms);
  EXPECT_FALSE(fs::is_symlink(DesktopEnvironment::Opened())) << "the folder was not opened as well";

  for (const std::string& path : {dir_.string() + "/missing.txt", dir_.string(), std::string()}) {
    const Json refused = Run(&transfers::openFolder, {{"localfile", path}});
    EXPECT_EQ(refused["errcode"], 1);
    EXPECT_EQ(refused["errmsg"], "文件不存在，无法打开！");
  }
  // The refused calls reached no ShowItems, so the single URI from the first call is still all
  // there is.
  EXPECT_EQ(manager.uris.size(), 1u);
}

// No FakeFileManager owns the name here, so openFolder falls back to the inode/directory default;
// the backslash-joined path leads to dir_ being opened, so the backslash is taken as a separator.
TEST_F(OpenOperationsTest, WithoutAFileManagerOpenFolderOpensTheFolder) {
  const std::string pagePath = dir_.string() + "\\说明 doc.txt";
  EXPECT_EQ(Run(&transfers::openFolder, {{"localfile", pagePath}})["errcode"], 0);
  EXPECT_EQ(WaitOpened(), dir_.string());
}

// A program gets the joined arguments as a shell would split them, or split on blanks when
// their quotes do not close; no shell runs them either way.
TEST_F(OpenOperationsTest, OpenProcessStartsAProgramWithTheArgumentsSplit) {
  // The space in the program's name checks that the path itself is not split. Writing to a .part
  // file and renaming it means polling for out only ever sees a complete file.
  const fs::path program = dir_ / "record args";
  const fs::path out = dir_ / "args.out";
  // Writes its arguments, each ended by a NUL, then renames the file into place.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                         << out.string() << ".part\"\nmv \"" << out.string() << ".part\" \""
                         << out.string() << "\"\n";
  fs::permissions(program, fs::perms::owner_all);
  const fs::path pwned = dir_ / "pwned";
  // A command substitution that would create the marker only if a shell evaluated the arguments.
  const std::string touch = "$(touch " + pwned.string() + ")";
  struct Case {
    std::string argument, argument2, argument3;
    std::vector<std::string> args;
  };
  // Quotes and backslash escapes group words as a shell would, while $(, ; and backticks stay
  // literal. An unclosed apostrophe makes the whole joined line split on blanks, tab included. The
  // last case passes no arguments, so the script writes an empty file.
  const Case cases[] = {
      {"'a b' \"c \\\"d\\\"\"",
       "$(touch pwned) ;touch",
       "x\\ y",
       {"a b", "c \"d\"", "$(touch", "pwned)", ";touch", "x y"}},
      {"\"" + touch + "\"",
       ";",
       "`touch " + pwned.string() + "`",
       {touch, ";", "`touch", pwned.string() + "`"}},
      // An apostrophe leaves a quote open: the words between blanks, quotes and all.
      {"it's",
       "\"" + touch + "\"",
       ";touch\tb",
       {"it's", "\"$(touch", pwned.string() + ")\"", ";touch", "b"}},
      {"", "", "", {}},
  };
  // Only non-empty arguments are put in the request, and success must echo the request under
  // _data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument + " " + c.argument2 + " " + c.argument3);
    fs::remove(out);
    Json request = {{"filePath", program.string()}};
    if (!c.argument.empty()) request["argument"] = c.argument;
    if (!c.argument2.empty()) request["argument2"] = c.argument2;
    if (!c.argument3.empty()) request["argument3"] = c.argument3;
    const Json answer = Run(&windows::OpenProcess, request);
    EXPECT_EQ(answer, (Json{{"_data", request}})) << "success carries no errcode";
    ASSERT_TRUE(test::RunUntil([&] { return fs::exists(out); }, 60s));
    std::ifstream in(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument ends with a NUL, so splitting on them gives the list back; for example "a
    // b\0x\0" becomes {"a b", "x"}.
    for (size_t at = 0; at < written.size();) {
      const size_t end = written.find('\0', at);
      args.push_back(written.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(args, c.args);
  }
  // Neither the absolute marker nor a relative "pwned" in the working folder may exist, so no case
  // ran a shell.
  EXPECT_FALSE(fs::exists(pwned));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(OpenOperationsTest, OpenProcessOpensADocumentAndRefusesWhatIsMissing) {
  // A document, not a program, goes to its default application and the argument is dropped.
  const Json answer = Run(&windows::OpenProcess, {{"filePath", file_}, {"argument", "ignored"}});
  EXPECT_EQ(answer.count("errcode"), 0u);
  EXPECT_EQ(WaitOpened(), file_);

  // A missing file and a folder are refused alike.
  for (const std::string& path : {dir_.string() + "\\nothing.exe", dir_.string(), std::string()}) {
    const Json refused = Run(&windows::OpenProcess, {{"filePath", path}});
    EXPECT_EQ(refused["errcode"], 1);
    EXPECT_EQ(refused["errmsg"], "传入进程“" + path + "”不存在，无法打开！");
  }
  // A request that is not JSON is answered with errcode 1.
  EXPECT_EQ(Json::parse(windows::OpenProcess("not json"))["errcode"], 1);
}

TEST_F(OpenOperationsTest, OpenWebBrowserOpensOnlyWebAddresses) {
  // Refused first, answered alike: a local file and a scheme of some program.
  for (const char* url : {"file:///etc/passwd", "wdtest:run-me", "/etc/passwd"}) {
    const Json answer = Run(&windows::openWebBrowser, {{"url", url}});
    EXPECT_EQ(answer, (Json{{"_data", {{"url", url}}}})) << url;
  }
  const char* web = "https://example.invalid/a?b=1";
  EXPECT_EQ(Run(&windows::openWebBrowser, {{"url", web}}), (Json{{"_data", {{"url", web}}}}));
  // The url handler's link target is exactly the address that was passed.
  EXPECT_EQ(WaitOpened(60s, "url-opened"), web);
  // The scheme is upper case yet still goes to the mailto handler, so the scheme is matched
  // without regard to case.
  const std::string mail = "MAILTO:x@example.invalid";
  EXPECT_EQ(Run(&windows::openWebBrowser, {{"url", mail}}).count("errcode"), 0u);
  EXPECT_TRUE(test::RunUntil([&] {
    std::error_code ec;
    return fs::read_symlink(DesktopEnvironment::Opened("url-opened"), ec).string() == mail;
  }));
  EXPECT_FALSE(fs::is_symlink(DesktopEnvironment::Opened())) << "a file was opened";
  EXPECT_FALSE(fs::is_symlink(DesktopEnvironment::Opened("custom-opened")));
  // "[1]" parses as JSON but is not an object, and is still answered with errcode 1.
  EXPECT_EQ(Json::parse(windows::openWebBrowser("[1]"))["errcode"], 1);
}

}  // namespace
}  // namespace wd::bridge
