/*
 * Runs a background screenshot tool on the GTK main loop. A message endpoint answers visibility,
 * close and snip requests; a snip freezes the root window into shot_ and shows it full-screen on a
 * popup overlay, which then grabs the keyboard and pointer, retrying for about a second. Mouse
 * handlers track a Selection drawn over the dimmed picture. A release or Enter calls Finish, which
 * copies the area to the clipboard and lastCapture_; EndCapture then resets all capture state, and
 * Escape ends without copying. Pinned copies live in pinned_, which their destroy handler trims.
 */
#include "capture_tool.h"

#include <algorithm>
#include <cmath>

#include "platform/base/debug.h"

namespace wd::sc2 {

namespace {

constexpr guint kNoticeMs = 1500;  // how long the start notice stays
// Together with kGrabTries: 20 attempts 50 ms apart, so the overlay counts as shown after about
// one second even without a grab.
constexpr guint kGrabRetryMs = 50;
constexpr int kGrabTries = 20;
constexpr int64_t kQuietAfterCaptureUs = 1000000;  // "snip" is ignored this long after a capture
constexpr int kPinnedMargin = 40;                  // a pinned picture leaves this much screen

}  // namespace

CaptureTool::CaptureTool() {
  notice_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(notice_), kWindowTitle);
  GtkWidget* label = gtk_label_new("Snipaste");
  gtk_widget_set_margin_start(label, 16);
  gtk_widget_set_margin_end(label, 16);
  gtk_widget_set_margin_top(label, 10);
  gtk_widget_set_margin_bottom(label, 10);
  gtk_container_add(GTK_CONTAINER(notice_), label);

