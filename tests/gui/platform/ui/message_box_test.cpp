// The message boxes as real GTK dialogs, answered by clicking their buttons, and the
// presenters that answer them instead. Boxes return at once and answer later; the main loop
// runs meanwhile.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "tests/support/gtk_dialogs.h"
#include "tests/support/main_loop.h"
#include "tests/support/test_presenters.h"

namespace wd::ui {
namespace {

using wd::test::FindFileChooser;
using wd::test::FindMessageDialog;
using wd::test::RunUntil;

// What the test saw of the dialog before it clicked a button.
struct Seen {
  std::string text, title;
  // These defaults last only until Look fills every field from the dialog.
  GtkMessageType type = GTK_MESSAGE_OTHER;
  bool modal = false, visible = false, hasOk = false, hasCancel = false, hasYes = false,
       hasNo = false;
  // This is compared with the owner window passed to AskYesNo, and is null when the dialog has no
  // parent.
  GtkWindow* transientFor = nullptr;
};

// Reads the dialog's properties into a Seen without changing the dialog, so it can run before any
// button is pressed. A button counts as present when GTK finds a widget for that response id.
Seen Look(GtkMessageDialog* dialog) {
  Seen seen;
  gchar* text = nullptr;
  // g_object_get returns a newly allocated copy of the text, which is freed once it has been
  // copied. A null text becomes an empty string.
  g_object_get(dialog, "text", &text, "message-type", &seen.type, nullptr);
  seen.text = text != nullptr ? text : "";
  g_free(text);
  // gtk_window_get_title returns null for an untitled window, and building a std::string from null
  // is undefined, so null is checked first.
  seen.title =
      gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
  seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  seen.visible = gtk_widget_get_visible(GTK_WIDGET(dialog));
  seen.transientFor = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  auto has = [&](int response) {
    return gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response) != nullptr;
  };
  seen.hasOk = has(GTK_RESPONSE_OK);
  seen.hasCancel = has(GTK_RESPONSE_CANCEL);
  seen.hasYes = has(GTK_RESPONSE_YES);
  seen.hasNo = has(GTK_RESPONSE_NO);
  return seen;
}

// Waits for the dialog, looks at it and clicks the button of `response`.
std::optional<Seen> AnswerDialog(int response) {
  GtkMessageDialog* dialog = nullptr;
  // Boxes answer later, so the dialog may appear only after the box call has returned. RunUntil
  // pumps the main loop until a dialog exists or the hang limit passes, and nullopt tells the
  // caller none came.
  if (!RunUntil([&] { return (dialog = FindMessageDialog()) != nullptr; })) return std::nullopt;
  // The dialog is read before the click, because the click ends it and it may be gone afterwards.
  const Seen seen = Look(dialog);
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  // A response with no button, such as GTK_RESPONSE_DELETE_EVENT, is sent straight to the dialog,
  // as closing its window would.
  if (button != nullptr)
    gtk_button_clicked(GTK_BUTTON(button));
  else
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  return seen;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  // Without a display gtk_init_check fails, and every test of the suite fails at setup.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(MessageBoxTest, RealDialogShowsTextCaptionAndIconAndClosesOnOk) {
  const struct {
    // ShowErrorBox and ShowInfoBox share this signature: text, caption, and a callback run once
    // the box is closed.
    void (*show)(std::string_view, std::string_view, std::function<void()>);
    const char* text;
    const char* caption;
    GtkMessageType type;
  } cases[] = {
      {&ShowErrorBox, "保存失败！", "错误", GTK_MESSAGE_ERROR},
      {&ShowInfoBox, "保存成功！", "提示", GTK_MESSAGE_INFO},
  };
  for (const auto& c : cases) {
    int closed = 0;
    c.show(c.text, c.caption, [&] { ++closed; });
    EXPECT_EQ(closed, 0) << "the box returned only once answered";
    const std::optional<Seen> seen = AnswerDialog(GTK_RESPONSE_OK);
    ASSERT_TRUE(seen.has_value()) << "no message dialog appeared for " << c.text;
    EXPECT_EQ(seen->text, c.text);
    EXPECT_EQ(seen->title, c.caption);
    EXPECT_EQ(seen->type, c.type);
    EXPECT_TRUE(seen->modal);
    EXPECT_TRUE(seen->visible);
    EXPECT_TRUE(seen->hasOk);
    EXPECT_FALSE(seen->hasCancel);
    // The close callback runs on the main loop after the click, so the test pumps until it has run
    // once.
    ASSERT_TRUE(RunUntil([&] { return closed == 1; }));
    EXPECT_TRUE(RunUntil([] { return FindMessageDialog() == nullptr; }))
        << "the dialog is still there";
    EXPECT_EQ(closed, 1);
  }
}

TEST_F(MessageBoxTest, RealQuestionAnswersYesNoAndClosingAsNo) {
  GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(owner);
  const struct {
    int response;
    bool yes;
  } cases[] = {
      {GTK_RESPONSE_YES, true}, {GTK_RESPONSE_NO, false}, {GTK_RESPONSE_DELETE_EVENT, false}};
  for (const auto& c : cases) {
    std::vector<bool> answers;
    // The owner is passed as the parent and checked below as the dialog's transient-for window.
    AskYesNo("确定退出当前系统吗？", "Wendrel", GTK_WINDOW(owner),
             [&](bool yes) { answers.push_back(yes); });
    const std::optional<Seen> seen = AnswerDialog(c.response);
    ASSERT_TRUE(seen.has_value()) << "no question appeared";
    EXPECT_EQ(seen->text, "确定退出当前系统吗？");
    EXPECT_EQ(seen->type, GTK_MESSAGE_QUESTION);
    EXPECT_TRUE(seen->hasYes && seen->hasNo);
    EXPECT_EQ(seen->transientFor, GTK_WINDOW(owner));
    ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool>{c.yes}) << c.response;
    EXPECT_TRUE(RunUntil([] { return FindMessageDialog() == nullptr; }));
  }
  gtk_widget_destroy(owner);
}

