#include "platform/ui/dialog_answer.h"

#include <gtk/gtk.h>

#include "platform/base/guarded.h"

namespace wd::ui {

WindowWatch::WindowWatch(GtkWindow* window, std::function<void()> gone)
    : window_(window), gone_(std::move(gone)) {
  if (window_ != nullptr)
    handler_ = g_signal_connect(window_, "destroy", G_CALLBACK(&WindowWatch::OnDestroy), this);
}

WindowWatch::~WindowWatch() {
  if (window_ != nullptr && handler_ != 0) g_signal_handler_disconnect(window_, handler_);
}

void WindowWatch::OnDestroy(void*, void* data) noexcept {
  auto* self = static_cast<WindowWatch*>(data);
  g_signal_handler_disconnect(self->window_, self->handler_);
  self->window_ = nullptr;
  // Taken out first: the call may destroy the watch.
  const std::function<void()> gone = std::exchange(self->gone_, nullptr);
  if (gone) base::Guarded("window gone", gone);
}

}  // namespace wd::ui
