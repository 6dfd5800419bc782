/*
 * Tests the startup helpers against real files, a temporary folder and real message endpoints.
 * ParseHandleFileText turns a handle file's text into a 32-bit handle, and ReadHandleFile applies
 * it to the file named by the global HandleFileName in the executable's folder.
 * HandOverToRunningCopy sends an argument to each handle in turn, and SharedHandleFilePath places
 * the handle file under the runtime folder. The start page URL, the service address, the name
 * flags and the first argument are checked from tables. The fixtures set the executable folder,
 * HandleFileName and XDG_RUNTIME_DIR before each test, because the helpers read all three as
 * shared state.
 */
#include "shell/startup.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <span>
#include <utility>

#include <string>
#include <vector>

#include "core/common/common.h"
#include "platform/base/file.h"
#include "platform/os/messages.h"
#include "tests/support/temp_dir.h"

namespace wd::shell {
namespace {

// The text must hold exactly one signed decimal integer that fits 32 bits, with blanks and line
// breaks around it; anything else gives 0. For example, "2147483648" overflows by one and gives 0,
// and "12\r\n34" holds two numbers and gives 0.
TEST(HandleFileText, Table) {
  struct Case {
    std::string text;
    int32_t handle;
  } cases[] = {
      {"12345", 12345},  {"  12345 \r\n\r\n", 12345},  // blanks and an empty line around the number
      {"\t77\n", 77},    {"12\r\n34\r\n", 0},          // two numbers on two lines
      {"", 0},           {"abc", 0},
      {"12abc", 0},      {"-5", -5},
      {"+5", 5},         {"2147483647", 2147483647},
      {"2147483648", 0},  // does not fit 32 bits
      {"1 2", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseHandleFileText(c.text), c.handle) << '"' << c.text << '"';
}

class HandleFileTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    // The executable folder is set after the base SetUp has made dir_. HandleFileName is a global
    // that tests change, so it is reset to "ko.koh" for each test.
    core::SetExeDir(dir_.string());
    HandleFileName = "ko.koh";
  }
  void TearDown() override { core::SetExeDir(""); }
};

TEST_F(HandleFileTest, ReadsTheRunningCopysHandle) {
  // A missing file gives 0, the same as text that does not parse.
  EXPECT_EQ(ReadHandleFile(), 0);  // no file
  base::WriteFileAtomic(dir_.string() + "/ko.koh", std::string_view(" 4242 \n\n"));
  EXPECT_EQ(ReadHandleFile(), 4242);
  base::WriteFileAtomic(dir_.string() + "/ko.koh", std::string_view("junk"));
  EXPECT_EQ(ReadHandleFile(), 0);
}

TEST_F(HandleFileTest, AFolderOrAHugeFileIsNoHandle) {
  // A folder at the handle file's path reads as no handle rather than failing.
  base::EnsureDirectory(dir_.string() + "/ko.koh");
  EXPECT_EQ(ReadHandleFile(), 0);
  HandleFileName = "big.koh";
  // The file's text alone would parse as 7, but a 10001-byte file still gives 0.
  base::WriteFileAtomic(dir_.string() + "/big.koh", std::string(10000, ' ') + "7");
  EXPECT_EQ(ReadHandleFile(), 0);
}

// A later copy tries each handle until a window takes its argument; the runtime folder holds
// the handle file every copy of the user reads.
class HandOverTest : public HandleFileTest {
 protected:
  void SetUp() override {
    HandleFileTest::SetUp();
    // TRUE overwrites any value inherited from the environment, so SharedHandleFilePath resolves
    // under dir_.
    g_setenv("XDG_RUNTIME_DIR", dir_.c_str(), TRUE);
  }
};

TEST_F(HandOverTest, EachHandleInTurnUntilAWindowTakesIt) {
  std::vector<std::pair<int64_t, std::string>> received;
  auto endpoint = os::MessageEndpoint::Create([&](const os::Message& m) -> int64_t {
    // Only copy-data messages are recorded, as the wParam and the bytes sent.
    if (auto data = os::AsCopyData(m))
      received.emplace_back(m.wParam, std::string(data->data.begin(), data->data.end()));
    return 1;
  });
  // An endpoint that is created and then destroyed yields a handle that no window answers.
  auto gone = os::MessageEndpoint::Create([](const os::Message&) -> int64_t { return 1; });
  const os::Handle dead = gone->GetHandle();
  gone.reset();
  const os::Handle live = endpoint->GetHandle();

  // Handle 0 and the dead handle are passed over and the first live one takes the argument. The
  // second live entry would record a duplicate if the search went on.
  const os::Handle handles[] = {0, dead, live, live};
  EXPECT_TRUE(HandOverToRunningCopy(handles, "open=wendrel://chat?id=7"));
  EXPECT_TRUE(HandOverToRunningCopy(std::span(handles).subspan(2), "WENDREL://x"));
  const std::vector<std::pair<int64_t, std::string>> expected = {{1, "open=wendrel://chat?id=7"},
                                                                 {2, "WENDREL://x"}};
  EXPECT_EQ(received, expected);  // once each: a window that took it ends the search

  const os::Handle none[] = {0, dead};
  // With no live handle, or with an empty list, the hand-over reports false and nothing more
  // arrives.
  EXPECT_FALSE(HandOverToRunningCopy(none, "wendrel://lost"));
  EXPECT_FALSE(HandOverToRunningCopy({}, ""));
  EXPECT_EQ(received.size(), 2u);

  // The path is the runtime folder plus "/wendrel/" plus HandleFileName, and an empty name gives
  // an empty path.
  EXPECT_EQ(SharedHandleFilePath(), dir_.string() + "/wendrel/ko.koh");
  HandleFileName.clear();
  EXPECT_EQ(SharedHandleFilePath(), "");
}

// Only logintype 1 adds the autologin fragment, with the four values copied unescaped in a fixed
// order. An argument without "=" (such as "b") or with two "=" sets no property, so its slot stays
// empty.
TEST(StartPage, Table) {
  const std::string base = "http://h:3000/rozeravede/home.html";
  struct Case {
    std::vector<std::string> args;
    std::string url;
  } cases[] = {
      {{}, base},
      {{"logintype=0", "chkey=a"}, base},
      {{"logintype=x"}, base},
      {{"logintype=2", "chkey=a"}, base},
      {{"logintype=1", "chkey=a", "b"}, base + "#/login?act=autologin&chkey=a&chid=&wdkey=&wdid="},
      {{"logintype=1", "chkey=k&x", "chid=2", "wdkey=w k", "wdid=9"},
       base + "#/login?act=autologin&chkey=k&x&chid=2&wdkey=w k&wdid=9"},  // no escaping
      {{"logintype=1", "chkey=a=b"},                                       // two "=" set nothing
       base + "#/login?act=autologin&chkey=&chid=&wdkey=&wdid="},
  };
  for (const auto& c : cases) {
    core::TEntClas params;
    core::ParamsToEntity(c.args, params);
    const int loginType = params.iGetProp("logintype");
    EXPECT_EQ(StartPageUrl(base, loginType, params), c.url) << testing::PrintToString(c.args);
  }
}

TEST(StartPage, ServiceAddress) {
  EXPECT_EQ(ServiceStartUrl(),
            std::string("http://") + WD_SERVICE_HOST_FOR_TEST + ":3000/rozeravede/home.html");
}

// Matching is case-sensitive: "Debug" and "ShowMenu" set their flags wherever they appear, as
// "DebugShowMenu" shows, while lowercase spellings set nothing.
TEST(ExeNameFlags, Table) {
  struct Case {
    std::string name;
    bool debug, showMenu;
  } cases[] = {
      {"wendrel", false, false},         {"wendrelDebug", true, false},
      {"wendreldebug", false, false},  // case-sensitive
      {"wendrelShowMenu", false, true},  {"DebugShowMenu", true, true},
      {"wendrelshowmenu", false, false},
  };
  for (const auto& c : cases) {
    const NameFlags flags = FlagsFromExeName(c.name);
    EXPECT_EQ(flags.debugMode, c.debug) << c.name;
    EXPECT_EQ(flags.showMenu, c.showMenu) << c.name;
  }
}

TEST(ProgramArguments, FirstArgument) {
  // An empty argument list gives an empty string, not a failure.
  EXPECT_EQ(FirstArgument({}), "");
  EXPECT_EQ(FirstArgument({"wendrel://abc", "x=1"}), "wendrel://abc");
}

}  // namespace
}  // namespace wd::shell
