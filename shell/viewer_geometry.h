// The picture viewer's arithmetic and button rules, apart from its window: the fitted zoom,
// the wheel, where the picture is drawn, the navigation and title-bar buttons, the toolbar's
// places and the texts the viewer makes. No GTK, so the headless tests cover it.
//
// Threads: plain values; each object belongs to the thread that uses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wd::shell {

// Rounds to the nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double value);

// Where and how large the picture is drawn in the view.
struct PictureRect {
  float x = 0, y = 0;
  int width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

class ViewerGeometry {
 public:
  static constexpr int kStartZoom = 50;
  static constexpr int kMinZoom = 10;
  static constexpr int kMaxZoom = 1000;
  static constexpr int kZoomStep = 10;
  static constexpr int kWheelNotch = 120;
  // Pictures narrower and lower than this always show at their own size.
  static constexpr int kSmallPicture = 800;

  // The zoom (per cent) at which a picture of picWidth x picHeight fits a view of
  // boxWidth x boxHeight, in the single-precision steps the viewer has always used.
  static int CalcFitZoom(int boxWidth, int boxHeight, int picWidth, int picHeight);

  // A new picture: fit on, zoom 50, no drag.
  void StartPicture();
  // The rectangle the next paint draws a picture of picWidth x picHeight in a view of
  // boxWidth x boxHeight: a small picture switches fit off at 100 %, fit computes the zoom,
  // a pending drop places the picture there once, otherwise it is centred.
  PictureRect Layout(int boxWidth, int boxHeight, int picWidth, int picHeight);

  // One wheel message: exactly +120 zooms in, every other delta zooms out; fit goes off.
  void Wheel(int delta);
  void ActualSize();  // fit off, 100 %
  void ToggleFit();   // switching fit off keeps the last fitted zoom

  // Dragging the picture: the pointer position when the drag starts, then where it is dropped.
  void DragStart(float x, float y);
  void Drop(float x, float y);

  int Zoom() const { return zoom_; }
  bool Fit() const { return fit_; }
  bool DropPending() const { return hasDrag_; }

 private:
  int zoom_ = kStartZoom;
  bool fit_ = true;
  bool hasDrag_ = false;
  float xPos_ = 0, yPos_ = 0;  // drag start, then the dropped top-left corner
  float left_ = 0, top_ = 0;   // where the picture was drawn last
};

// The four navigation buttons, in toolbar order.
enum NavButton { kNavFirst, kNavPrev, kNavNext, kNavLast, kNavCount };

// Which navigation buttons are enabled for the picture at `index` of `count`. An index outside
// the list (or an empty list) enables none.
std::array<bool, kNavCount> NavButtonsEnabled(int64_t index, int64_t count);

// The toolbar: nine 20 x 20 buttons in a strip of 282 x 26 kept centred in the toolbar.
struct ToolbarButton {
  int x;
  std::string_view hint;
  std::string_view stem;  // pictures "n_" + stem, "o_" + stem, and "d_" + stem for navigation
};
inline constexpr int kToolbarHeight = 26;
inline constexpr int kToolbarStripWidth = 282;
inline constexpr int kToolbarButtonY = 3;
inline constexpr int kToolbarButtonSize = 20;
enum ToolButton {
  kToolFirst,
  kToolPrev,
  kToolNext,
  kToolLast,
  kToolLeft90,
  kToolRight90,
  kToolActualSize,
  kToolFit,
  kToolSave,
  kToolCount
};
inline constexpr std::array<ToolbarButton, kToolCount> kToolbarButtons = {{
    {25, "第一张", "first"},
    {51, "上一张", "prev"},
    {75, "下一张", "next"},
    {100, "最后一张", "last"},
    {125, "向左旋转90°", "left90"},
    {150, "向右旋转90°", "right90"},
    {175, "按照实际大小显示", "111"},
    {200, "匹配视图区域显示", "fit"},
    {225, "保存到本地", "down"},
}};

// The strip's left edge in a toolbar `toolbarWidth` wide.
int ToolbarStripX(int toolbarWidth);
// The button at (x, y) of the toolbar, if any.
std::optional<ToolButton> ToolbarButtonAt(int toolbarWidth, double x, double y);

// The pictures and hover flags of the toolbar's buttons.
class ToolbarState {
 public:
  ToolbarState();
  // Enables the navigation buttons for the picture at `index` of `count`: an enabled button
  // the pointer is not over gets its normal picture, a hovered one keeps its picture, a
  // disabled one gets its disabled picture.
  void UpdateNavButtons(int64_t index, int64_t count);
  void Enter(ToolButton button);
  void Leave(ToolButton button);

  bool Enabled(ToolButton button) const { return enabled_[button]; }
  // The resource name of the picture the button shows ("n_first", "o_fit", "d_last", ...).
  std::string Picture(ToolButton button) const;
  // The hand cursor over enabled buttons, the default one over disabled ones.
  bool HandCursor(ToolButton button) const { return enabled_[button]; }

 private:
  std::array<bool, kToolCount> enabled_{};
  std::array<bool, kNavCount> hover_{};
  std::array<char, kToolCount> look_{};  // 'n', 'o' or 'd'
};

// The title bar's pictures: each button a normal picture and a hover twin that takes the
// clicks. The order is the stacking order: later pictures lie on top.
enum TitlePicture {
  img_min,
  img_max,
  img_restore,
  img_close,
  img_min2,
  img_max2,
  img_restore2,
  img_close2,
  kTitlePictureCount
};
inline constexpr int kTitlePictureWidth = 34;
inline constexpr int kTitlePictureHeight = 26;
inline constexpr int kTitleStripHeight = 24;
inline constexpr int kTitlePictureY = -1;
std::string_view TitlePictureName(TitlePicture picture);

enum class TitleAction { kNone, kClose, kMinimize, kMaximize, kRestore };

class TitleButtons {
 public:
  TitleButtons();
  // The pointer entered a picture, left it, or clicked it; `maximized` is the window's state.
  void Enter(TitlePicture picture);
  void Leave(TitlePicture picture, bool maximized);
  TitleAction Click(TitlePicture picture);

  bool Visible(TitlePicture picture) const { return visible_[picture]; }
  // The picture's left edge in a window `formWidth` wide (y is kTitlePictureY).
  static int PictureX(TitlePicture picture, int formWidth);
  // The topmost shown picture at (x, y) of a window `formWidth` wide.
  std::optional<TitlePicture> PictureAt(int formWidth, double x, double y) const;

 private:
  std::array<bool, kTitlePictureCount> visible_{};
};

// "<title> - 图片预览(<index + 1>/<count>)".
std::string ViewerCaption(std::string_view title, int64_t index, int64_t count);

// What the save dialog proposes for a picture whose format is `formatName`.
struct SaveProposal {
  std::string defaultExtension;  // without the dot
  std::string filter;
  std::string fileName;
};
// `stamp`: the local time as 17 digits (SaveTimeStamp).
SaveProposal SaveProposalFor(std::string_view formatName, std::string_view title,
                             std::string_view stamp);
// The current local time as "yyyyMMddhhmmsszzz".
std::string SaveTimeStamp();

// The viewer's name of a picture format from gdk-pixbuf's format name: "bmp", "jpeg", "png",
// "gif", "icon", "wmf", "emf", or "" for any other.
std::string FormatNameOf(std::string_view pixbufFormat);
// gdk-pixbuf's writer for a viewer format name; none when there is no encoder for it.
std::optional<std::string> EncoderFor(std::string_view formatName);

}  // namespace wd::shell
