/*
 * Draws and runs a frame of its own inside an undecorated GTK window. The constructor wraps the
 * given content in a vertical box inside an event-box surface, and lays eight drawing-area
 * pictures over the right end of the title bar. Static GTK signal trampolines cast their user data
 * back to the frame, and most of them run the handler inside base::Guarded. Presses and motion on
 * the surface or title bar go to OnPress and OnMotion, which start a resize drag in a border zone,
 * arm a pending move, or pass on double-clicks. The kButtons table links each picture pair to its
 * slot, its hover rule and its click action, and FormResize keeps the margins and the
 * maximize/restore picture in line with the form's state. The process DPI setting lives in a
 * file-level optional that only the first successful call sets.
 */
#include "shell/base_form_frame.h"

#include <gdk/gdkx.h>

#include <exception>

#include "platform/base/guarded.h"
#include "platform/os/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "shell/frame_paint.h"

namespace wd::shell {
namespace {

using ui::WindowState;

// The DPI setting of the process: the first one that succeeded stays (main thread only).
std::optional<DpiAwareness> processDpiAwareness;

// Returns false and changes nothing when a setting is already recorded, or when the default
// display is missing or is not X11. Only the unaware setting touches GDK, by pinning the window
// scale to 1. The system-aware setting only records itself.
bool SetProcessDpiAwareness(DpiAwareness awareness) {
  if (processDpiAwareness) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  // System-aware: GDK keeps the monitor's scale. Unaware: one device pixel per pixel.
  if (awareness == DpiAwareness::kUnaware) gdk_x11_display_set_window_scale(display, 1);
  processDpiAwareness = awareness;
  return true;
}

constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kSilver = 0xC0C0C0;  // clSilver
constexpr unsigned kGlyph = 0x333333;
constexpr unsigned kHoverBack = 0xE5E5E5;
constexpr unsigned kCloseHoverBack = 0xE81123;

// One title-bar picture: the button's glyph, on white, or on its hover background.
void PaintImage(cairo_t* cr, FrameImage image) {
  // The "2" members are the hover pictures. Each pair of cases in the switch below draws the same
  // glyph for a normal picture and its hover picture.
  const bool hover = image == FrameImage::img_close2 || image == FrameImage::img_max2 ||
                     image == FrameImage::img_restore2 || image == FrameImage::img_min2;
  const bool close = image == FrameImage::img_close || image == FrameImage::img_close2;
  // Normal pictures get a white background, close's hover picture gets kCloseHoverBack, and the
  // other hover pictures get kHoverBack. The glyph is white only on close's hover picture.
  SetRgb(cr, !hover ? kWhite : close ? kCloseHoverBack : kHoverBack);
  cairo_paint(cr);
  SetRgb(cr, hover && close ? kWhite : kGlyph);
  // Only the close glyph is drawn with antialiasing. The other glyphs are drawn with it turned
  // off.
  cairo_set_antialias(cr, close ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  // With 34×26 pictures the glyph centre is (17.0, 13.0).
  const double cx = kFrameImageWidth / 2.0, cy = kFrameImageHeight / 2.0;
  switch (image) {
    case FrameImage::img_close:
    case FrameImage::img_close2:
      DrawTitleGlyph(cr, TitleGlyph::kClose, cx, cy);
      break;
    case FrameImage::img_max:
    case FrameImage::img_max2:
      DrawTitleGlyph(cr, TitleGlyph::kMaximize, cx, cy);
      break;
    case FrameImage::img_restore:
    case FrameImage::img_restore2:
      DrawTitleGlyph(cr, TitleGlyph::kRestore, cx, cy);
      break;
    case FrameImage::img_min:
    case FrameImage::img_min2:
      DrawTitleGlyph(cr, TitleGlyph::kMinimize, cx, cy);
      break;
  }
}

// The images keep the arrow even where their parent shows a resize cursor.
void OnImageRealize(GtkWidget* widget, gpointer) { SetWidgetCursor(widget, "default"); }

}  // namespace

// The x position of each picture inside the 102-pixel button area is slot × 34: close at 68,
// restore and maximize sharing 34, and minimize at 0. On mouse leave, close and minimize always
// get their normal picture back. Restore gets it back only while maximized, and maximize only in
// the normal, non-full-screen state.
const TcefFormFrame::Button TcefFormFrame::kButtons[] = {
    {FrameImage::img_close, FrameImage::img_close2, 2, false,
     [](const TcefFormFrame&) { return true; }, [](TcefFormFrame& frame) { frame.form_.Close(); }},
    {FrameImage::img_restore, FrameImage::img_restore2, 1, false,
     [](const TcefFormFrame& frame) { return frame.Maximized(); },
     [](TcefFormFrame& frame) { frame.RestoreFromFrame(); }},
    {FrameImage::img_max, FrameImage::img_max2, 1, true,
     [](const TcefFormFrame& frame) {
       return frame.form_.State() == WindowState::kNormal && !frame.form_.FullScreen();
     },
     [](TcefFormFrame& frame) { frame.MaximizeFromFrame(); }},
    {FrameImage::img_min, FrameImage::img_min2, 0, false, [](const TcefFormFrame&) { return true; },
     [](TcefFormFrame& frame) { frame.form_.Minimize(); }},
};

// The timer callback disables the timer before it toggles, so each armed double-click toggles the
// window once.
TcefFormFrame::TcefFormFrame(ui::Form& form, GtkWidget* content)
    : form_(form), dblClickTimer_(kTitleDblClickDelayMs, [this] {
        dblClickTimer_.SetEnabled(false);
        ToggleMaximized();
      }) {
  GtkWindow* window = form_.Window();
  // The window manager's caption and border give way to our own.
  form_.SetDecorated(false);

  // g_object_ref_sink gives the frame its own reference to the floating event box. That reference
  // keeps the surface alive until the destructor's unref, even after the window lets go of it.
  surface_ = GTK_WIDGET(g_object_ref_sink(gtk_event_box_new()));
  gtk_widget_set_app_paintable(surface_, TRUE);
  // The surface receives these events only where the box's margin leaves it uncovered, which is
  // the one-pixel outline in the normal state.
  gtk_widget_add_events(surface_,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(surface_, "draw", G_CALLBACK(&TcefFormFrame::OnSurfaceDraw), this);
  g_signal_connect(surface_, "button-press-event", G_CALLBACK(&TcefFormFrame::OnSurfacePress),
                   this);
  g_signal_connect(surface_, "button-release-event", G_CALLBACK(&TcefFormFrame::OnMouseRelease),
                   this);
  g_signal_connect(surface_, "motion-notify-event", G_CALLBACK(&TcefFormFrame::OnMouseMotion),
                   this);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(surface_), box_);

  head_ = gtk_event_box_new();
  gtk_widget_set_app_paintable(head_, TRUE);
  // The title bar's height is fixed. Its width comes from the box, which the content widget also
  // fills.
  gtk_widget_set_size_request(head_, -1, kTitleBarHeight);
  gtk_widget_add_events(head_,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(head_, "draw", G_CALLBACK(&TcefFormFrame::OnHeadDraw), this);
  g_signal_connect(head_, "button-press-event", G_CALLBACK(&TcefFormFrame::OnHeadPress), this);
  g_signal_connect(head_, "button-release-event", G_CALLBACK(&TcefFormFrame::OnMouseRelease), this);
  g_signal_connect(head_, "motion-notify-event", G_CALLBACK(&TcefFormFrame::OnMouseMotion), this);
  gtk_box_pack_start(GTK_BOX(box_), head_, FALSE, FALSE, 0);

  // Right to left: close, maximize/restore, minimize; one picture of each pair shows. They lie
  // over the title bar without widening it: a narrow window cuts them off from the left.
  GtkWidget* overlay = gtk_overlay_new();
  // The bar is the overlay's main child and fixes the overlay's height. The button area is an
  // overlay child, so its 102-pixel width does not add to the title bar's minimum width.
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(bar, -1, kTitleBarHeight);
  gtk_container_add(GTK_CONTAINER(overlay), bar);
  GtkWidget* buttons = gtk_fixed_new();
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  gtk_widget_set_size_request(buttons, 3 * kFrameImageWidth, kTitleBarHeight);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  gtk_container_add(GTK_CONTAINER(head_), overlay);
  for (const Button& button : kButtons) {
    for (FrameImage picture : {button.normal, button.hover}) {
      GtkWidget* image = gtk_drawing_area_new();
      // images_ is indexed by the FrameImage value, so ImageOf can map a widget back to its
      // picture.
      images_[Index(picture)] = image;
      gtk_widget_set_size_request(image, kFrameImageWidth, kFrameImageHeight);
      // A drawing area gets crossing and button events only once they are added to its event mask.
      gtk_widget_add_events(image, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                       GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
      gtk_widget_set_no_show_all(image, TRUE);  // a show_all of the window must not reveal them
      g_signal_connect(image, "draw", G_CALLBACK(&TcefFormFrame::OnImageDraw), this);
      g_signal_connect(image, "enter-notify-event", G_CALLBACK(&TcefFormFrame::OnImageEnter), this);
      g_signal_connect(image, "leave-notify-event", G_CALLBACK(&TcefFormFrame::OnImageLeave), this);
      g_signal_connect(image, "button-press-event", G_CALLBACK(&TcefFormFrame::OnImagePress), this);
      g_signal_connect(image, "button-release-event", G_CALLBACK(&TcefFormFrame::OnImageRelease),
                       this);
      g_signal_connect(image, "realize", G_CALLBACK(&OnImageRealize), nullptr);
      // Both pictures of a pair sit at the same x position. Which one shows is decided only by
      // their visibility.
      gtk_fixed_put(GTK_FIXED(buttons), image, button.slot * kFrameImageWidth, -1);
    }
  }
  // Only the normal pictures of close, maximize and minimize show at first. FormResize below swaps
  // in restore if the window is already maximized.
  for (FrameImage shown : {FrameImage::img_close, FrameImage::img_max, FrameImage::img_min})
    Show(shown, true);

  // The content expands to take all the height the title bar leaves.
  gtk_box_pack_start(GTK_BOX(box_), content, TRUE, TRUE, 0);
  // The one-pixel margin on the left, top and right leaves the surface's outline visible and
  // reachable for presses.
  SetMargins(1);
  // These widgets are shown one by one because the pictures are no_show_all. Each picture's
  // visibility is set only through Show.
  gtk_widget_show(buttons);
  gtk_widget_show(bar);
  gtk_widget_show(overlay);
  gtk_widget_show(head_);
  gtk_widget_show(box_);
  gtk_widget_show(surface_);
  gtk_container_add(GTK_CONTAINER(window), surface_);
  // Applies the window's current state to the margins and the maximize/restore picture right away.
  FormResize();
}

// Disconnecting by data removes every handler that has this frame as its user data. OnImageRealize
// was connected with nullptr, so it stays connected.
TcefFormFrame::~TcefFormFrame() {
  // The widgets stay with the window; none of their signals may reach this object any more.
  g_signal_handlers_disconnect_by_data(surface_, this);
  g_signal_handlers_disconnect_by_data(head_, this);
  for (GtkWidget* image : images_) g_signal_handlers_disconnect_by_data(image, this);
  g_object_unref(surface_);
}

// When the SETTINGS key cannot be opened, scale stays 0, which maps to kUnaware. A scale of 1 also
// gives kUnaware, and 2 or more gives kSystemAware. The result of SetProcessDpiAwareness is
// ignored, so the requested value is returned even when an earlier setting stays in force.
std::optional<DpiAwareness> TcefFormFrame::ApplyDpiAwareness(const std::string& registryFile) {
  try {
    os::Registry registry(os::RegistryRoot::CurrentUser, registryFile);
    registry.OpenKey("SOFTWARE\\wendrel", true);
    int scale = 0;
    if (registry.OpenKey("SOFTWARE\\wendrel\\SETTINGS", false))
      scale = registry.ReadInteger("scale", 0);
    const DpiAwareness awareness = DpiAwarenessForScale(scale);
    SetProcessDpiAwareness(awareness);
    return awareness;
  } catch (const std::exception& e) {
    // Any std::exception thrown while reading ends up here. No DPI setting is requested, and
    // nullopt is returned.
    ui::ShowErrorBox(std::string("Error: ") + e.what(), ui::Application::Instance().Title());
  }
  return std::nullopt;
}

std::optional<DpiAwareness> TcefFormFrame::ProcessDpiAwareness() { return processDpiAwareness; }

int TcefFormFrame::HitTest(int x, int y, int width, int height, int inherited) {
  return FrameHitTest(x, y, width, height, inherited);
}

// kHtClient and any other result that is not a border yield nothing. OnPress then treats the press
// as the start of a move.
std::optional<GdkWindowEdge> TcefFormFrame::ResizeEdge(int hitTest) {
  switch (hitTest) {
    case kHtTopLeft:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case kHtTop:
      return GDK_WINDOW_EDGE_NORTH;
    case kHtTopRight:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case kHtLeft:
      return GDK_WINDOW_EDGE_WEST;
    case kHtRight:
      return GDK_WINDOW_EDGE_EAST;
    case kHtBottomLeft:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case kHtBottom:
      return GDK_WINDOW_EDGE_SOUTH;
    case kHtBottomRight:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    default:
      return std::nullopt;
  }
}

// Full-screen mode counts as maximized for the pictures, the margins and the resize zones.
bool TcefFormFrame::Maximized() const {
  return form_.State() == WindowState::kMaximized || form_.FullScreen();
}

void TcefFormFrame::Show(FrameImage image, bool visible) {
  gtk_widget_set_visible(images_[Index(image)], visible);
}

bool TcefFormFrame::ImageVisible(FrameImage image) const {
  return gtk_widget_get_visible(images_[Index(image)]);
}

// The margins are read back from the box rather than kept in a field. The bottom margin is never
// set, so it is not reported.
FrameMargins TcefFormFrame::Margins() const {
  return {gtk_widget_get_margin_start(box_), gtk_widget_get_margin_top(box_),
          gtk_widget_get_margin_end(box_)};
}

void TcefFormFrame::SetMargins(int margin) {
  gtk_widget_set_margin_start(box_, margin);
  gtk_widget_set_margin_top(box_, margin);
  gtk_widget_set_margin_end(box_, margin);
}

void TcefFormFrame::FormResize() {
  // While minimized, the pictures and margins keep whatever they showed before.
  if (form_.State() == WindowState::kMinimized) return;
  // A page in full-screen mode counts as maximized. The height of a maximized window is the
  // window manager's business: it keeps the window inside the work area already.
  const bool maximized = Maximized();
  SetMargins(maximized ? 0 : 1);
  Show(FrameImage::img_max, !maximized);
  Show(FrameImage::img_restore, maximized);
}

// This acts on the window only, so the pictures catch up through FormResize when the state change
// comes back. In the normal state, full-screen mode is left instead of maximizing.
void TcefFormFrame::ToggleMaximized() {
  switch (form_.State()) {
    case WindowState::kMinimized:
      return;
    case WindowState::kMaximized:
      form_.Restore();
      return;
    case WindowState::kNormal:
      if (form_.FullScreen())
        form_.SetFullScreen(false);
      else
        form_.Maximize();
      return;
  }
}

// The member pointer chooses which picture of each button is matched. For example, passing
// &Button::normal with img_close2 finds nothing. Returns nullptr when no button has the picture in
// that role.
const TcefFormFrame::Button* TcefFormFrame::ButtonOf(FrameImage image,
                                                     FrameImage Button::*picture) {
  for (const Button& button : kButtons)
    if (button.*picture == image) return &button;
  return nullptr;
}

// The pictures switch before the window does. Both hover pictures of the shared place are hidden
// because the button under the mouse is being replaced.
void TcefFormFrame::MaximizeFromFrame() {
  Show(FrameImage::img_max, false);
  Show(FrameImage::img_max2, false);
  Show(FrameImage::img_restore2, false);
  Show(FrameImage::img_restore, true);
  form_.Maximize();
}

void TcefFormFrame::RestoreFromFrame() {
  Show(FrameImage::img_restore, false);
  Show(FrameImage::img_restore2, false);
  Show(FrameImage::img_max2, false);
  Show(FrameImage::img_max, true);
  // A page in full-screen mode leaves it too: normal size is what was asked for.
  if (form_.FullScreen()) form_.SetFullScreen(false);
  form_.Restore();
}

// A double-click on the margin acts at once. A double-click on the title bar instead waits for the
// timer.
void TcefFormFrame::FormDblClick() {
  if (Maximized())
    RestoreFromFrame();
  else
    MaximizeFromFrame();
}

// Arms the timer. ToggleMaximized then runs 50 ms later, from the timer callback.
void TcefFormFrame::pnl_headDblClick() { dblClickTimer_.SetEnabled(true); }

void TcefFormFrame::ImageMouseEnter(FrameImage image) {
  const Button* button = ButtonOf(image, &Button::normal);
  if (button == nullptr) return;
  Show(button->normal, false);
  // Maximize lies over the restore pair in the same slot, so its hover picture hides both restore
  // pictures.
  if (button->hoverHidesRestore) {
    Show(FrameImage::img_restore2, false);
    Show(FrameImage::img_restore, false);
  }
  Show(button->hover, true);
}

void TcefFormFrame::ImageMouseLeave(FrameImage image) {
  const Button* button = ButtonOf(image, &Button::hover);
  if (button == nullptr) return;
  Show(button->hover, false);
  // For example, leaving restore's hover picture after the window is no longer maximized keeps
  // restore hidden, because the maximize picture shows instead.
  Show(button->normal, button->normalAfterLeave(*this));
}

void TcefFormFrame::ImageClick(FrameImage image) {
  // Only hover pictures act on a click, since those are the ones visible under the mouse.
  if (const Button* button = ButtonOf(image, &Button::hover)) button->click(*this);
}

void TcefFormFrame::OnFullScreenModeChange(bool fullscreen) {
  if (fullscreen) {
    // A maximized window is restored first, so that leaving full-screen mode lands in the normal
    // state. sizeable_ turns off the resize zones.
    if (form_.State() == WindowState::kMaximized) form_.Restore();
    sizeable_ = false;
    form_.SetDecorated(false);
    // The X11 form of a borderless window that covers the whole screen.
    form_.SetFullScreen(true);
  } else {
    sizeable_ = true;
    form_.SetFullScreen(false);
    form_.Restore();
  }
}

// Returns -1 for any widget that is not one of the eight pictures.
int TcefFormFrame::ImageOf(GtkWidget* widget) const {
  for (int i = 0; i < kFrameImageCount; ++i)
    if (images_[i] == widget) return i;
  return -1;
}

int TcefFormFrame::ZoneAt(GtkWidget* widget, double x, double y) const {
  // No border to resize by while maximized or in full-screen mode.
  if (!sizeable_ || Maximized()) return kHtClient;
  GtkWidget* window = GTK_WIDGET(form_.Window());
  int wx = 0, wy = 0;
  // Converts widget-local coordinates to window coordinates. If the conversion fails, the point
  // counts as client, so a press there becomes a move.
  if (!gtk_widget_translate_coordinates(widget, window, static_cast<int>(x), static_cast<int>(y),
                                        &wx, &wy))
    return kHtClient;
  return HitTest(wx, wy, gtk_widget_get_allocated_width(window),
                 gtk_widget_get_allocated_height(window), kHtClient);
}

void TcefFormFrame::SetZoneCursor(GtkWidget* widget, int hitTest) {
  // Slot 1 caches the title bar's cursor and slot 0 the surface's. The cache skips resetting the
  // cursor on every motion event that stays in the same zone.
  int& current = zoneCursor_[widget == head_ ? 1 : 0];
  if (current == hitTest) return;
  current = hitTest;
  SetWidgetCursor(widget, ZoneCursorName(hitTest));
}

bool TcefFormFrame::OnPress(GtkWidget* widget, GdkEventButton* event, bool titleBar) {
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  // GDK sends a GDK_BUTTON_PRESS before each GDK_2BUTTON_PRESS. The first press arms a move, and
  // this branch cancels it so the double-click does not drag the window.
  if (event->type == GDK_2BUTTON_PRESS) {
    movePending_ = false;
    if (titleBar)
      pnl_headDblClick();
    else
      FormDblClick();
    return true;
  }
  // Triple presses and any other press types are not handled.
  if (event->type != GDK_BUTTON_PRESS) return false;
  if (auto edge = ResizeEdge(ZoneAt(widget, event->x, event->y))) {
    gtk_window_begin_resize_drag(form_.Window(), *edge, static_cast<int>(event->button),
                                 static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                 event->time);
    return true;
  }
  // The move starts once the mouse is dragged, so that a double-click still arrives.
  movePending_ = true;
  pressRootX_ = event->x_root;
  pressRootY_ = event->y_root;
  pressButton_ = static_cast<int>(event->button);
  return true;
}

// While a move is pending and button 1 is held, motion is consumed. The move drag starts from the
// original press point once the pointer passes GTK's drag threshold.
bool TcefFormFrame::OnMotion(GtkWidget* widget, GdkEventMotion* event) {
  if (movePending_ && (event->state & GDK_BUTTON1_MASK) != 0) {
    if (gtk_drag_check_threshold(widget, static_cast<int>(pressRootX_),
                                 static_cast<int>(pressRootY_), static_cast<int>(event->x_root),
                                 static_cast<int>(event->y_root))) {
      movePending_ = false;
      gtk_window_begin_move_drag(form_.Window(), pressButton_, static_cast<int>(pressRootX_),
                                 static_cast<int>(pressRootY_), event->time);
    }
    return true;
  }
  // The cursor follows the zone only while buttons 1 to 3 are all up, so a drag keeps its cursor.
  if ((event->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) == 0)
    SetZoneCursor(widget, ZoneAt(widget, event->x, event->y));
  return false;
}

gboolean TcefFormFrame::OnSurfaceDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  const int width = gtk_widget_get_allocated_width(widget),
            height = gtk_widget_get_allocated_height(widget);
  SetRgb(cr, kWhite);
  cairo_paint(cr);
  // The outline through the outermost pixels: (0,0) → (W-1,0) → (W-1,H-1) → (0,H-1) → (0,0).
  SetRgb(cr, kSilver);
  cairo_set_line_width(cr, 1);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The 0.5 offsets centre the one-pixel line on the outer pixels. For a width of 200, the line
  // runs from 0.5 to 199.5, which covers columns 0 and 199.
  cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  return FALSE;  // the children draw on top
}

gboolean TcefFormFrame::OnHeadDraw(GtkWidget*, cairo_t* cr, gpointer) {
  SetRgb(cr, kWhite);
  cairo_paint(cr);
  return FALSE;
}

gboolean TcefFormFrame::OnImageDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const int index = static_cast<TcefFormFrame*>(data)->ImageOf(widget);
  if (index >= 0) PaintImage(cr, static_cast<FrameImage>(index));
  // Returns TRUE so that no other handler draws over the picture.
  return TRUE;
}

gboolean TcefFormFrame::OnSurfacePress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  // handled stays false unless OnPress returns, and false lets GTK pass the press on.
  bool handled = false;
  base::Guarded("frame press", [&] {
    handled = static_cast<TcefFormFrame*>(data)->OnPress(widget, event, false);
  });
  return handled;
}

gboolean TcefFormFrame::OnHeadPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  bool handled = false;
  base::Guarded("frame press",
                [&] { handled = static_cast<TcefFormFrame*>(data)->OnPress(widget, event, true); });
  return handled;
}