  overlay_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(overlay_), kWindowTitle);
  // Draw paints the whole overlay from shot_, so GTK's own background is not drawn.
  gtk_widget_set_app_paintable(overlay_, TRUE);
  gtk_widget_add_events(overlay_, GDK_STRUCTURE_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_KEY_PRESS_MASK);
  // The grab starts only once the overlay is mapped, because a seat grab needs a viewable window.
  g_signal_connect(overlay_, "map-event", G_CALLBACK(OnOverlayMapped), this);
  g_signal_connect(overlay_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(overlay_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(overlay_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(overlay_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(overlay_, "key-press-event", G_CALLBACK(OnKeyPress), this);

  // Shown before it can be found, so that whoever finds the window sees its notice.
  ShowNotice();
  endpoint_ =
      os::MessageEndpoint::Create([this](const os::Message& m) { return HandleMessage(m); });
  // The name is registered with the endpoint's handle, so whoever finds the window reaches
  // HandleMessage.
  name_ = std::make_unique<os::WindowName>(kWindowClass, kWindowTitle, endpoint_->GetHandle());
}

CaptureTool::~CaptureTool() {
  // The name and the endpoint are released first, before the windows and timers they lead to are
  // torn down.
  name_.reset();
  endpoint_.reset();
  // Iterates over a copy, because each destroy runs OnPinnedDestroy, which erases from pinned_.
  for (GtkWidget* window : std::vector<GtkWidget*>(pinned_)) gtk_widget_destroy(window);
  // Pending timers hold this, so they are removed before the object goes.
  if (noticeTimer_ != 0) g_source_remove(noticeTimer_);
  if (grabTimer_ != 0) g_source_remove(grabTimer_);
  gtk_widget_destroy(overlay_);
  gtk_widget_destroy(notice_);
}

void CaptureTool::Run() { gtk_main(); }

int64_t CaptureTool::HandleMessage(const os::Message& message) {
  switch (message.msg) {
    case os::WM_WD_ISVISIBLE:
      return Visible() ? 1 : 0;
    case os::WM_CLOSE:
      // After the answer has gone out.
      g_idle_add(
          [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          nullptr);
      return 0;
    case kSnipCommand:
      Snip();
      // 1 means a capture is running, begun now or earlier. 0 means it was ignored by the quiet
      // period, or the screen could not be read.
      return capturing_ ? 1 : 0;
    default:
      return 0;
  }
}

void CaptureTool::Snip() {
  // The caller runs "snip" again and again until it sees the window; the last of those may
  // arrive after a quick capture has already ended, and must not begin another.
  if (g_get_monotonic_time() - lastCaptureEnd_ >= kQuietAfterCaptureUs) BeginCapture();
}

// The hot key skips the quiet period that Snip applies.
void CaptureTool::SnipKeyPressed() { BeginCapture(); }

void CaptureTool::PasteLastCapture() {
  if (!lastCapture_) {
    base::DebugOutput("Snipaste: nothing captured yet to pin");
    return;
  }
  GdkRectangle screen{0, 0, gdk_window_get_width(gdk_get_default_root_window()),
                      gdk_window_get_height(gdk_get_default_root_window())};
  const int width = gdk_pixbuf_get_width(lastCapture_.get());
  const int height = gdk_pixbuf_get_height(lastCapture_.get());
  // Shrinks to fit, never enlarges. On a 1920x1080 screen a 2000x1000 capture gets min(1,
  // 1840/2000, 1000/1000) = 0.92 and is shown at 1840x920.
  const double scale = std::min({1.0, double(std::max(1, screen.width - 2 * kPinnedMargin)) / width,
                                 double(std::max(1, screen.height - 2 * kPinnedMargin)) / height});
  const int shownWidth = std::max(1, static_cast<int>(width * scale));
  const int shownHeight = std::max(1, static_cast<int>(height * scale));
  base::GObjectPtr<GdkPixbuf> picture(
      gdk_pixbuf_scale_simple(lastCapture_.get(), shownWidth, shownHeight, GDK_INTERP_BILINEAR));
  // gdk_pixbuf_scale_simple returns null when it cannot allocate, and nothing is pinned then.
  if (!picture) return;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Snipaste pinned");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(window), gtk_image_new_from_pixbuf(picture.get()));
  // These handlers need no tool pointer, because they only destroy the window; the destroy handler
  // then updates pinned_.
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnPinnedKeyPress), nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(OnPinnedButtonPress), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnPinnedDestroy), this);
  pinned_.push_back(window);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

gboolean CaptureTool::OnPinnedKeyPress(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_widget_destroy(window);
  return TRUE;
}

gboolean CaptureTool::OnPinnedButtonPress(GtkWidget* window, GdkEventButton* event, gpointer) {
  // After two quick clicks GTK also delivers a GDK_2BUTTON_PRESS; single presses pass through
  // unhandled.
  if (event->type != GDK_2BUTTON_PRESS) return FALSE;
  gtk_widget_destroy(window);
  return TRUE;
}

void CaptureTool::OnPinnedDestroy(GtkWidget* window, gpointer self) {
  auto& pinned = static_cast<CaptureTool*>(self)->pinned_;
  pinned.erase(std::remove(pinned.begin(), pinned.end(), window), pinned.end());
}

void CaptureTool::ShowNotice() {
  GtkRequisition size{};
  gtk_widget_show_all(notice_);
  // Measured after show_all so the label's size is known. The notice then sits 16 px from the
  // top-right corner, clamped at the left edge.
  gtk_widget_get_preferred_size(notice_, nullptr, &size);
  const int width = gdk_window_get_width(gdk_get_default_root_window());
  gtk_window_move(GTK_WINDOW(notice_), std::max(0, width - size.width - 16), 16);
  noticeShown_ = true;
  // The id is kept so the destructor can remove a timer that has not fired yet.
  noticeTimer_ = g_timeout_add(kNoticeMs, OnNoticeTimeout, this);
}

void CaptureTool::HideNotice() {
  gtk_widget_hide(notice_);
  noticeShown_ = false;
}

gboolean CaptureTool::OnNoticeTimeout(gpointer self) {
  auto* tool = static_cast<CaptureTool*>(self);
  // Cleared first, because a source that returns G_SOURCE_REMOVE is already gone and must not be
  // removed again.
  tool->noticeTimer_ = 0;
  tool->HideNotice();
  return G_SOURCE_REMOVE;
}

void CaptureTool::BeginCapture() {
  if (capturing_) return;
  GdkWindow* root = gdk_get_default_root_window();
  const int width = gdk_window_get_width(root);
  const int height = gdk_window_get_height(root);
  // The picture is taken before the overlay appears, so the overlay is never in it.
  shot_.reset(gdk_pixbuf_get_from_window(root, 0, 0, width, height));
  if (!shot_) {
    base::DebugOutput("Snipaste: cannot read the screen");
    return;
  }
  // capturing_ is set only after shot_ exists, so every handler that checks capturing_ can use
  // shot_.
  capturing_ = true;
  selection_ = {};
  grabTries_ = 0;
  gtk_widget_set_size_request(overlay_, width, height);
  gtk_window_move(GTK_WINDOW(overlay_), 0, 0);
  // The grab follows in OnOverlayMapped once the window is on the screen.
  gtk_widget_show(overlay_);
}

gboolean CaptureTool::OnOverlayMapped(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<CaptureTool*>(self)->GrabInput();
  return FALSE;
}

// The overlay takes the keyboard and the pointer, as a screen capture must. It counts as shown
// once it has them, or once it has stopped trying.
void CaptureTool::GrabInput() {
  // Cleared first, since this call may be the retry timer's own, which ends by returning
  // G_SOURCE_REMOVE.
  grabTimer_ = 0;
  // A capture ended while a retry waited is left alone.
  if (!capturing_) return;
  GdkWindow* window = gtk_widget_get_window(overlay_);
  GdkDisplay* display = gdk_window_get_display(window);
  base::GObjectPtr<GdkCursor> cursor(gdk_cursor_new_for_display(display, GDK_CROSSHAIR));
  const GdkGrabStatus status =
      gdk_seat_grab(gdk_display_get_default_seat(display), window, GDK_SEAT_CAPABILITY_ALL, TRUE,
                    cursor.get(), nullptr, nullptr, nullptr);
  grabbed_ = status == GDK_GRAB_SUCCESS;
  // The first failure sets grabTries_ to 1. Retries continue until the 20th failure, after which
  // overlayShown_ is set anyway.
  if (!grabbed_ && ++grabTries_ < kGrabTries) {
    grabTimer_ = g_timeout_add(kGrabRetryMs, OnGrabRetry, this);
    return;
  }
  if (!grabbed_) base::DebugOutput("Snipaste: cannot take the keyboard and the pointer");
  overlayShown_ = true;
}

gboolean CaptureTool::OnGrabRetry(gpointer self) {
  static_cast<CaptureTool*>(self)->GrabInput();
  return G_SOURCE_REMOVE;
}

void CaptureTool::Finish(int x, int y, int width, int height) {
  const int fullWidth = gdk_pixbuf_get_width(shot_.get());
  const int fullHeight = gdk_pixbuf_get_height(shot_.get());
  // Keeps the rectangle on the picture. On a screen 1920 wide, x 1900 with width 100 becomes width
  // 20.
  x = std::clamp(x, 0, fullWidth - 1);
  y = std::clamp(y, 0, fullHeight - 1);
  width = std::clamp(width, 1, fullWidth - x);
  height = std::clamp(height, 1, fullHeight - y);
  base::GObjectPtr<GdkPixbuf> area(gdk_pixbuf_new_subpixbuf(shot_.get(), x, y, width, height));
  // A subpixbuf shares shot_'s pixels, which EndCapture drops, so an independent copy is taken.
  base::GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_copy(area.get()));
  if (picture) {
    // lastCapture_ gets its own reference to the same copy that goes to the clipboard.
    lastCapture_.reset(GDK_PIXBUF(g_object_ref(picture.get())));
    GtkClipboard* clipboard =
        gtk_clipboard_get_for_display(gtk_widget_get_display(overlay_), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(clipboard, picture.get());
    // The clipboard is ours before anyone learns that the capture has ended.
    gdk_display_flush(gtk_widget_get_display(overlay_));
  }
  EndCapture();
}

void CaptureTool::EndCapture() {
  // The retry timer is cancelled first, so no grab can start after the capture has ended.
  if (grabTimer_ != 0) {
    g_source_remove(grabTimer_);
    grabTimer_ = 0;
  }
  if (grabbed_) gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(overlay_)));
  grabbed_ = false;
  gtk_widget_hide(overlay_);
  overlayShown_ = false;
  capturing_ = false;
  // Feeds Snip's quiet period.
  lastCaptureEnd_ = g_get_monotonic_time();
  selection_ = {};
  shot_.reset();
}

