// Modal message boxes with an OK button.
//
// The boxes go through a presenter: by default GTK message dialogs; tests put their own in
// place with ScopedMessageBoxPresenter and answer the boxes themselves.
//
// Threads: GTK main thread only.
#pragma once

#include <string>
#include <string_view>

namespace wd::ui {

enum class MessageBoxKind { kError, kInfo };

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // Shows the box and returns once it is answered. Texts are UTF-8.
  virtual void Show(MessageBoxKind kind, const std::string& text, const std::string& caption) = 0;
};

// The GTK presenter: a modal GtkMessageDialog, transient for the active window when there is
// one, titled `caption`, with the error or information icon and an OK button.
MessageBoxPresenter& GtkMessageBoxPresenter();

// Puts a presenter in place for its lifetime (nested ones restore the previous one).
class ScopedMessageBoxPresenter {
 public:
  explicit ScopedMessageBoxPresenter(MessageBoxPresenter& presenter);
  ~ScopedMessageBoxPresenter();
  ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
  ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

 private:
  MessageBoxPresenter* previous_;
};

// The error box and the information box. Invalid UTF-8 is shown with replacement characters.
void ShowErrorBox(std::string_view text, std::string_view caption);
void ShowInfoBox(std::string_view text, std::string_view caption);

}  // namespace wd::ui
