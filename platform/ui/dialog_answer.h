// Dialogs answer later: the code that asks hands over a completion, the dialog's presenter
// calls it once the user has answered, and the main loop runs on meanwhile. A dialog belongs to
// a window, and may also belong to what asked inside it (a page's document, whose end is a
// GCancellable); when either ends first, the dialog is cancelled.
//
// Threads: GTK main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

typedef struct _GtkWindow GtkWindow;
typedef struct _GCancellable GCancellable;

namespace wd::ui {

// Calls `gone` once when `window` is destroyed or `ending` is cancelled, unless the watch is
// destroyed first. A null window or ending is not watched; an ending already cancelled is not
// seen (check it before asking). `gone` may destroy the watch.
class WindowWatch {
 public:
  WindowWatch(GtkWindow* window, std::function<void()> gone, GCancellable* ending = nullptr);
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

 private:
  static void OnDestroy(void* widget, void* self) noexcept;
  void Gone();
  void Disconnect();

  GtkWindow* window_;  // null once gone
  unsigned long handler_ = 0;
  GCancellable* ending_;  // a reference of ours; null once gone
  unsigned long endingHandler_ = 0;
  std::function<void()> gone_;
};

// Whether `ending` has been cancelled (a null one never is).
bool Ended(GCancellable* ending);

// The completion a presenter gets for a dialog that belongs to `owner` (and to `ending`): its
// first call hands the answer to `done`, later calls do nothing. When `owner` is destroyed or
// `ending` cancelled before that, `done` gets `cancelled` right then and the presenter's answer
// is ignored. A completion that is dropped uncalled leaves `done` uncalled.
template <typename T>
std::function<void(T)> AnswerOnce(GtkWindow* owner, T cancelled, std::function<void(T)> done,
                                  GCancellable* ending = nullptr) {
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
      owner, [raw, cancelled]() mutable { raw->Finish(std::move(cancelled)); }, ending);
  return [state](T value) { state->Finish(std::move(value)); };
}

}  // namespace wd::ui
