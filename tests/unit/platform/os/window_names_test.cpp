// Top-level windows found by class name and title, and the visibility query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/errors.h"
#include "platform/os/messages.h"
#include "platform/os/runtime_dir.h"
#include "platform/os/window_names.h"
#include "tests/support/temp_dir.h"

namespace wd::os {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test points XDG_RUNTIME_DIR at a fresh folder, so the .window files it writes never meet
// those of another run.
class WindowNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(runtime_.Path().empty());
    g_setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), TRUE);
  }

  // Answers the visibility query with `visible` and every other message with -1.
  static std::unique_ptr<MessageEndpoint> Endpoint(int64_t visible = 0) {
    return MessageEndpoint::Create(
        [visible](const Message& m) { return m.msg == WM_WD_ISVISIBLE ? visible : -1; });
  }

  static std::string FilePath(const std::string& className, const std::string& title) {
    // A window's name lives in a file named class#title.window, which is why '#' is refused in
    // names.
    return RuntimeDir() + "/" + className + "#" + title + ".window";
  }

  test::TempDir runtime_;
};

// The name is found only while the WindowName object lives; its destruction also deletes the file.
TEST_F(WindowNamesTest, RegisteredWindowIsFoundUntilItsNameGoes) {
  auto endpoint = Endpoint();
  {
    const WindowName name("Qt5QWindowIcon", "Snipaste", endpoint->GetHandle());
    EXPECT_EQ(FindWindow("Qt5QWindowIcon", "Snipaste"), endpoint->GetHandle());
    EXPECT_EQ(FindWindow("Qt5QWindowIcon", "Other"), 0);
    EXPECT_EQ(FindWindow("Other", "Snipaste"), 0);
    // Class and title are not one text: the split between them counts.
    EXPECT_EQ(FindWindow("Qt5QWindowIconS", "nipaste"), 0);
  }
  EXPECT_EQ(FindWindow("Qt5QWindowIcon", "Snipaste"), 0);
  EXPECT_FALSE(std::filesystem::exists(FilePath("Qt5QWindowIcon", "Snipaste")));
}

// The file alone is not enough: FindWindow also needs the handle it names to be a live endpoint.
TEST_F(WindowNamesTest, NameOfAWindowThatHasGoneFindsNothing) {
  auto endpoint = Endpoint();
  const WindowName name("cls", "gone", endpoint->GetHandle());
  endpoint.reset();
  EXPECT_EQ(FindWindow("cls", "gone"), 0);
}

TEST_F(WindowNamesTest, FileThatNamesNoLiveWindowFindsNothing) {
  for (const std::string content :
       {"", "abc\n", "-5\n", "0\n", "2147483647\n", "12345678901234567890123456789012345\n"}) {
    std::ofstream(FilePath("cls", "title"), std::ios::trunc) << content;
    EXPECT_EQ(FindWindow("cls", "title"), 0) << content;
  }
}

// The later registration overwrites the file, and destroying the earlier one must leave that file
// in place.
TEST_F(WindowNamesTest, LaterRegistrationWinsAndKeepsItsName) {
  auto first = Endpoint();
  auto second = Endpoint();
  auto firstName = std::make_unique<WindowName>("cls", "title", first->GetHandle());
  const WindowName secondName("cls", "title", second->GetHandle());
  EXPECT_EQ(FindWindow("cls", "title"), second->GetHandle());
  firstName.reset();  // must not remove the later window's name
  EXPECT_EQ(FindWindow("cls", "title"), second->GetHandle());
}

TEST_F(WindowNamesTest, NamesMustBeSafeFileNameParts) {
  struct Case {
    std::string name;
    bool valid;
  };
  // UTF-8, dots, spaces and up to 64 bytes pass; dot names, slash, '#', newline, NUL, invalid
  // UTF-8 and 65 bytes fail.
  const Case cases[] = {
      {"Qt5QWindowIcon", true},
      {"截图工具", true},
      {"a.b c-d_e", true},
      {std::string(64, 'x'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"../x", false},
      {"a#b", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"\xff\xfe", false},
      {std::string(65, 'x'), false},
  };
  auto endpoint = Endpoint();
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidWindowName(c.name), c.valid) << c.name;
    if (c.valid) {
      const WindowName name(c.name, c.name, endpoint->GetHandle());
      EXPECT_EQ(FindWindow(c.name, c.name), endpoint->GetHandle()) << c.name;
    } else {
      EXPECT_THROW(WindowName(c.name, "ok", endpoint->GetHandle()), base::Error) << c.name;
      EXPECT_THROW(WindowName("ok", c.name, endpoint->GetHandle()), base::Error) << c.name;
      EXPECT_EQ(FindWindow(c.name, "ok"), 0) << c.name;
      EXPECT_EQ(FindWindow("ok", c.name), 0) << c.name;
    }
  }
  // Nothing but the valid names' files was ever written.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(RuntimeDir())) {
    if (entry.path().extension() == ".window") ++files;
  }
  // Valid names' files were removed as each WindowName went out of scope, and invalid ones were
  // never written, so none are left.
  EXPECT_EQ(files, 0u);
  // Handle 0 names no window, so registering it throws.
  EXPECT_THROW(WindowName("cls", "title", 0), base::Error);
}

TEST_F(WindowNamesTest, VisibilityIsTheWindowsAnswer) {
  auto shown = Endpoint(1);
  auto hidden = Endpoint(0);
  // The visibility query's answer decides: 1 means visible, 0 hidden, and handle 0 is never
  // visible.
  EXPECT_TRUE(IsWindowVisible(shown->GetHandle(), 60s));
  EXPECT_FALSE(IsWindowVisible(hidden->GetHandle(), 60s));
  EXPECT_FALSE(IsWindowVisible(0));
}

TEST_F(WindowNamesTest, WindowThatDoesNotAnswerInTimeIsNotVisible) {
  // An endpoint of a context that nobody runs: it accepts but never answers.
  GMainContext* context = g_main_context_new();
  std::unique_ptr<MessageEndpoint> silent;
  // Joining before use makes sure the endpoint exists; its context is never iterated, so messages
  // are accepted but never handled.
  std::thread([&] {
    silent = MessageEndpoint::Create([](const Message&) { return int64_t{1}; }, context);
  }).join();
  const auto start = Clock::now();
  EXPECT_FALSE(IsWindowVisible(silent->GetHandle(), 200ms));
  // Shows the 200 ms limit ended the wait and not the 60 s bound.
  EXPECT_LT(Clock::now() - start, 60s) << "the limit did not end the wait";
  silent.reset();
  g_main_context_unref(context);
}

}  // namespace
}  // namespace wd::os
