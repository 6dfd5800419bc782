// Forms as real GTK windows: the private message queue, the close protocol and window states.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/messages.h"
#include "platform/ui/form.h"
#include "tests/gui/platform/ui/ui_test_support.h"

// Last: Xlib's macros (None, Bool, ...) clash with GoogleTest.
#include <gdk/gdkx.h>

namespace wd::ui {
namespace {

using test::PumpFor;
using test::PumpUntil;
using test::RunUntilIdle;

constexpr uint32_t kDouble = 0x8001;  // answers wParam * 2
constexpr uint32_t kRepost = 0x8002;  // posts kRepost + 1 while it runs

// What a form's handlers did; kept outside the form so that it can be read after the form died.
struct Journal {
  std::mutex mutex;
  std::vector<int64_t> messages;  // wParam of each handled message, in order
  bool formAlive = true;
  int lateMessages = 0;  // messages that reached a form after its destructor ran
  int closeQueries = 0, onCloses = 0, stateChanges = 0, resizes = 0;

  std::vector<int64_t> Messages() {
    std::lock_guard lock(mutex);
    return messages;
  }
};

class TestForm : public Form {
 public:
  explicit TestForm(Journal& journal, FormOptions options = {})
      : Form(options), journal_(journal) {}
  ~TestForm() override { journal_.formAlive = false; }

  bool allowClose = true;
  CloseAction action = CloseAction::kHide;

 protected:
  void HandleMessage(const FormMessage& message) override {
    if (!journal_.formAlive) ++journal_.lateMessages;
    {
      std::lock_guard lock(journal_.mutex);
      journal_.messages.push_back(message.wParam);
    }
    if (message.msg == kDouble) message.result = message.wParam * 2;
    if (message.msg == kRepost) Post(kRepost + 1, message.wParam + 1000);
    Form::HandleMessage(message);
  }
  bool CloseQuery() override {
    ++journal_.closeQueries;
    return allowClose;
  }
  void OnClose(CloseAction& a) override {
    ++journal_.onCloses;
    a = action;
  }
  void OnStateChanged() override { ++journal_.stateChanges; }
  void OnResize() override { ++journal_.resizes; }

 private:
  Journal& journal_;
};

class FormTest : public test::GtkTest {};

TEST_F(FormTest, PostedMessagesRunLaterInFifoOrder) {
  Journal journal;
  TestForm form(journal);
  form.Post(kRepost, 1);  // its handler queues 1001 behind what is already queued
  form.Post(0x8003, 2);
  form.Post(0x8003, 3);
  EXPECT_TRUE(journal.Messages().empty()) << "Post ran a handler itself";
  ASSERT_TRUE(PumpUntil([&] { return journal.Messages().size() == 4; }));
  EXPECT_EQ(journal.Messages(), (std::vector<int64_t>{1, 2, 3, 1001}));
}

TEST_F(FormTest, PostsFromAnotherThreadKeepTheirOrder) {
  Journal journal;
  TestForm form(journal);
  constexpr int kEach = 2000;
  std::thread worker([target = form.Target()] {
    for (int i = 0; i < kEach; ++i) target.Post(0x8003, 100000 + i);
  });
  for (int i = 0; i < kEach; ++i) {
    form.Post(0x8003, i);
    if (i % 100 == 0) g_main_context_iteration(nullptr, FALSE);  // some run while both still post
  }
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return journal.Messages().size() == 2 * kEach; }));
  std::vector<int64_t> mine, theirs;
  for (int64_t v : journal.Messages())
    (v >= 100000 ? theirs : mine).push_back(v - (v >= 100000 ? 100000 : 0));
  ASSERT_EQ(mine.size(), size_t{kEach});
  ASSERT_EQ(theirs.size(), size_t{kEach});
  for (int i = 0; i < kEach; ++i) {
    ASSERT_EQ(mine[i], i);
    ASSERT_EQ(theirs[i], i);
  }
}

