// The frame of every browser window: a title bar of our own with close, maximize/restore and
// minimize images, resize borders, the silver outline, dragging and double-clicks, the frame
// changes of the page's full-screen mode, and the process's DPI setting.
//
// The frame lives inside an undecorated form window and fills it:
//   surface (white, silver 1-px outline; takes presses on the form's own margin)
//     box with the form's inner margin (1 px left/top/right in normal state, 0 maximized)
//       pnl_head (26 px, white) with the eight images at its right end
//       the content widget the form gives (its pnl_cefView)
// The form forwards its state and size changes (OnStateChanged, OnResize) and the engine's
// full-screen event (OnFullScreenModeChange).
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <optional>
#include <string>

#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "shell/frame_zones.h"

namespace wd::shell {

// The eight title-bar images; each button is a pair of a normal and a hover picture.
enum class FrameImage {
  img_close,
  img_close2,
  img_max,
  img_max2,
  img_restore,
  img_restore2,
  img_min,
  img_min2
};
inline constexpr int kFrameImageCount = 8;
inline constexpr int kFrameImageWidth = 34;
inline constexpr int kFrameImageHeight = 26;
inline constexpr int kTitleBarHeight = 26;
inline constexpr unsigned kTitleDblClickDelayMs = 50;

enum class DpiAwareness { kUnaware, kSystemAware };

struct FrameMargins {
  int left = 0, top = 0, right = 0;
  bool operator==(const FrameMargins&) const = default;
};

class TcefFormFrame {
 public:
  // Builds the frame inside the form's window (which must have no child yet) around `content`,
  // and makes the window undecorated. The window holds the widgets; the frame must be destroyed
  // before the form's window is.
  TcefFormFrame(ui::Form& form, GtkWidget* content);
  ~TcefFormFrame();
  TcefFormFrame(const TcefFormFrame&) = delete;
  TcefFormFrame& operator=(const TcefFormFrame&) = delete;

  // From the form.
  void OnStateChanged() { FormResize(); }
  void OnResize() { FormResize(); }
  // The page entered (true) or left (false) its full-screen mode.
  void OnFullScreenModeChange(bool fullscreen);

  // Reads HKEY_CURRENT_USER "SOFTWARE\wendrel" section "SETTINGS" value "scale" (default 0) and
  // asks for the matching DPI setting; the first setting that succeeded stays for the process.
  // Failures show "Error: " + message and are otherwise ignored. `registryFile` replaces the
  // registry's default file (tests). Returns the setting the value asked for, or nothing when
  // reading failed.
  static std::optional<DpiAwareness> ApplyDpiAwareness(const std::string& registryFile = {});
  static DpiAwareness DpiAwarenessForScale(int scale) {
    return scale >= 2 ? DpiAwareness::kSystemAware : DpiAwareness::kUnaware;
  }
  // The setting in force for the process; nothing before the first one succeeded.
  static std::optional<DpiAwareness> ProcessDpiAwareness();

  // The resize zones: (x, y) in window coordinates of a window of width x height; `inherited`
  // when the point is in no zone. Zones include their left and top edges, not right and bottom.
  static int HitTest(int x, int y, int width, int height, int inherited);
  // The window edge a hit-test result resizes; nothing for results that are no border.
  static std::optional<GdkWindowEdge> ResizeEdge(int hitTest);

  // The handlers of the frame (the GTK signals lead here).
  void FormResize();
  void FormDblClick();
  void pnl_headDblClick();  // acts after kTitleDblClickDelayMs
  // The title-bar buttons (kButtons): the mouse entered a normal picture, left a hover picture,
  // or clicked a hover picture. Other pictures do nothing.
  void ImageMouseEnter(FrameImage image);
  void ImageMouseLeave(FrameImage image);
  void ImageClick(FrameImage image);

  // What tests observe.
  bool ImageVisible(FrameImage image) const;
  GtkWidget* Image(FrameImage image) const { return images_[Index(image)]; }
  GtkWidget* pnl_head() const { return head_; }
  GtkWidget* Surface() const { return surface_; }
  FrameMargins Margins() const;
  // False while the page is in full-screen mode (no border to resize by).
  bool Sizeable() const { return sizeable_; }
  bool TitleDblClickPending() const { return dblClickTimer_.Enabled(); }

 private:
  // One title-bar button: its pair of pictures, its place and what the mouse does with them.
  // The table's order is the stacking order: later pictures lie on top.
  struct Button {
    FrameImage normal;
    FrameImage hover;
    int slot;  // from the left of the button area
    // Maximize shares its place with the restore pair, which its hover picture covers.
    bool hoverHidesRestore;
    // Whether the normal picture shows again when the mouse leaves the hover one.
    bool (*normalAfterLeave)(const TcefFormFrame&);
    void (*click)(TcefFormFrame&);
  };
  static const Button kButtons[];
  static const Button* ButtonOf(FrameImage image, FrameImage Button::*picture);

  static int Index(FrameImage image) { return static_cast<int>(image); }
  void Show(FrameImage image, bool visible);
  bool Maximized() const;
  // The pictures of the maximize place switch at once; the window follows.
  void MaximizeFromFrame();
  void RestoreFromFrame();
  void SetMargins(int margin);
  void ToggleMaximized();

  // Mouse on the surface or the title bar (window coordinates via `widget`).
  bool OnPress(GtkWidget* widget, GdkEventButton* event, bool titleBar);
  bool OnMotion(GtkWidget* widget, GdkEventMotion* event);
  void SetZoneCursor(GtkWidget* widget, int hitTest);
  int ZoneAt(GtkWidget* widget, double x, double y) const;

  static gboolean OnSurfaceDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnHeadDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnImageDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnSurfacePress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnHeadPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnMouseMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean OnMouseRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnImageEnter(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean OnImageLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean OnImagePress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnImageRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  int ImageOf(GtkWidget* widget) const;

  ui::Form& form_;
  GtkWidget* surface_ = nullptr;  // our reference keeps the tree alive until we disconnect
  GtkWidget* box_ = nullptr;
  GtkWidget* head_ = nullptr;
  std::array<GtkWidget*, kFrameImageCount> images_{};
  int pressedImage_ = -1;  // image under a pressed button 1, for its click
  bool sizeable_ = true;
  // A press on the title bar or the margin moves the window once the mouse is dragged.
  bool movePending_ = false;
  double pressRootX_ = 0, pressRootY_ = 0;
  int pressButton_ = 0;
  int zoneCursor_[2] = {kHtClient, kHtClient};  // surface, title bar
  ui::Timer dblClickTimer_;
};

}  // namespace wd::shell
