// Dialogs that tests answer: each kind of dialog goes through a presenter, GTK's own unless a
// test puts another in place for the lifetime of a scope.
//
// Threads: GTK main thread only.
#pragma once

namespace wd::ui {

template <typename Presenter>
class PresenterScope {
 public:
  // Puts `presenter` in place; nested scopes restore the previous one.
  explicit PresenterScope(Presenter& presenter) : previous_(current_) { current_ = &presenter; }
  ~PresenterScope() { current_ = previous_; }
  PresenterScope(const PresenterScope&) = delete;
  PresenterScope& operator=(const PresenterScope&) = delete;

  // The presenter in place: the innermost scope's, else `fallback`.
  static Presenter& Current(Presenter& fallback) {
    return current_ != nullptr ? *current_ : fallback;
  }

 private:
  Presenter* previous_;
  static inline Presenter* current_ = nullptr;
};

}  // namespace wd::ui