// A freed form's queued messages must never reach it: the dispatcher would call a handler
// on freed memory (the allocator reuses the first bytes of a freed block, so a late virtual
// call through the old object would crash or run something else).
TEST_F(FormTest, MessagesForAFreedFormAreDropped) {
  Journal journal;
  auto form = std::make_unique<TestForm>(journal);
  FormTarget target = form->Target();
  for (int i = 0; i < 50; ++i) form->Post(0x8003, i);
  EXPECT_TRUE(target.Alive());
  form.reset();
  EXPECT_FALSE(target.Alive());
  target.Post(0x8003, 99);  // dropped at once
  EXPECT_EQ(target.Send(kDouble, 4), 0);
  // Fresh blocks of the same size for the allocator to hand out in the freed form's place.
  std::vector<std::unique_ptr<char[]>> reuse;
  for (int i = 0; i < 64; ++i) reuse.push_back(std::make_unique<char[]>(sizeof(TestForm)));
  ASSERT_TRUE(RunUntilIdle());  // the posted messages' turn has come
  EXPECT_TRUE(journal.Messages().empty());
  EXPECT_EQ(journal.lateMessages, 0);
}

TEST_F(FormTest, PostsFromAWorkerWhileTheFormDiesAreDroppedSafely) {
  for (int round = 0; round < 20; ++round) {
    Journal journal;
    auto form = std::make_unique<TestForm>(journal);
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread worker([target = form->Target(), &stop, &posted] {
      while (!stop) {
        target.Post(0x8003, 1);
        ++posted;
      }
    });
    ASSERT_TRUE(PumpUntil([&] { return posted > 200 && !journal.Messages().empty(); }));
    form.reset();  // while the worker keeps posting
    const size_t handled = journal.Messages().size();
    PumpFor(5);  // the main loop runs while the worker still posts
    stop = true;
    worker.join();
    ASSERT_TRUE(RunUntilIdle());  // every post has had its turn
    EXPECT_EQ(journal.Messages().size(), handled) << "a message reached the freed form";
    EXPECT_EQ(journal.lateMessages, 0);
  }
}

TEST_F(FormTest, SendFromAWorkerReturnsTheHandlersAnswer) {
  Journal journal;
  TestForm form(journal);
  std::atomic<int64_t> answer{-1};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = form.Send(kDouble, 21);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(journal.Messages(), std::vector<int64_t>{21});
}

TEST_F(FormTest, SendOnTheMainThreadRunsTheHandlerAtOnce) {
  Journal journal;
  TestForm form(journal);
  EXPECT_EQ(form.Send(kDouble, 5), 10);
  EXPECT_EQ(journal.Messages(), std::vector<int64_t>{5});
}

TEST_F(FormTest, SendWaitingWhenTheFormDiesReturnsZero) {
  Journal journal;
  auto form = std::make_unique<TestForm>(journal);
  std::atomic<bool> sending{false}, done{false};
  std::atomic<int64_t> answer{-1};
  std::thread worker([&, target = form->Target()] {
    sending = true;
    answer = target.Send(kDouble, 21);
    done = true;
  });
  while (!sending) std::this_thread::yield();
  g_usleep(20000);  // the worker now waits: the main loop is not running
  EXPECT_FALSE(done);
  form.reset();
  ASSERT_TRUE(PumpUntil([&] { return done.load(); })) << "the sender was not released";
  worker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(journal.Messages().empty());
}

TEST_F(FormTest, CloseRefusedByCloseQueryChangesNothing) {
  Journal journal;
  TestForm form(journal);
  form.allowClose = false;
  form.Show();
  form.Close();
  EXPECT_EQ(journal.closeQueries, 1);
  EXPECT_EQ(journal.onCloses, 0);
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(form.Closed());
}

TEST_F(FormTest, CloseActionsHideMinimizeOrKeepTheForm) {
  const struct {
    CloseAction action;
    bool visible, closed;
  } cases[] = {
      {CloseAction::kHide, false, true},
      {CloseAction::kNone, true, false},
      {CloseAction::kMinimize, true, false},
      {CloseAction::kFree, false, true},  // not owned by the Application: only hidden
  };
  for (const auto& c : cases) {
    Journal journal;
    TestForm form(journal);
    form.action = c.action;
    form.Show();
    form.Close();
    EXPECT_EQ(journal.onCloses, 1) << int(c.action);
    EXPECT_EQ(form.Visible(), c.visible) << int(c.action);
    EXPECT_EQ(form.Closed(), c.closed) << int(c.action);
    EXPECT_TRUE(journal.formAlive);
  }
}

TEST_F(FormTest, HiddenByCloseCanBeShownAgain) {
  Journal journal;
  TestForm form(journal);
  form.Show();
  form.Close();
  ASSERT_FALSE(form.Visible());
  ASSERT_TRUE(form.Closed());
  form.Show();
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(form.Closed());
}