void CaptureTool::Draw(cairo_t* cr) {
  if (!shot_) return;
  gdk_cairo_set_source_pixbuf(cr, shot_.get(), 0, 0);
  cairo_paint(cr);
  // Dim everything outside the rectangle being dragged.
  const double width = gdk_pixbuf_get_width(shot_.get());
  const double height = gdk_pixbuf_get_height(shot_.get());
  const double x = std::min(selection_.x0, selection_.x1);
  const double y = std::min(selection_.y0, selection_.y1);
  const double w = std::abs(selection_.x1 - selection_.x0);
  const double h = std::abs(selection_.y1 - selection_.y0);
  // With even-odd filling, the selection rectangle inside the full one becomes a hole, so only the
  // area outside it is dimmed.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, width, height);
  if (selection_.active) cairo_rectangle(cr, x, y, w, h);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_fill(cr);
  if (selection_.active) {
    cairo_set_source_rgb(cr, 0.1, 0.6, 1.0);
    cairo_set_line_width(cr, 1);
    // The 0.5 offset puts the 1-pixel line on pixel centres, so it stays sharp and inside the
    // selection.
    cairo_rectangle(cr, x + 0.5, y + 0.5, std::max(0.0, w - 1), std::max(0.0, h - 1));
    cairo_stroke(cr);
  }
}

