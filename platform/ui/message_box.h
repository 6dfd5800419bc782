// Message boxes with an OK button, and questions with Yes and No.
//
// The boxes go through a presenter: by default GTK message dialogs; tests put their own in
// place with ScopedMessageBoxPresenter and answer the boxes themselves. A box never runs a main
// loop of its own: it is shown, the call returns, and the answer comes through a completion
// (see dialog_answer.h).
//
// Threads: GTK main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/presenter_scope.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GCancellable GCancellable;

namespace wd::ui {

enum class MessageBoxKind { kError, kInfo, kQuestion };

struct MessageBoxRequest {
  MessageBoxKind kind = MessageBoxKind::kInfo;
  std::string text;     // valid UTF-8
  std::string caption;  // valid UTF-8
  // The window the box belongs to: that window's end cancels the box. Null when there is
  // no window at all.
  GtkWindow* parent = nullptr;
  // What asked inside that window (a page's document): its end cancels the box too.
  GCancellable* ending = nullptr;
};

// true: OK, or Yes to a question; false: No, or the box was closed.
using MessageBoxDone = std::function<void(bool yes)>;

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // Shows the box and returns; `done` gets the answer once it is given, later or (a presenter
  // of tests) at once.
  virtual void Show(const MessageBoxRequest& request, MessageBoxDone done) = 0;
};

// The GTK presenter: a modal GtkMessageDialog, transient for the request's parent while that
// window is shown (else centred), titled with the caption, with the error or information icon
// and an OK button; questions with the question icon and the buttons Yes and No (closing the
// box answers No). The dialog goes when its parent goes.
MessageBoxPresenter& GtkMessageBoxPresenter();

// Puts a presenter in place for its lifetime (nested ones restore the previous one).
using ScopedMessageBoxPresenter = PresenterScope<MessageBoxPresenter>;

// The error box and the information box, for the active window. They return at once; `closed`
// (when given) runs once the box is closed. Invalid UTF-8 is shown with replacement characters.
void ShowErrorBox(std::string_view text, std::string_view caption,
                  std::function<void()> closed = {});
void ShowInfoBox(std::string_view text, std::string_view caption,
                 std::function<void()> closed = {});
// The question box for `owner` (null: the active window). It returns at once; `answered` runs
// once: true for Yes; false for No, for a closed box, and right away when `owner` is destroyed
// or `ending` cancelled before the answer (the question is then cancelled and its answer
// ignored; an ending already cancelled asks nothing).
void AskYesNo(std::string_view text, std::string_view caption, GtkWindow* owner,
              MessageBoxDone answered, GCancellable* ending = nullptr);
// The information box for `owner` and `ending` as AskYesNo has them; `closed` runs once.
void ShowInfoBoxFor(std::string_view text, std::string_view caption, GtkWindow* owner,
                    GCancellable* ending, std::function<void()> closed);

}  // namespace wd::ui