// The window a question belongs to goes while the question is open: the question is answered
// No at once and its dialog goes too; nothing is answered again.
TEST_F(MessageBoxTest, QuestionIsCancelledWhenItsWindowGoes) {
  // The test runs both with a mapped owner and with one never shown.
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown owner" : "hidden owner");
    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (shown) gtk_widget_show(owner);
    std::vector<bool> answers;
    AskYesNo("还在吗？", "Wendrel", GTK_WINDOW(owner), [&](bool yes) { answers.push_back(yes); });
    ASSERT_TRUE(RunUntil([] { return FindMessageDialog() != nullptr; }));
    GtkMessageDialog* dialog = FindMessageDialog();
    // The weak pointer sets `dialog` to null when GTK finalizes it, so the check below shows
    // whether the dialog went during the destroy.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    gtk_widget_destroy(owner);
    // This is checked right after gtk_widget_destroy, without running the main loop: both the No
    // answer and the dialog's end happen inside the destroy call.
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(dialog, nullptr) << "the dialog outlived its window";
    // Running the loop afterwards shows that no second answer arrives from the dialog's own
    // response.
    ASSERT_TRUE(wd::test::RunUntilIdle());
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(FindMessageDialog(), nullptr);
  }
}

TEST_F(MessageBoxTest, PresenterInPlaceAnswersInsteadOfADialog) {
  // outer answers Yes, having been built with true, and inner answers No by default. While scopes
  // nest, the innermost presenter receives each box, and outer takes over again once inner's scope
  // ends.
  wd::test::TestMessageBoxes outer(true), inner;
  int closed = 0;
  std::vector<bool> answers;
  {
    ScopedMessageBoxPresenter useOuter(outer);
    // These presenters answer in place, so the callbacks and answers are set by the time the
    // scopes end, with no main loop run.
    ShowErrorBox("a", "b", [&] { ++closed; });
    {
      ScopedMessageBoxPresenter useInner(inner);
      // The invalid byte reaches the presenter already replaced, as checked on inner.shown[0]
      // below.
      ShowInfoBox("bad \xFF byte", "c");
      AskYesNo("inner?", "q", nullptr, [&](bool yes) { answers.push_back(yes); });
    }
    ShowInfoBox("d", "e");
    AskYesNo("outer?", "q", nullptr, [&](bool yes) { answers.push_back(yes); });
    EXPECT_EQ(FindMessageDialog(), nullptr);
  }
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  // outer saw only its own three boxes; the two boxes made inside the inner scope went to inner.
  ASSERT_EQ(outer.shown.size(), 3u);
  EXPECT_EQ(outer.shown[0].kind, MessageBoxKind::kError);
  EXPECT_EQ(outer.shown[0].text, "a");
  EXPECT_EQ(outer.shown[0].caption, "b");
  EXPECT_EQ(outer.shown[1].kind, MessageBoxKind::kInfo);
  EXPECT_EQ(outer.shown[1].text, "d");
  EXPECT_EQ(outer.shown[2].kind, MessageBoxKind::kQuestion);
  ASSERT_EQ(inner.shown.size(), 2u);
  EXPECT_EQ(inner.shown[0].text, "bad \xEF\xBF\xBD byte");  // GTK needs valid UTF-8

  // A presenter may answer later; an owner that goes first cancels, and the late answer is
  // ignored.
  wd::test::TestMessageBoxes later(true);
  // hold keeps each answer callback in later.held instead of calling it, so the test chooses when,
  // and in what order, answers arrive.
  later.hold = true;
  ScopedMessageBoxPresenter useLater(later);
  GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  answers.clear();
  AskYesNo("one", "q", GTK_WINDOW(owner), [&](bool yes) { answers.push_back(yes); });
  AskYesNo("two", "q", nullptr, [&](bool yes) { answers.push_back(yes); });
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(later.shown[0].parent, GTK_WINDOW(owner));
  gtk_widget_destroy(owner);
  // Destroying the owner answers the first question No at once. The second question, which has no
  // owner, stays open.
  EXPECT_EQ(answers, std::vector<bool>{false});
  // The second question is answered first and the first one last. Only the second's Yes is
  // recorded, because the first was already answered.
  later.held[1](true);
  later.held[0](true);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST_F(MessageBoxTest, OutOfScopeTheRealDialogAgain) {
  wd::test::TestMessageBoxes recorder;
  { ScopedMessageBoxPresenter scoped(recorder); }
  int closed = 0;
  ShowInfoBox("again", "x", [&] { ++closed; });
  EXPECT_TRUE(AnswerDialog(GTK_RESPONSE_OK).has_value());
  EXPECT_TRUE(RunUntil([&] { return closed == 1; }));
  EXPECT_TRUE(recorder.shown.empty());
}

// A file dialog belongs to a window too: the window's end cancels it at once, the dialog goes,
// and a late answer is ignored. Once with a dialog the test holds, once with GTK's chooser.
TEST_F(MessageBoxTest, FileDialogIsCancelledWhenItsWindowGoes) {
  // With gtkChooser false, the test's presenter holds the request. With true, no presenter is
  // installed, so RunFileDialog opens GTK's chooser.
  for (const bool gtkChooser : {false, true}) {
    SCOPED_TRACE(gtkChooser ? "GTK's chooser" : "a dialog the test holds");
    wd::test::TestFileDialogs dialogs;
    dialogs.hold = true;
    // This is the answer the held dialog gives, delivered only by AnswerHeld after the owner has
    // gone.
    dialogs.answers = {"/tmp/late"};
    std::optional<ScopedFileDialogPresenter> scoped;
    if (!gtkChooser) scoped.emplace(dialogs);
    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(owner);
    std::vector<FileDialogAnswer> answers;
    FileDialogRequest request;
    request.mode = FileDialogMode::kSelectFolder;
    request.title = "选择目录文件夹";
    request.parent = GTK_WINDOW(owner);
    // RunFileDialog returns before answering, so answers stays empty until the owner goes.
    RunFileDialog(request, [&](const FileDialogAnswer& answer) { answers.push_back(answer); });
    EXPECT_TRUE(answers.empty());
    if (gtkChooser) {
      ASSERT_TRUE(RunUntil([] { return FindFileChooser() != nullptr; }));
      EXPECT_EQ(gtk_window_get_transient_for(FindFileChooser()), GTK_WINDOW(owner));
      EXPECT_STREQ(gtk_window_get_title(FindFileChooser()), "选择目录文件夹");
    } else {
      ASSERT_EQ(dialogs.held.size(), 1u);
      EXPECT_EQ(dialogs.requests.at(0).parent, GTK_WINDOW(owner));
    }
    gtk_widget_destroy(owner);
    ASSERT_EQ(answers.size(), 1u);
    // The owner's end answers once, with nullopt, the same answer a cancelled dialog gives.
    EXPECT_EQ(answers[0], std::nullopt);
    if (gtkChooser)
      EXPECT_TRUE(RunUntil([] { return FindFileChooser() == nullptr; }))
          << "the chooser outlived its window";
    else
      dialogs.AnswerHeld();  // too late
    // Whether the late answer came from AnswerHeld or from the chooser's end, it added nothing.
    EXPECT_EQ(answers.size(), 1u);
  }
}

TEST_F(MessageBoxTest, ASavedNameGetsTheDefaultExtension) {
  wd::test::TestFileDialogs dialogs;
  // Four answers for four calls. "/tmp/shot" has no extension and becomes "/tmp/shot.bmp", while
  // "/tmp/shot.png" keeps its own. An empty name and a cancel both answer nullopt.
  dialogs.answers = {"/tmp/shot", "/tmp/shot.png", "", std::nullopt};
  ScopedFileDialogPresenter scoped(dialogs);
  std::vector<FileDialogAnswer> answers;
  FileDialogRequest request;
  request.mode = FileDialogMode::kSaveFile;
  request.defaultExtension = "bmp";
  // The presenter answers in place, so all four callbacks have run before the comparison, with no
  // main loop run.
  for (int i = 0; i < 4; ++i)
    RunFileDialog(request, [&](const FileDialogAnswer& answer) { answers.push_back(answer); });
  const std::vector<FileDialogAnswer> expected = {std::vector<std::string>{"/tmp/shot.bmp"},
                                                  std::vector<std::string>{"/tmp/shot.png"},
                                                  std::nullopt, std::nullopt};
  EXPECT_EQ(answers, expected);
}

}  // namespace
}  // namespace wd::ui
