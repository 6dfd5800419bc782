/*
 * Builds the popup window on top of the base window. The constructor hooks a paint trace and a
 * focus trace to the GTK window. CreateClientHandler adopts the engine's popup browser once.
 * OnPopupReadyToShow stores the page's features, places the window through Place and shows it.
 * Place centres the designed client size on the monitor's work area and lets ApplyFeatures
 * override place and size; ApplyFeatures only works on numbers, so it runs without a window.
 * Key-ups go through HandleKeyUp, where Esc without Shift closes the window after the base
 * handling.
 */
#include "shell/popup_form.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/base/debug.h"

namespace wd::shell {

namespace {

// Options for every popup: no title bar, centred, with the designed client size and the same
// minimum that the page's requested sizes are raised to.
ui::FormOptions PopupFormOptions() {
  ui::FormOptions options;
  options.caption = "cefPopupBaseForm";
  options.clientWidth = kPopupClientWidth;
  options.clientHeight = kPopupClientHeight;
  options.minWidth = kMinPopupClientSize;
  options.minHeight = kMinPopupClientSize;
  options.decorated = false;
  options.centered = true;
  return options;
}

// Keeps `value` at least max(desktopStart, 0) and at most desktopExtent - windowExtent. Example:
// desktop 1920 wide, window 800, value 1500 gives min(1500, 1120) = 1120; value -40 gives 0. When
// the window is wider than the desktop, high falls below low and low wins.
int ClampToDesktop(int value, int desktopStart, int desktopExtent, int windowExtent) {
  const int low = std::max(desktopStart, 0);
  const int high = desktopExtent - windowExtent;
  return std::max(low, std::min(value, high));
}

}  // namespace

PopupGeometry ApplyFeatures(PopupGeometry current, const engine::PopupFeatures& features,
                            int desktopLeft, int desktopTop, int desktopWidth, int desktopHeight,
                            int frameWidth, int frameHeight) {
  // The place is clamped with the outer size (client plus frame) as it was before any new width or
  // height from the same features is applied.
  const int windowWidth = current.clientWidth + frameWidth;
  const int windowHeight = current.clientHeight + frameHeight;
  if (features.x)
    current.left = ClampToDesktop(*features.x, desktopLeft, desktopWidth, windowWidth);
  if (features.y)
    current.top = ClampToDesktop(*features.y, desktopTop, desktopHeight, windowHeight);
  // A requested size below kMinPopupClientSize is raised to it; no upper bound applies here.
  if (features.width) current.clientWidth = std::max(*features.width, kMinPopupClientSize);
  if (features.height) current.clientHeight = std::max(*features.height, kMinPopupClientSize);
  return current;
}

TcefPopupBaseForm::TcefPopupBaseForm(engine::EngineApp& engine)
    : TcefBaseForm(engine, PopupFormOptions()) {
  FIsShowTitle = true;
  // Both lambdas ignore the user data and call static traces. Returning FALSE lets the signal's
  // other handlers run; "draw" is connected after, so the trace follows the drawing.
  paintHandler_ = g_signal_connect_after(
      Window(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
        FormPaint();
        return FALSE;
      }),
      this);
  focusHandler_ = g_signal_connect(Window(), "focus-in-event",
                                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                                     chrmMainGotFocus();
                                     return FALSE;
                                   }),
                                   this);
}

// Only this class's own handlers: the base window disconnects its own.
TcefPopupBaseForm::~TcefPopupBaseForm() {
  // Window() is still valid here because the base destructor runs after this one.
  g_signal_handler_disconnect(Window(), paintHandler_);
  g_signal_handler_disconnect(Window(), focusHandler_);
}

void TcefPopupBaseForm::FormPaint() { base::DebugOutput("重新绘画1111111111111"); }

void TcefPopupBaseForm::chrmMainGotFocus() { base::DebugOutput("focus--"); }

engine::Browser* TcefPopupBaseForm::CreateClientHandler(engine::Browser& opener,
                                                        const engine::PopupRequest&) {
  // One browser per window: a second popup request on this window gets null, and no second browser
  // is made.
  if (chrmMain()) return nullptr;
  FClientInitialized = true;
  AttachBrowser(engine::Browser::CreatePopup(opener, *this));
  return chrmMain();
}

void TcefPopupBaseForm::ApplyPopupFeatures() { Place(FPopupFeatures); }

void TcefPopupBaseForm::Place(const engine::PopupFeatures& features) {
  // Stays all zero when the display has no monitor; any place the page gives then clamps to 0.
  GdkRectangle desktop{0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(Window()));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &desktop);
  // Frame sizes are passed as 0, so the clamps use the client size alone.
  auto apply = [&](const PopupGeometry& from) {
    return ApplyFeatures(from, features, desktop.x, desktop.y, desktop.width, desktop.height, 0, 0);
  };
  // Centred at its size, unless the page gives a place.
  const PopupGeometry sized = apply({0, 0, kPopupClientWidth, kPopupClientHeight});
  // The first pass only finds the clamped size for centring. The second starts from that centre
  // with the designed size and applies the features again, so a given x or y replaces the centre.
  // Example: work area 1920x1040, no features: left = (1920-775)/2 = 572, top = (1040-596)/2 =
  // 222.
  const PopupGeometry wanted = apply({desktop.x + (desktop.width - sized.clientWidth) / 2,
                                      desktop.y + (desktop.height - sized.clientHeight) / 2,
                                      kPopupClientWidth, kPopupClientHeight});
  SetBounds(wanted.left, wanted.top, wanted.clientWidth, wanted.clientHeight);
}

void TcefPopupBaseForm::OnPopupReadyToShow(engine::Browser&,
                                           const engine::PopupFeatures& features) {
  // Stored whether or not they apply now, so ApplyPopupFeatures can place the window with them
  // later.
  FPopupFeatures = features;
  // WebKit may have given the window the opener's frame already: the place and size are set
  // either way.
  Place(applyFeatures_ ? FPopupFeatures : engine::PopupFeatures{});
  Show();
}

bool TcefPopupBaseForm::OnKeyEvent(engine::Browser& browser, const engine::KeyEvent& event) {
  // Key-down of Esc counts as handled in the base window already.
  if (event.type == engine::KeyEventType::kKeyUp)
    return HandleKeyUp(event.windowsKeyCode, event.shift, event.control);
  // Everything else, key-down included, goes to the base window.
  return TcefBaseForm::OnKeyEvent(browser, event);
}

bool TcefPopupBaseForm::HandleKeyUp(int keyCode, bool shift, bool control) {
  // The base handling runs first for every key, and its result stands for any key but Esc.
  const bool handled = TcefBaseForm::HandleKeyUp(keyCode, shift, control);
  // Esc with Control still closes the window; only Shift keeps the base result.
  if (keyCode != kVkEscape || shift) return handled;
  Close();
  return true;
}

void TcefPopupBaseForm::OnBeforeBrowse(engine::Browser& browser, bool isMainFrame,
                                       const std::string& url) {
  // The base navigation handling runs before the window is raised.
  TcefBaseForm::OnBeforeBrowse(browser, isMainFrame, url);
  // A page that starts loading brings its window to the front.
  if (Visible() && !gtk_window_is_active(Window())) Present();
}

}  // namespace wd::shell
