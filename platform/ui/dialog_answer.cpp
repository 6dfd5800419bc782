/*
 * Implements WindowWatch, which connects one handler to the window's "destroy" signal and another
 * to the cancellable's "cancelled" signal, both routed to OnDestroy. The first signal to fire runs
 * Gone, which disconnects both handlers so `gone` runs only once. The constructor takes a
 * reference on the ending and Disconnect drops it. Ended treats a null cancellable as never ended.
 */
#include "platform/ui/dialog_answer.h"

#include <gtk/gtk.h>

#include "platform/base/guarded.h"

namespace wd::ui {

WindowWatch::WindowWatch(GtkWindow* window, std::function<void()> gone, GCancellable* ending)
    : window_(window),
      ending_(ending != nullptr ? G_CANCELLABLE(g_object_ref(ending)) : nullptr),
      gone_(std::move(gone)) {
  if (window_ != nullptr)
    handler_ = g_signal_connect(window_, "destroy", G_CALLBACK(&WindowWatch::OnDestroy), this);
  // One static handler serves both signals; its first argument, the widget or the cancellable, is
  // ignored.
  if (ending_ != nullptr)
    endingHandler_ =
        g_signal_connect(ending_, "cancelled", G_CALLBACK(&WindowWatch::OnDestroy), this);
}

WindowWatch::~WindowWatch() { Disconnect(); }

// Can run twice, from Gone and again from the destructor; with both pointers already null, the
// second run does nothing.
void WindowWatch::Disconnect() {
  if (window_ != nullptr && handler_ != 0) g_signal_handler_disconnect(window_, handler_);
  window_ = nullptr;
  handler_ = 0;
  if (ending_ != nullptr) {
    if (endingHandler_ != 0) g_signal_handler_disconnect(ending_, endingHandler_);
    g_object_unref(ending_);
  }
  ending_ = nullptr;
  endingHandler_ = 0;
}

void WindowWatch::OnDestroy(void*, void* data) noexcept {
  base::Guarded("window gone", [&] { static_cast<WindowWatch*>(data)->Gone(); });
}

void WindowWatch::Gone() {
  Disconnect();
  // Taken out first: the call may destroy the watch.
  const std::function<void()> gone = std::exchange(gone_, nullptr);
  if (gone) gone();
}

bool Ended(GCancellable* ending) { return ending != nullptr && g_cancellable_is_cancelled(ending); }

}  // namespace wd::ui
