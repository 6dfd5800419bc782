// Modal message boxes with an OK button, and questions with Yes and No.
//
// The boxes go through a presenter: by default GTK message dialogs; tests put their own in
// place with ScopedMessageBoxPresenter and answer the boxes themselves.
//
// Threads: GTK main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/presenter_scope.h"

namespace wd::ui {

enum class MessageBoxKind { kError, kInfo };

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // Shows the box and returns once it is answered. Texts are UTF-8.
  virtual void Show(MessageBoxKind kind, const std::string& text, const std::string& caption) = 0;
  // Asks a question with Yes and No and returns once it is answered: true for Yes. A presenter
  // that answers no questions says No.
  virtual bool Ask(const std::string& /*text*/, const std::string& /*caption*/) { return false; }
};

// The GTK presenter: a modal GtkMessageDialog, transient for the active window when there is
// one, titled `caption`, with the error or information icon and an OK button; questions with
// the question icon and the buttons Yes and No (closing the box answers No).
MessageBoxPresenter& GtkMessageBoxPresenter();

// Puts a presenter in place for its lifetime (nested ones restore the previous one).
using ScopedMessageBoxPresenter = PresenterScope<MessageBoxPresenter>;

// The error box and the information box. Invalid UTF-8 is shown with replacement characters.
void ShowErrorBox(std::string_view text, std::string_view caption);
void ShowInfoBox(std::string_view text, std::string_view caption);
// The question box: true when answered Yes.
bool AskYesNo(std::string_view text, std::string_view caption);

}  // namespace wd::ui
