#include "shell/popup_form.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace wd::shell {

namespace {

ui::FormOptions PopupFormOptions() {
  ui::FormOptions options;
  options.caption = "cefPopupBaseForm";
  options.clientWidth = 775;
  options.clientHeight = 596;
  options.minWidth = kMinPopupClientSize;
  options.minHeight = kMinPopupClientSize;
  options.decorated = false;
  options.centered = true;
  return options;
}

int ClampToDesktop(int value, int desktopStart, int desktopExtent, int windowExtent) {
  const int low = std::max(desktopStart, 0);
  const int high = desktopExtent - windowExtent;
  return std::max(low, std::min(value, high));
}

}  // namespace

PopupGeometry ApplyFeatures(PopupGeometry current, const engine::PopupFeatures& features,
                            int desktopLeft, int desktopTop, int desktopWidth, int desktopHeight,
                            int frameWidth, int frameHeight) {
  const int windowWidth = current.clientWidth + frameWidth;
  const int windowHeight = current.clientHeight + frameHeight;
  if (features.x)
    current.left = ClampToDesktop(*features.x, desktopLeft, desktopWidth, windowWidth);
  if (features.y)
    current.top = ClampToDesktop(*features.y, desktopTop, desktopHeight, windowHeight);
  if (features.width) current.clientWidth = std::max(*features.width, kMinPopupClientSize);
  if (features.height) current.clientHeight = std::max(*features.height, kMinPopupClientSize);
  return current;
}

TcefPopupBaseForm::TcefPopupBaseForm(engine::EngineApp& engine)
    : TcefBaseForm(engine, PopupFormOptions()) {
  FIsShowTitle = true;
}

engine::Browser* TcefPopupBaseForm::CreateClientHandler(engine::Browser& opener,
                                                        const engine::PopupRequest&) {
  if (chrmMain()) return nullptr;
  FClientInitialized = true;
  AttachBrowser(engine::Browser::CreatePopup(opener, *this));
  return chrmMain();
}

void TcefPopupBaseForm::ApplyPopupFeatures() {
  GdkRectangle desktop{0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(Window()));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &desktop);
  int left = 0, top = 0;
  gtk_window_get_position(Window(), &left, &top);
  PopupGeometry current{left, top, Width(), Height()};
  const PopupGeometry wanted = ApplyFeatures(current, FPopupFeatures, desktop.x, desktop.y,
                                             desktop.width, desktop.height, 0, 0);
  SetBounds(wanted.left, wanted.top, wanted.clientWidth, wanted.clientHeight);
}

void TcefPopupBaseForm::OnPopupReadyToShow(engine::Browser&,
                                           const engine::PopupFeatures& features) {
  FPopupFeatures = features;
  if (applyFeatures_) ApplyPopupFeatures();
  Show();
}

bool TcefPopupBaseForm::OnKeyEvent(engine::Browser& browser, const engine::KeyEvent& event) {
  bool handled = TcefBaseForm::OnKeyEvent(browser, event);
  if (event.windowsKeyCode != kVkEscape) return handled;
  if (event.type == engine::KeyEventType::kRawKeyDown ||
      event.type == engine::KeyEventType::kKeyDown) {
    return true;
  }
  if (event.type == engine::KeyEventType::kKeyUp && !event.shift) Close();
  return handled;
}

void TcefPopupBaseForm::OnBeforeBrowse(engine::Browser& browser, bool isMainFrame,
                                       const std::string& url) {
  TcefBaseForm::OnBeforeBrowse(browser, isMainFrame, url);
  // A page that starts loading brings its window to the front.
  if (Visible() && !gtk_window_is_active(Window())) Present();
}

}  // namespace wd::shell
