// The notification popup: a small window above the tray that lists the chats with unread
// messages (MsgNotifyModel), painted whole with cairo and pango into a picture. It never takes
// the focus, closes by itself once the pointer is elsewhere, makes its owner's tray icon blink
// while it holds entries, and hands a click on a row to its owner's page. It stays inside the
// work area: the rows that do not fit scroll with the wheel, and a paint lays out only the
// rows shown.
//
// Its owner (MsgNotifyOwner) is the main window. The one popup of the program is made on first
// use by MsgNotifyForm(), owned by the application, and lives to the end of the run; closing
// only hides it. Without an owner it flashes nothing and runs no script.
//
// Threads: GTK main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/glib_ptr.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "shell/avatar_download.h"
#include "shell/msg_notify_model.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWidget GtkWidget;

namespace wd::shell {

// Posted to the popup when its height must follow the entries.
inline constexpr uint32_t WM_UPDATEFORMHEIGHT = 0x0401;

// What the popup asks of the window it belongs to. GTK main thread only.
class MsgNotifyOwner {
 public:
  // The owner is shown and holds the keyboard focus.
  virtual bool OwnerFocused() const = 0;
  // A new notice: the owner's window flashes.
  virtual void doFlashWindow() = 0;
  // Runs a script of the popup's (a click on its rows) in the owner's page.
  virtual void RunOwnerScript(const std::string& script) = 0;
  // Brings the owner up after a row was opened.
  virtual std::string showMainFormTop() = 0;
  // The tray icon's rectangle on the screen while a notification area shows it.
  virtual std::optional<ScreenRect> TrayIconArea() const = 0;
  // Where the pointer last rested on the tray icon (screen).
  virtual ScreenPoint TrayMovePoint() const = 0;
  // The tray icon blinks while the popup holds entries.
  virtual void SetTrayAnimate(bool on) = 0;

 protected:
  ~MsgNotifyOwner() = default;
};

class TqnMsgNotifyForm : public ui::Form {
 public:
  // `exeDir`: the program folder (with "/"), where the pictures are. `owner` may be null.
  explicit TqnMsgNotifyForm(const std::string& exeDir, MsgNotifyOwner* owner = nullptr);
  ~TqnMsgNotifyForm() override;

  MsgNotifyOwner* Owner() const { return owner_; }
  // A new owner (null: none).
  void SetOwner(MsgNotifyOwner* owner) { owner_ = owner; }

  // A notice from the page (JSON text of one entry). Errors show a message box.
  void AddMsg(const std::string& msg);
  // The chat the page opened: its row goes and the popup closes. Throws wd::base::Error for a
  // text that is no JSON object.
  void AfterOpenChat(const std::string& msg);
  void ClearCurrMsgNode();
  // Neither shown nor being shown, and at least one entry.
  bool CanShow() const;
  // Shows the popup beside the taskbar for the screen point `p`. Errors show a message box.
  void PopupAt(int x, int y);
  // "忽略全部": every entry to the page, in order; the list empties and the popup closes.
  void lblAllClick();

  // What tests observe and drive.
  const MsgNotifyModel& Model() const { return model_; }
  bool Showing() const { return FShowing; }
  ScreenPoint ShowPoint() const { return FShowPoint; }
  // The bounds last given to the window (screen coordinates).
  const ScreenRect& Bounds() const { return bounds_; }
  bool tmr_AutoCloseEnabled() const { return tmr_AutoClose.Enabled(); }
  unsigned tmr_AutoCloseInterval() const { return tmr_AutoClose.Interval(); }
  unsigned tmr_flashInterval() const { return tmr_flash.Interval(); }
  // Paints the list for the current size into the cache picture and answers it.
  cairo_surface_t* PaintMsgList();
  cairo_surface_t* CacheImage() const { return FCacheImage.get(); }
  // The pointer at client coordinates, a click, the pointer leaving.
  void MouseMove(int x, int y);
  void MouseClick();
  void MouseLeave();
  bool HandCursor() const { return handCursor_; }
  // The wheel over the rows: `rows` down (negative: up), the pointer at client (x, y).
  void MouseScroll(int rows, int x, int y);
  // The taskbar PopupAt places by: the monitor's, unless a test sets one (with its work area
  // and no tray icon).
  void SetTaskbarForTest(const Taskbar& taskbar, const ScreenRect& workArea);
  // The tray picture toggles while there are entries: run a flash tick now.
  void tmr_flashTimer();
  void tmr_AutoCloseTimer();

 protected:
  void HandleMessage(const ui::FormMessage& message) override;
  void OnClose(ui::CloseAction& action) override;

 private:
  void RepositionPopup();
  void Place(ScreenPoint p);
  void Invalidate();
  void OpenMsgNode(size_t index);
  void StartAvatar(const std::string& url, const MsgEntry& entry);
  // An error in a message box; while one of ours is open, further errors go to the debug
  // output only.
  void ShowError(const std::string& text);
  // What the popup is placed by: the monitor's taskbar and work area at the anchor, and the
  // tray icon's rectangle while a notification area shows it.
  struct Surroundings {
    Taskbar taskbar;
    ScreenRect workArea;
    std::optional<ScreenRect> trayIcon;
  };
  Surroundings FindSurroundings(ScreenPoint p) const;
  // The picture of a file, 36 x 36, kept once loaded; null when the file is none or while it
  // is being decoded (the popup is drawn again once it is).
  GdkPixbuf* Picture(const std::string& path);

  static int OnDraw(GtkWidget* widget, cairo_t* cr, void* self);
  static int OnMotion(GtkWidget* widget, void* event, void* self);
  static int OnEnter(GtkWidget* widget, void* event, void* self);
  static int OnLeave(GtkWidget* widget, void* event, void* self);
  static int OnScroll(GtkWidget* widget, void* event, void* self);
  static int OnButton(GtkWidget* widget, void* event, void* self);

  std::string exeDir_;
  MsgNotifyOwner* owner_;  // not owned; leaves through SetOwner or ForgetMsgNotifyOwner
  MsgNotifyModel model_;
  struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const;
  };
  std::unique_ptr<cairo_surface_t, SurfaceFree> FCacheImage;
  bool FShowing = false;
  ScreenPoint FShowPoint;
  ScreenRect bounds_;
  int height_;
  bool handCursor_ = false;
  bool errorBoxShown_ = false;
  bool testTaskbarSet_ = false;
  Taskbar testTaskbar_;
  ScreenRect testWorkArea_;
  std::map<std::string, base::GObjectPtr<GdkPixbuf>> pictures_;
  GtkWidget* area_ = nullptr;
  ui::Timer tmr_AutoClose;
  ui::Timer tmr_flash;
  // Declared last, so it goes first: its end waits for the running fetches, whose
  // completions then never run.
  AvatarFetcher avatars_;
};

// The one popup, made (and adopted by the application) on first use.
TqnMsgNotifyForm& MsgNotifyForm();
// The same, belonging to `owner` from now on.
TqnMsgNotifyForm& MsgNotifyForm(MsgNotifyOwner& owner);
bool MsgNotifyFormIsNil();
// An owner that goes leaves the one popup, when that is its own.
void ForgetMsgNotifyOwner(const MsgNotifyOwner& owner);

}  // namespace wd::shell
