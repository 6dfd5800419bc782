#include "shell/main_tray.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/ui/tray_icon.h"
#include "shell/frame_paint.h"

namespace wd::shell {

namespace {

constexpr unsigned kTrayFlashIntervalMs = 500;
constexpr int kBalloonTimeoutMs = 5000;

// The tray picture: 16 x 16, a blue rounded square with a white speech mark.
base::GObjectPtr<GdkPixbuf> TrayPicture() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(surface);
  SetRgb(cr, kNavColor);
  const double r = 3;
  cairo_new_sub_path(cr);
  cairo_arc(cr, 16 - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, 16 - r, 16 - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, 16 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 4, 5, 8, 5);
  cairo_fill(cr);
  cairo_move_to(cr, 5, 10);
  cairo_line_to(cr, 5, 13);
  cairo_line_to(cr, 8, 10);
  cairo_fill(cr);
  cairo_destroy(cr);
  base::GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_get_from_surface(surface, 0, 0, 16, 16));
  cairo_surface_destroy(surface);
  return picture;
}

// The tray's second picture: fully transparent.
base::GObjectPtr<GdkPixbuf> EmptyTrayPicture() {
  base::GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16));
  gdk_pixbuf_fill(picture.get(), 0);
  return picture;
}

ui::BalloonFlags BalloonFlagsFor(int msgType) {
  switch (msgType) {
    case 1:
      return ui::BalloonFlags::kInfo;
    case 2:
      return ui::BalloonFlags::kWarning;
    case 3:
      return ui::BalloonFlags::kError;
    default:
      return ui::BalloonFlags::kNone;
  }
}

}  // namespace

MainTray::MainTray(GtkWindow* window, const std::string& hint, Actions actions)
    : window_(window),
      actions_(std::move(actions)),
      tmr_Flash(kTrayFlashIntervalMs, [this] { tmr_FlashTimer(); }),
      tmr_TrayAnimate(kTrayFlashIntervalMs, [this] { tmr_TrayAnimateTimer(); }) {
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  il_flash.push_back(TrayPicture());
  il_flash.push_back(EmptyTrayPicture());
  trycnMain_ = std::make_unique<ui::TrayIcon>();
  trycnMain_->SetBalloonTimeout(kBalloonTimeoutMs);
  trycnMain_->SetIcon(il_flash[0].get());
  trycnMain_->SetHint(hint);
  trycnMain_->SetOnClick([this] { actions_.show(); });
  trycnMain_->SetOnMouseMove([this](int x, int y) { trycnMainMouseMove(x, y); });
  trycnMain_->SetMenu({
      {"显示主界面", [this] { actions_.show(); }},
      {"-", {}},
      {"退出", [this] { actions_.exit(); }},
  });
  trycnMain_->SetVisible(true);
}

MainTray::~MainTray() {
  if (window_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

// ---- the icon

std::optional<ScreenRect> MainTray::IconArea() const {
  if (!trycnMain_->Embedded()) return std::nullopt;
  const auto icon = trycnMain_->Geometry();
  if (!icon) return std::nullopt;
  return ScreenRect{icon->x, icon->y, icon->x + icon->width, icon->y + icon->height};
}

void MainTray::trycnMainMouseMove(int x, int y) {
  FMoveX = x;
  FMoveY = y;
  // The anchor: the pointer's X on the top edge of the tray icon.
  const std::optional<ScreenRect> icon = IconArea();
  actions_.hover(x, icon ? icon->top : y);
}

void MainTray::showBaloonHint(const std::string& title, const std::string& msg, int msgType) {
  trycnMain_->ShowBalloonHint(title, msg, BalloonFlagsFor(msgType));
}

// ---- the animation

void MainTray::SetTrayAnimate(bool on) {
  if (on == tmr_TrayAnimate.Enabled()) return;
  tmr_TrayAnimate.SetEnabled(on);
  if (!on) ShowTrayIconIndex(0);
}

void MainTray::tmr_TrayAnimateTimer() { ShowTrayIconIndex(trayIconIndex_ == 0 ? 1 : 0); }

void MainTray::ShowTrayIconIndex(int index) {
  trayIconIndex_ = index;
  trycnMain_->SetIcon(il_flash[static_cast<size_t>(index)].get());
}

// ---- the window's flash

bool MainTray::Urgent() const { return window_ != nullptr && gtk_window_get_urgency_hint(window_); }

void MainTray::FlashWindow(bool invert) {
  if (window_ != nullptr) gtk_window_set_urgency_hint(window_, invert);
}

void MainTray::doFlashWindow() {
  flash_.Start();
  // A new run starts its period again.
  tmr_Flash.SetEnabled(false);
  tmr_Flash.SetEnabled(true);
}

void MainTray::tmr_FlashTimer() {
  const FlashCounter::Tick tick = flash_.OnTick();
  FlashWindow(tick.invert);
  if (tick.stop || !flash_.Running() || window_ == nullptr) tmr_Flash.SetEnabled(false);
}

}  // namespace wd::shell