TEST_F(FormTest, WindowManagerCloseAndWmCloseRunTheProtocol) {
  Journal journal;
  TestForm form(journal);
  form.Show();
  form.allowClose = false;
  // The window manager's close button arrives as a delete event.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(form.Window()))));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_EQ(journal.closeQueries, 1);
  EXPECT_TRUE(form.Visible()) << "GTK closed the window on its own";
  EXPECT_TRUE(GTK_IS_WINDOW(form.Window()));

  form.allowClose = true;
  form.Post(os::WM_CLOSE);
  EXPECT_TRUE(form.Visible());
  ASSERT_TRUE(PumpUntil([&] { return !form.Visible(); }));
  EXPECT_EQ(journal.closeQueries, 2);
  EXPECT_TRUE(form.Closed());
}

// GDK answers state requests itself while a window is realized but not shown; a shown window
// needs a window manager, which Xvfb does not have (the next test).
TEST_F(FormTest, StateChangesOfARealizedWindowReachOnStateChanged) {
  Journal journal;
  TestForm form(journal);
  gtk_widget_realize(GTK_WIDGET(form.Window()));
  EXPECT_EQ(form.State(), WindowState::kNormal);
  const struct {
    void (Form::*call)();
    WindowState state;
  } steps[] = {
      {&Form::Maximize, WindowState::kMaximized}, {&Form::Restore, WindowState::kNormal},
      {&Form::Minimize, WindowState::kMinimized}, {&Form::Restore, WindowState::kNormal},
      {&Form::Maximize, WindowState::kMaximized}, {&Form::Minimize, WindowState::kMinimized},
      {&Form::Maximize, WindowState::kMaximized}, {&Form::Restore, WindowState::kNormal},
  };
  for (const auto& step : steps) {
    const int before = journal.stateChanges;
    (form.*step.call)();
    ASSERT_TRUE(PumpUntil([&] {
      return journal.stateChanges > before && form.State() == step.state;
    })) << "expected state "
        << int(step.state) << ", have " << int(form.State());
  }
  form.SetFullScreen(true);
  ASSERT_TRUE(PumpUntil([&] { return form.FullScreen(); }));
  EXPECT_EQ(form.State(), WindowState::kNormal);
  form.SetFullScreen(false);
  ASSERT_TRUE(PumpUntil([&] { return !form.FullScreen(); }));
}

TEST_F(FormTest, ShownWindowStatesNeedAWindowManager) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!GDK_IS_X11_SCREEN(screen) ||
      !gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")))
    GTEST_SKIP() << "no window manager on this display (Xvfb): a shown window's state requests go "
                    "unanswered";
  Journal journal;
  TestForm form(journal);
  form.Show();
  form.Maximize();
  ASSERT_TRUE(PumpUntil([&] { return form.State() == WindowState::kMaximized; }));
  form.Restore();
  ASSERT_TRUE(PumpUntil([&] { return form.State() == WindowState::kNormal; }));
  EXPECT_GE(journal.stateChanges, 2);
}

TEST_F(FormTest, SizeChangesReachOnResize) {
  Journal journal;
  TestForm form(journal, FormOptions{.caption = "resize", .clientWidth = 300, .clientHeight = 200});
  form.Show();
  ASSERT_TRUE(PumpUntil([&] { return journal.resizes >= 1; }));
  EXPECT_EQ(form.Width(), 300);
  const int before = journal.resizes;
  form.SetBounds(20, 30, 420, 310);
  ASSERT_TRUE(PumpUntil(
      [&] { return journal.resizes > before && form.Width() == 420 && form.Height() == 310; }));
}

TEST_F(FormTest, OptionsAndCaption) {
  Journal journal;
  TestForm form(journal, FormOptions{.caption = "cefBaseForm", .decorated = false});
  EXPECT_EQ(form.Caption(), "cefBaseForm");
  EXPECT_FALSE(gtk_window_get_decorated(form.Window()));
  form.SetCaption("标题 \xFF");
  EXPECT_EQ(form.Caption(), "标题 \xEF\xBF\xBD");  // GTK needs valid UTF-8
  form.SetDecorated(true);
  EXPECT_TRUE(gtk_window_get_decorated(form.Window()));
}

}  // namespace
}  // namespace wd::ui
