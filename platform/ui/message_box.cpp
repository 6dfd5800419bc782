#include "message_box.h"

#include <gtk/gtk.h>

#include "platform/base/text.h"
#include "platform/ui/application.h"

namespace wd::ui {
namespace {

class GtkPresenter final : public MessageBoxPresenter {
 public:
  void Show(MessageBoxKind kind, const std::string& text, const std::string& caption) override {
    GtkWindow* parent = ActiveWindow();
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        kind == MessageBoxKind::kError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  bool Ask(const std::string& text, const std::string& caption) override {
    GtkWindow* parent = ActiveWindow();
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_YES_NO, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_YES;
  }

};

MessageBoxPresenter& Presenter() { return ScopedMessageBoxPresenter::Current(GtkMessageBoxPresenter()); }

void Show(MessageBoxKind kind, std::string_view text, std::string_view caption) {
  Presenter().Show(kind, base::ToValidUtf8(text), base::ToValidUtf8(caption));
}

}  // namespace

MessageBoxPresenter& GtkMessageBoxPresenter() {
  static GtkPresenter presenter;
  return presenter;
}

void ShowErrorBox(std::string_view text, std::string_view caption) { Show(MessageBoxKind::kError, text, caption); }

void ShowInfoBox(std::string_view text, std::string_view caption) { Show(MessageBoxKind::kInfo, text, caption); }

bool AskYesNo(std::string_view text, std::string_view caption) {
  return Presenter().Ask(base::ToValidUtf8(text), base::ToValidUtf8(caption));
}

}  // namespace wd::ui
