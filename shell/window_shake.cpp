#include "shell/window_shake.h"

#include <gtk/gtk.h>

#include <iterator>

#include "platform/base/guarded.h"

namespace wd::shell {

WindowShake::WindowShake(GtkWindow* window, std::function<void()> done) : window_(window) {
  done_.push_back(std::move(done));
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // The frame's place, as the window manager's moves take it.
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdkWindow != nullptr) gdk_window_get_root_origin(gdkWindow, &startX_, &startY_);
  x_ = startX_;
  y_ = startY_;
  source_ = g_timeout_add(
      kIntervalMs,
      +[](gpointer data) noexcept -> gboolean {
        auto* self = static_cast<WindowShake*>(data);
        return base::Guarded("shakeWindow", FALSE, [&] { return self->Step() ? TRUE : FALSE; });
      },
      this);
}

WindowShake::~WindowShake() {
  if (source_ != 0) g_source_remove(source_);
  if (window_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void WindowShake::MoveTo(int x, int y) const {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdkWindow == nullptr) return;
  // Straight to the X server: GTK's own move would wait for the next frame and merge moves.
  gdk_window_move(gdkWindow, x, y);
  gdk_display_flush(gdk_window_get_display(gdkWindow));
}

bool WindowShake::Step() {
  if (window_ == nullptr) {
    source_ = 0;
    done_.clear();
    return false;
  }
  constexpr int kMoves = static_cast<int>(std::size(kPass)) * kPasses;
  if (step_ < kMoves) {
    const Offset& offset = kPass[step_ % std::size(kPass)];
    x_ += offset.dx;
    y_ += offset.dy;
    MoveTo(x_, y_);
    ++step_;
    return true;
  }
  // Exactly the place it had, in front.
  MoveTo(startX_, startY_);
  gtk_window_present(window_);
  source_ = 0;
  std::vector<std::function<void()>> done;
  done.swap(done_);
  for (const auto& completion : done) completion();
  return false;
}

}  // namespace wd::shell