gboolean CaptureTool::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<CaptureTool*>(self)->Draw(cr);
  return TRUE;
}

gboolean CaptureTool::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* tool = static_cast<CaptureTool*>(self);
  // Only a primary single press starts a selection. Double- and triple-press events, which also
  // arrive here, are ignored.
  if (!tool->capturing_ || event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS)
    return FALSE;
  // The fields are active, x0, y0, x1, y1: the drag starts as a point at the press position.
  tool->selection_ = {true, event->x, event->y, event->x, event->y};
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean CaptureTool::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* tool = static_cast<CaptureTool*>(self);
  // Motion counts only while the button is down, since active is set by the press and cleared by
  // release or end.
  if (!tool->selection_.active) return FALSE;
  tool->selection_.x1 = event->x;
  tool->selection_.y1 = event->y;
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean CaptureTool::OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* tool = static_cast<CaptureTool*>(self);
  if (!tool->selection_.active || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  Selection& s = tool->selection_;
  s.x1 = event->x;
  s.y1 = event->y;
  const int x = static_cast<int>(std::lround(std::min(s.x0, s.x1)));
  const int y = static_cast<int>(std::lround(std::min(s.y0, s.y1)));
  const int width = static_cast<int>(std::lround(std::abs(s.x1 - s.x0)));
  const int height = static_cast<int>(std::lround(std::abs(s.y1 - s.y0)));
  // Sizes are rounded first. A press at x 10.4 and a release at 10.6 gives lround(0.2) = 0, so it
  // is treated as a click.
  if (width < 1 || height < 1) {
    s = {};  // a click without a drag selects nothing
    gtk_widget_queue_draw(widget);
  } else {
    tool->Finish(x, y, width, height);
  }
  return TRUE;
}

gboolean CaptureTool::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* tool = static_cast<CaptureTool*>(self);
  if (!tool->capturing_) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_Escape:
      tool->EndCapture();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      // shot_ exists whenever capturing_ is set, so the full size is always readable here.
      tool->Finish(0, 0, gdk_pixbuf_get_width(tool->shot_.get()),
                   gdk_pixbuf_get_height(tool->shot_.get()));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace wd::sc2