gboolean TcefFormFrame::OnMouseMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  bool handled = false;
  base::Guarded("frame motion",
                [&] { handled = static_cast<TcefFormFrame*>(data)->OnMotion(widget, event); });
  return handled;
}

gboolean TcefFormFrame::OnMouseRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  // A release only cancels a pending move. It returns FALSE so that other handlers still see it.
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<TcefFormFrame*>(data)->movePending_ = false;
  return FALSE;
}

gboolean TcefFormFrame::OnImageEnter(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<TcefFormFrame*>(data);
  const int index = self->ImageOf(widget);
  // Crossings to or from inferior windows are ignored, as are widgets that are not one of the
  // pictures.
  if (event->detail == GDK_NOTIFY_INFERIOR || index < 0) return FALSE;
  base::Guarded("frame mouse enter",
                [&] { self->ImageMouseEnter(static_cast<FrameImage>(index)); });
  return FALSE;
}

gboolean TcefFormFrame::OnImageLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<TcefFormFrame*>(data);
  const int index = self->ImageOf(widget);
  if (event->detail == GDK_NOTIFY_INFERIOR || index < 0) return FALSE;
  base::Guarded("frame mouse leave",
                [&] { self->ImageMouseLeave(static_cast<FrameImage>(index)); });
  return FALSE;
}

gboolean TcefFormFrame::OnImagePress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TcefFormFrame*>(data);
  // Every press on a picture is consumed, so it never reaches the title bar's move or double-click
  // handling. Only a single primary press records the picture.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return TRUE;
  self->pressedImage_ = self->ImageOf(widget);
  return TRUE;
}

// A click: pressed and released on the same image, with the mouse still over it.
gboolean TcefFormFrame::OnImageRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TcefFormFrame*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  const int pressed = self->pressedImage_;
  // The press is cleared before the checks, so an old press cannot pair with a later release.
  self->pressedImage_ = -1;
  // The pointer must still be inside the picture. With a width of 34, x = 33.9 counts as inside
  // and x = 34 does not.
  const bool inside = event->x >= 0 && event->y >= 0 &&
                      event->x < gtk_widget_get_allocated_width(widget) &&
                      event->y < gtk_widget_get_allocated_height(widget);
  if (pressed != self->ImageOf(widget) || !inside) return TRUE;
  base::Guarded("frame click", [&] { self->ImageClick(static_cast<FrameImage>(pressed)); });
  return TRUE;
}

}  // namespace wd::shell
