/*
 * Shows message and question boxes as modal GTK message dialogs without running a nested main
 * loop. Show makes text and caption valid UTF-8, takes the owner or else the active window, wraps
 * the completion with AnswerOnce and gives the request to the presenter in scope. The GTK
 * presenter allocates one Box per dialog. Each Box listens to the dialog's response and destroy
 * signals and gives WindowWatch a callback that destroys the dialog. The Box deletes itself in its
 * destroy handler, so every way the dialog ends frees it, and its completion runs at most once.
 */
#include "message_box.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_answer.h"

namespace wd::ui {
namespace {

// One box on the screen. It frees itself with its dialog, which goes once answered or once its
// parent has gone.
class Box {
 public:
  // Members are built in declaration order, so parentWatch_ comes after dialog_ and done_, which
  // its callback relies on. That callback destroys the dialog, which runs OnDestroy and frees the
  // box.
  Box(GtkWidget* dialog, GtkWindow* parent, GCancellable* ending, MessageBoxDone done)
      : dialog_(dialog),
        done_(std::move(done)),
        parentWatch_(
            parent, [this] { gtk_widget_destroy(dialog_); }, ending) {
    g_signal_connect(dialog_, "response", G_CALLBACK(&Box::OnResponse), this);
    g_signal_connect(dialog_, "destroy", G_CALLBACK(&Box::OnDestroy), this);
  }

 private:
  static void OnResponse(GtkDialog* dialog, gint response, gpointer data) noexcept {
    // The answer may end the parent, and with it the dialog and this box.
    g_object_ref(dialog);
    // Yes and OK answer true; No, closing the window and any other response code answer false.
    static_cast<Box*>(data)->Answer(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
    // Destroying the dialog runs OnDestroy, which deletes the box. done_ is already empty by then,
    // so its Answer(false) does nothing.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    g_object_unref(dialog);
  }

  static void OnDestroy(GtkWidget* dialog, gpointer data) noexcept {
    // The unique_ptr deletes the box, and with it parentWatch_, when this handler returns.
    const std::unique_ptr<Box> self(static_cast<Box*>(data));
    // No later signal on the dialog can then reach the box deleted at the end of this handler.
    g_signal_handlers_disconnect_by_data(dialog, self.get());
    // A dialog destroyed without an answer, for example by its parent's end, gives the completion
    // false here.
    self->Answer(false);
  }

  void Answer(bool yes) {
    // An empty done_ means an answer was already given. exchange clears it before the call, so a
    // re-entrant Answer from inside done does nothing.
    if (!done_) return;
    const MessageBoxDone done = std::exchange(done_, nullptr);
    base::Guarded("message box answer", [&] { done(yes); });
  }

  GtkWidget* dialog_;
  MessageBoxDone done_;
  WindowWatch parentWatch_;
};

class GtkMessageBoxes final : public MessageBoxPresenter {
 public:
  void Show(const MessageBoxRequest& request, MessageBoxDone done) override {
    const bool question = request.kind == MessageBoxKind::kQuestion;
    const GtkMessageType type = question                                 ? GTK_MESSAGE_QUESTION
                                : request.kind == MessageBoxKind::kError ? GTK_MESSAGE_ERROR
                                                                         : GTK_MESSAGE_INFO;
    GtkWindow* parent = request.parent;
    // A hidden parent is not made the transient parent; the box is centred instead. The parent
    // still goes to Box, so its end still removes the box.
    const bool shownParent = parent != nullptr && gtk_widget_get_visible(GTK_WIDGET(parent));
    GtkWidget* dialog = gtk_message_dialog_new(shownParent ? parent : nullptr, GTK_DIALOG_MODAL,
                                               type, question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK,
                                               "%s", request.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.caption.c_str());
    if (!shownParent) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    new Box(dialog, parent, request.ending, std::move(done));  // freed with the dialog
    gtk_widget_show(dialog);
  }
};

void Show(MessageBoxKind kind, std::string_view text, std::string_view caption, GtkWindow* owner,
          MessageBoxDone done, GCancellable* ending = nullptr) {
  // An ending already ended answers false at once and shows nothing.
  if (Ended(ending)) return done(false);
  MessageBoxRequest request{kind, base::ToValidUtf8(text), base::ToValidUtf8(caption),
                            owner != nullptr ? owner : ActiveWindow(), ending};
  const MessageBoxDone answer = AnswerOnce<bool>(request.parent, false, std::move(done), ending);
  // A presenter put in place by a ScopedMessageBoxPresenter wins over the GTK one.
  ScopedMessageBoxPresenter::Current(GtkMessageBoxPresenter()).Show(request, answer);
}

MessageBoxDone WhenClosed(std::function<void()> closed) {
  // The yes/no answer is dropped, and an empty closed function is skipped.
  return [closed = std::move(closed)](bool) {
    if (closed) closed();
  };
}

}  // namespace

MessageBoxPresenter& GtkMessageBoxPresenter() {
  // Built on first use and shared by every call for the rest of the program.
  static GtkMessageBoxes presenter;
  return presenter;
}

void ShowErrorBox(std::string_view text, std::string_view caption, std::function<void()> closed) {
  // No owner means the active window, and there is no ending.
  Show(MessageBoxKind::kError, text, caption, nullptr, WhenClosed(std::move(closed)));
}

void ShowInfoBox(std::string_view text, std::string_view caption, std::function<void()> closed) {
  Show(MessageBoxKind::kInfo, text, caption, nullptr, WhenClosed(std::move(closed)));
}

void AskYesNo(std::string_view text, std::string_view caption, GtkWindow* owner,
              MessageBoxDone answered, GCancellable* ending) {
  Show(MessageBoxKind::kQuestion, text, caption, owner, std::move(answered), ending);
}

void ShowInfoBoxFor(std::string_view text, std::string_view caption, GtkWindow* owner,
                    GCancellable* ending, std::function<void()> closed) {
  Show(MessageBoxKind::kInfo, text, caption, owner, WhenClosed(std::move(closed)), ending);
}

}  // namespace wd::ui
