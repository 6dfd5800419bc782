// The message boxes as real GTK dialogs, answered by clicking their OK button.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"

namespace wd::ui {
namespace {

// What the timer saw of the dialog before it clicked OK.
struct Seen {
  bool found = false;
  std::string text, title;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  bool modal = false, visible = false, hasOk = false, hasCancel = false;
  int ticks = 0;
};

// Returns the first message dialog among the toplevels that is mapped, so a dialog that has been
// answered and unmapped no longer counts; only the list is freed, not the windows in it.
GtkMessageDialog* FindMessageDialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* l = windows; l != nullptr && found == nullptr; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      found = GTK_MESSAGE_DIALOG(l->data);
  g_list_free(windows);
  return found;
}

// Timer callback that polls every 50 ms for the dialog, records what it shows, then answers it;
// returning G_SOURCE_REMOVE stops the timer after one answer or after the give-up.
gboolean AnswerDialog(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GtkMessageDialog* dialog = FindMessageDialog();
  if (dialog == nullptr) {
    // 200 ticks of the 50-ms timer make the 10 s before the test gives up.
    if (++seen->ticks < 200) return G_SOURCE_CONTINUE;  // 10 s
    ADD_FAILURE() << "no message dialog appeared";
    return G_SOURCE_REMOVE;
  }
  seen->found = true;
  gchar* text = nullptr;
  // The "text" property comes back as a newly allocated copy, hence the g_free below.
  g_object_get(dialog, "text", &text, "message-type", &seen->type, nullptr);
  seen->text = text != nullptr ? text : "";
  g_free(text);
  seen->title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
  seen->modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  seen->visible = gtk_widget_get_visible(GTK_WIDGET(dialog));
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  seen->hasOk = ok != nullptr;
  seen->hasCancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) != nullptr;
  // Without an OK button the dialog is still closed, by a delete-event response, so the blocking
  // show call can return and the missing button shows up as a failed hasOk check.
  if (ok != nullptr)
    gtk_button_clicked(GTK_BUTTON(ok));
  else
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  return G_SOURCE_REMOVE;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(MessageBoxTest, RealDialogShowsTextCaptionAndIconAndClosesOnOk) {
  const struct {
    void (*show)(std::string_view, std::string_view);
    const char* text;
    const char* caption;
    GtkMessageType type;
  } cases[] = {
      {&ShowErrorBox, "保存失败！", "错误", GTK_MESSAGE_ERROR},
      {&ShowInfoBox, "保存成功！", "提示", GTK_MESSAGE_INFO},
  };
  for (const auto& c : cases) {
    Seen seen;
    // The timer must be added before the show call, because that call blocks and the timer fires
    // inside the loop it runs while waiting.
    g_timeout_add(50, &AnswerDialog, &seen);
    c.show(c.text, c.caption);  // returns once the dialog is answered
    ASSERT_TRUE(seen.found) << c.text;
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.title, c.caption);
    EXPECT_EQ(seen.type, c.type);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.hasOk);
    EXPECT_FALSE(seen.hasCancel);
    while (gtk_events_pending()) gtk_main_iteration();
    EXPECT_EQ(FindMessageDialog(), nullptr) << "the dialog is still there";
  }
}

class Recorder : public MessageBoxPresenter {
 public:
  struct Box {
    MessageBoxKind kind;
    std::string text, caption;
  };
  void Show(MessageBoxKind kind, const std::string& text, const std::string& caption) override {
    boxes.push_back({kind, text, caption});
  }
  std::vector<Box> boxes;
};

TEST_F(MessageBoxTest, PresenterInPlaceAnswersInsteadOfADialog) {
  // The inner presenter takes over only while its scope lasts; the outer one gets the boxes before
  // and after it.
  Recorder outer, inner;
  {
    ScopedMessageBoxPresenter useOuter(outer);
    ShowErrorBox("a", "b");
    {
      ScopedMessageBoxPresenter useInner(inner);
      ShowInfoBox("bad \xFF byte", "c");
    }
    ShowInfoBox("d", "e");
    EXPECT_EQ(FindMessageDialog(), nullptr);
  }
  ASSERT_EQ(outer.boxes.size(), 2u);
  EXPECT_EQ(outer.boxes[0].kind, MessageBoxKind::kError);
  EXPECT_EQ(outer.boxes[0].text, "a");
  EXPECT_EQ(outer.boxes[0].caption, "b");
  EXPECT_EQ(outer.boxes[1].kind, MessageBoxKind::kInfo);
  EXPECT_EQ(outer.boxes[1].text, "d");
  ASSERT_EQ(inner.boxes.size(), 1u);
  // The invalid byte reaches the presenter already replaced by U+FFFD.
  EXPECT_EQ(inner.boxes[0].text, "bad \xEF\xBF\xBD byte");  // GTK needs valid UTF-8

  // Out of scope: the real dialog again.
  Seen seen;
  // With both scopes ended the real dialog is shown again, so it needs the timer to answer it.
  g_timeout_add(50, &AnswerDialog, &seen);
  ShowInfoBox("again", "x");
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(outer.boxes.size(), 2u);
}

}  // namespace
}  // namespace wd::ui
