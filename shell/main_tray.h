// The main window's tray icon and its flashing: the icon (`trycnMain`) with its hint, its menu
// "显示主界面" / "退出", its click and balloon hints; the icon's animation (the picture and an
// empty one in turn every 500 ms, while the notification popup holds entries); the pointer's
// last place over the icon; and the window's flash (`doFlashWindow`: the urgency hint on and off
// six times, 500 ms apart).
//
// Owned by the main window, which it tells of a click, the menu's items and the pointer
// resting on the icon. The window it flashes is held weakly: once it is gone a flash tick
// stops the flash and touches nothing. The icon and the timers go with the object.
//
// Threads: GTK main thread only; the timers and the icon's callbacks run there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/ui/timer.h"
#include "shell/main_form_rules.h"
#include "shell/msg_notify_model.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWindow GtkWindow;

namespace wd::ui {
class TrayIcon;
}

namespace wd::shell {

class MainTray {
 public:
  // What the icon asks of the window.
  struct Actions {
    std::function<void()> show;  // a click, and the menu's "显示主界面"
    std::function<void()> exit;  // the menu's "退出"
    // The pointer rests on the icon at screen x; `anchorY` is the top of the icon (the
    // pointer's y while no notification area shows it).
    std::function<void(int x, int anchorY)> hover;
  };
  // A visible icon with the tray picture and `hint`, for `window`.
  MainTray(GtkWindow* window, const std::string& hint, Actions actions);
  ~MainTray();
  MainTray(const MainTray&) = delete;
  MainTray& operator=(const MainTray&) = delete;

  ui::TrayIcon& trycnMain() const { return *trycnMain_; }
  // The icon's rectangle on the screen while a notification area shows it.
  std::optional<ScreenRect> IconArea() const;
  // Where the pointer last rested on the icon (screen); (0, 0) before.
  ScreenPoint MovePoint() const { return {FMoveX, FMoveY}; }
  // What the pointer resting on the icon at (x, y) does (the icon's own signal calls it).
  void trycnMainMouseMove(int x, int y);
  // A desktop notification; msgType 1 information, 2 warning, 3 error, else no icon.
  void showBaloonHint(const std::string& title, const std::string& msg, int msgType);

  // The animation; off shows the picture again.
  void SetTrayAnimate(bool on);
  bool TrayAnimate() const { return tmr_TrayAnimate.Enabled(); }
  // 0: the picture, 1: the empty one.
  int TrayIconIndex() const { return trayIconIndex_; }
  unsigned tmr_TrayAnimateInterval() const { return tmr_TrayAnimate.Interval(); }
  void tmr_TrayAnimateTimer();

  // Three flashes of the window over 3 s; a call during a run starts it again.
  void doFlashWindow();
  // The window's caption inverted (urgent) or back to normal.
  void FlashWindow(bool invert);
  bool Urgent() const;
  const FlashCounter& Flash() const { return flash_; }
  bool tmr_FlashEnabled() const { return tmr_Flash.Enabled(); }
  unsigned tmr_FlashInterval() const { return tmr_Flash.Interval(); }
  void tmr_FlashTimer();
  // Tests shorten the flash period instead of waiting it out.
  void SetFlashIntervalForTest(unsigned ms) { tmr_Flash.SetInterval(ms); }

 private:
  void ShowTrayIconIndex(int index);

  GtkWindow* window_;  // weak: null once the window is gone
  Actions actions_;
  int FMoveX = 0;
  int FMoveY = 0;
  int FMaxFlashCount = 6;
  FlashCounter flash_{FMaxFlashCount};
  ui::Timer tmr_Flash;
  // The image list: the picture and an empty one.
  std::vector<base::GObjectPtr<GdkPixbuf>> il_flash;
  int trayIconIndex_ = 0;
  ui::Timer tmr_TrayAnimate;
  std::unique_ptr<ui::TrayIcon> trycnMain_;
};

}  // namespace wd::shell
