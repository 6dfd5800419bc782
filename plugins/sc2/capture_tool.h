// The screenshot tool running in the background: a message endpoint registered as the window
// ("Qt5QWindowIcon", "Snipaste"), a start notice shown briefly, and the capture overlay.
//
// Messages the endpoint answers (on the GTK main thread):
//   WM_WD_ISVISIBLE  1 while the start notice is shown, or the capture overlay is on the
//                    screen and has the keyboard and pointer
//   WM_CLOSE         ends the tool
//   kSnipCommand     begins a capture unless one runs or one ended less than a second ago
//
// A capture shows a still picture of the whole screen over it. The user drags a rectangle
// (its picture goes to the clipboard), presses Enter (the whole screen) or Escape (nothing).
// The tool keeps serving the clipboard until it ends. The last capture can be pinned on the
// screen: a small window above the others that closes on Escape or a double-click.
//
// Threads: the GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/os/messages.h"
#include "platform/os/window_names.h"

namespace wd::sc2 {

// Sent by "Snipaste.exe snip" to the running tool.
inline constexpr uint32_t kSnipCommand = 0xC002;

inline constexpr char kWindowClass[] = "Qt5QWindowIcon";
inline constexpr char kWindowTitle[] = "Snipaste";

class CaptureTool {
 public:
  // Registers the window and shows the start notice. Throws wd::base::Error when the
  // endpoint or its registration cannot be made.
  CaptureTool();
  ~CaptureTool();
  CaptureTool(const CaptureTool&) = delete;
  CaptureTool& operator=(const CaptureTool&) = delete;

  // Runs until WM_CLOSE.
  void Run();

  // The hot keys: "snip" begins a capture as the "snip" command does; "paste" pins the last
  // capture (nothing before the first one).
  void SnipKeyPressed();
  void PasteLastCapture();

 private:
  struct Selection {
    bool active = false;  // the mouse button is down
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  int64_t HandleMessage(const os::Message& message);
  bool Visible() const { return noticeShown_ || overlayShown_; }

  void ShowNotice();
  void HideNotice();

  void BeginCapture();
  void GrabInput();
  // Puts the picture of the rectangle on the clipboard and ends the capture.
  void Finish(int x, int y, int width, int height);
  void EndCapture();
  void Draw(cairo_t* cr);
  // A "snip" that comes right after a capture ended is taken for a late repeat and ignored.
  void Snip();

  static gboolean OnNoticeTimeout(gpointer self);
  static gboolean OnOverlayMapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnGrabRetry(gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnPinnedKeyPress(GtkWidget* window, GdkEventKey* event, gpointer);
  static gboolean OnPinnedButtonPress(GtkWidget* window, GdkEventButton* event, gpointer);
  static void OnPinnedDestroy(GtkWidget* window, gpointer self);

  GtkWidget* notice_ = nullptr;   // owned by GTK as a toplevel; destroyed with the tool
  GtkWidget* overlay_ = nullptr;  // ditto
  guint noticeTimer_ = 0;
  guint grabTimer_ = 0;
  int grabTries_ = 0;
  bool noticeShown_ = false;
  bool overlayShown_ = false;
  bool capturing_ = false;
  bool grabbed_ = false;
  int64_t lastCaptureEnd_ = -(int64_t{1} << 62);  // g_get_monotonic_time
  Selection selection_;
  base::GObjectPtr<GdkPixbuf> shot_;         // the still picture of a running capture
  base::GObjectPtr<GdkPixbuf> lastCapture_;  // the picture of the last finished capture
  std::vector<GtkWidget*> pinned_;           // toplevels owned by GTK; destroyed with the tool
  std::unique_ptr<os::MessageEndpoint> endpoint_;
  std::unique_ptr<os::WindowName> name_;
};

}  // namespace wd::sc2
