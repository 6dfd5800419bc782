// The notification-area icon of the program: a picture, a tooltip hint, a click, a menu on the
// right button and balloon hints.
//
// The icon is a GtkStatusIcon (shown where the desktop has a notification area); balloon hints
// are desktop notifications through libnotify, shown for BalloonTimeout milliseconds. Without
// a notification service the hint is written to the debug output and dropped.
//
// Threads: GTK main thread only. Callbacks run there; none may throw out of them (they are
// guarded).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWidget GtkWidget;

namespace wd::ui {

enum class BalloonFlags { kNone, kInfo, kWarning, kError };

struct TrayMenuItem {
  std::string caption;  // "-" is a separator
  std::function<void()> onClick;
};

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void SetVisible(bool visible);
  bool Visible() const;
  // Whether a notification area shows the icon now (a desktop may have none).
  bool Embedded() const;
  // The icon's area on the screen while a notification area shows it.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Area> Geometry() const;
  // The picture (the icon takes its own reference).
  void SetIcon(GdkPixbuf* picture);
  void SetHint(const std::string& hint);
  const std::string& Hint() const { return hint_; }

  // A left click.
  void SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
  // The pointer rests on the icon: its screen position.
  void SetOnMouseMove(std::function<void(int x, int y)> onMouseMove) {
    onMouseMove_ = std::move(onMouseMove);
  }
  // The menu of the right button, built anew from the items.
  void SetMenu(const std::vector<TrayMenuItem>& items);
  GtkWidget* Menu() const { return menu_; }

  int BalloonTimeout() const { return balloonTimeout_; }
  void SetBalloonTimeout(int ms) { balloonTimeout_ = ms; }
  // Shows a desktop notification: title, text and an icon by the flags. False when the
  // notification service did not take it.
  bool ShowBalloonHint(const std::string& title, const std::string& text, BalloonFlags flags);

  // What a click does (tests and the icon's own signal).
  void Click();
  // What the pointer resting on the icon at a screen position does (tests and the signal).
  void MouseMove(int x, int y);

 private:
  struct Signals;
  GtkWidget* menu_ = nullptr;  // our reference
  void* icon_ = nullptr;       // GtkStatusIcon*, our reference
  std::string hint_;
  int balloonTimeout_ = 5000;
  std::function<void()> onClick_;
  std::function<void(int, int)> onMouseMove_;
};

}  // namespace wd::ui
