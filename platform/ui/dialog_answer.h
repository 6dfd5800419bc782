// Dialogs answer later: the code that asks hands over a completion, the dialog's presenter
// calls it once the user has answered, and the main loop runs on meanwhile. A dialog belongs to
// a window; when that window is destroyed first, the dialog is cancelled.
//
// Threads: GTK main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

typedef struct _GtkWindow GtkWindow;

namespace wd::ui {

// Calls `gone` once when `window` is destroyed, unless the watch is destroyed first. A null
// window is never watched. `gone` may destroy the watch.
class WindowWatch {
 public:
  WindowWatch(GtkWindow* window, std::function<void()> gone);
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

 private:
  static void OnDestroy(void* widget, void* self) noexcept;

  GtkWindow* window_;  // null once destroyed
  unsigned long handler_ = 0;
  std::function<void()> gone_;
};

// The completion a presenter gets for a dialog that belongs to `owner`: its first call hands
// the answer to `done`, later calls do nothing. When `owner` is destroyed before that, `done`
// gets `cancelled` right then and the presenter's answer is ignored. A completion that is
// dropped uncalled leaves `done` uncalled.
template <typename T>
std::function<void(T)> AnswerOnce(GtkWindow* owner, T cancelled, std::function<void(T)> done) {
  struct State {
    std::function<void(T)> done;
    std::unique_ptr<WindowWatch> watch;
    void Finish(T value) {
      if (!done) return;
      auto call = std::exchange(done, nullptr);
      call(std::move(value));
    }
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  // The watch lives in the state, so the raw pointer is good whenever the watch fires.
  State* raw = state.get();
  state->watch = std::make_unique<WindowWatch>(
      owner, [raw, cancelled]() mutable { raw->Finish(std::move(cancelled)); });
  return [state](T value) { state->Finish(std::move(value)); };
}

}  // namespace wd::ui
