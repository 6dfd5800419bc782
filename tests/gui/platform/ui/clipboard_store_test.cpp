// Handing the clipboard to a clipboard manager (a second process on the test's display) so
// that it outlives this process; the content read back by another X client.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/clipboard_store.h"
#include "tests/gui/platform/ui/ui_test_support.h"
#include "tests/support/clipboard_peer.h"
#include "tests/support/temp_dir.h"

namespace wd::ui {
namespace {

using namespace std::chrono_literals;
using wd::test::PeerLine;
using wd::test::PeerReads;

bool WeOwnTheClipboard() {
  GdkWindow* owner =
      gdk_selection_owner_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
  // A non-foreign owner window means one of this process's windows holds the clipboard selection.
  return owner != nullptr && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

class ClipboardStoreTest : public test::GtkTest {
 protected:
  wd::test::TempDir dir_;
};

TEST_F(ClipboardStoreTest, WithNothingToHandOverItEndsAtOnce) {
  // No manager runs.
  SetClipboardText("kept by nobody");
  ASSERT_TRUE(WeOwnTheClipboard());
  int done = 0;
  StoreClipboard([&] { ++done; });
  // With no manager running, the callback runs during the call itself.
  EXPECT_EQ(done, 1);

  // A manager runs, but the clipboard is another program's.
  const auto manager = wd::test::StartReady({wd::test::kClipboardManager});
  ASSERT_NE(manager, nullptr);
  // Another client now owns the clipboard, so there is nothing of ours to hand over and the
  // callback again runs at once.
  const auto owner = wd::test::PeerOwns({"own", "text", "the other program's"});
  ASSERT_FALSE(WeOwnTheClipboard());
  StoreClipboard([&] { ++done; });
  EXPECT_EQ(done, 2);
}

TEST_F(ClipboardStoreTest, TheManagerKeepsTextFilesAndPictures) {
  const auto manager = wd::test::StartReady({wd::test::kClipboardManager});
  ASSERT_NE(manager, nullptr);
  // The space and the non-ASCII name make the expected uri-list entry an escaped URI followed by
  // CRLF.
  const std::string file = dir_ / "说明 a.txt";
  std::ofstream(file) << "x";
  const base::GObjectPtr<GFile> gfile(g_file_new_for_path(file.c_str()));
  const base::GCharPtr uri(g_file_get_uri(gfile.get()));
  // A 4x3 RGB picture; read back as image/png, it starts with the PNG signature.
  const base::GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 3));
  gdk_pixbuf_fill(picture.get(), 0x3366ccff);

  struct Case {
    const char* name;
    std::function<void()> put;
    std::string target;
    std::string expected;  // the start of what is read back
  };
  const Case cases[] = {
      {"text", [] { SetClipboardText("留下 the text"); }, "UTF8_STRING", "留下 the text"},
      {"files", [&] { SetClipboardFiles({file}, true); }, "text/uri-list",
       std::string(uri.get()) + "\r\n"},
      {"picture", [&] { SetClipboardPicture(picture.get()); }, "image/png", "\x89PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put();
    ASSERT_TRUE(WeOwnTheClipboard());
    // A second hand-over asked for meanwhile joins the first.
    int done = 0;
    StoreClipboard([&] { ++done; });
    StoreClipboard([&] { ++done; });
    // Neither callback runs before the main loop lets the manager answer; both run once it does.
    EXPECT_EQ(done, 0) << "it waits for the manager";
    ASSERT_TRUE(wd::test::RunUntil([&] { return done == 2; }, 30s));
    const std::string saved = PeerLine(*manager);
    // The manager reports "saved <n>", and n must not be 0.
    EXPECT_EQ(saved.rfind("saved ", 0), 0u) << saved;
    EXPECT_NE(saved, "saved 0");
    EXPECT_FALSE(WeOwnTheClipboard()) << "the manager owns the clipboard now";
    const auto read = PeerReads(c.target);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->substr(0, c.expected.size()), c.expected);
  }
}

TEST_F(ClipboardStoreTest, AManagerThatNeverAnswersIsWaitedForUpToTheBound) {
  const auto manager = wd::test::StartReady({wd::test::kClipboardManager, "silent"});
  ASSERT_NE(manager, nullptr);
  SetClipboardText("not taken");
  int done = 0;
  // The silent manager never answers, so after the 300 ms bound the callback runs once and the
  // clipboard stays ours.
  StoreClipboard([&] { ++done; }, 300ms);
  EXPECT_EQ(done, 0);
  ASSERT_TRUE(wd::test::RunUntil([&] { return done == 1; }, 30s));
  EXPECT_TRUE(WeOwnTheClipboard());
  EXPECT_EQ(PeerReads("UTF8_STRING"), "not taken");
}

}  // namespace
}  // namespace wd::ui
