/*
 * Holds the viewer's arithmetic, all rounded through RoundHalfEven. ViewerGeometry keeps zoom, fit
 * and drag state between calls: StartPicture resets it, Wheel, ActualSize, ToggleFit and the drag
 * calls change it, and Layout consumes it on each paint and records the drawn corner that Drop
 * needs. ToolbarState and TitleButtons keep per-button looks and visibility, driven by Enter,
 * Leave and Click, and hit tests rest on fixed layout constants. The remaining functions build the
 * caption, the save proposal and format names.
 */
#include "shell/viewer_geometry.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/common/common.h"

namespace wd::shell {

// Examples: 2.5 gives 2, 3.5 gives 4. The caller's rounding mode is restored afterwards.
int64_t RoundHalfEven(double value) {
  // nearbyint rounds in the current mode; the default mode is to nearest, halves to even.
  const int previous = std::fegetround();
  if (previous != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  if (previous != FE_TONEAREST) std::fesetround(previous);
  return static_cast<int64_t>(rounded);
}

int ViewerGeometry::CalcFitZoom(int boxWidth, int boxHeight, int picWidth, int picHeight) {
  // A picture with no positive size gets the start zoom, which avoids dividing by zero.
  if (picWidth <= 0 || picHeight <= 0) return kStartZoom;
  // The ratios are held in single precision; the divisions by them are not.
  const float ratio = static_cast<float>(static_cast<double>(picWidth) / picHeight);
  const int64_t a = RoundHalfEven(boxWidth / static_cast<double>(ratio));
  int64_t w = boxWidth;
  // a is the height the picture would take at the full box width. When that exceeds the box, the
  // height limits the width.
  if (boxHeight < a) {
    const float inverse = static_cast<float>(static_cast<double>(picHeight) / picWidth);
    w = RoundHalfEven(boxHeight / static_cast<double>(inverse));
  }
  return static_cast<int>(RoundHalfEven(static_cast<double>(w) / picWidth * 100));
}

void ViewerGeometry::StartPicture() {
  zoom_ = kStartZoom;
  fit_ = true;
  hasDrag_ = false;
}

PictureRect ViewerGeometry::Layout(int boxWidth, int boxHeight, int picWidth, int picHeight) {
  // This runs on every layout, so for a small picture any zoom set by Wheel or ToggleFit is back
  // to 100 at the next paint.
  if (picWidth < kSmallPicture && picHeight < kSmallPicture) {
    fit_ = false;
    zoom_ = 100;
  }
  if (fit_) zoom_ = CalcFitZoom(boxWidth, boxHeight, picWidth, picHeight);
  PictureRect rect;
  // The 64-bit product keeps int from overflowing before the division, e.g. 3000 px at zoom 1000.
  rect.width =
      static_cast<int>(RoundHalfEven(static_cast<double>(int64_t{picWidth} * zoom_) / 100));
  rect.height =
      static_cast<int>(RoundHalfEven(static_cast<double>(int64_t{picHeight} * zoom_) / 100));
  // A drop places the picture for one layout only; the following layout centres it again.
  if (hasDrag_) {
    rect.x = xPos_;
    rect.y = yPos_;
    hasDrag_ = false;
  } else {
    // Negative when the picture is larger than the view.
    rect.x = static_cast<float>(boxWidth / 2.0 - rect.width / 2.0);
    rect.y = static_cast<float>(boxHeight / 2.0 - rect.height / 2.0);
  }
  // Drop measures the grab offset from this drawn corner.
  left_ = rect.x;
  top_ = rect.y;
  return rect;
}

void ViewerGeometry::Wheel(int delta) {
  // Only exactly 120 zooms in; 240 or any negative delta zooms out. The result is clamped to 10 to
  // 1000, e.g. 995 + 10 gives 1000.
  if (delta == kWheelNotch)
    zoom_ = std::min(zoom_ + kZoomStep, kMaxZoom);
  else
    zoom_ = std::max(zoom_ - kZoomStep, kMinZoom);
  fit_ = false;
}

void ViewerGeometry::ActualSize() {
  fit_ = false;
  zoom_ = 100;
}

// Turning fit back on recomputes the zoom at the next Layout.
void ViewerGeometry::ToggleFit() { fit_ = !fit_; }

void ViewerGeometry::DragStart(float x, float y) {
  xPos_ = x;
  yPos_ = y;
}

void ViewerGeometry::Drop(float x, float y) {
  // New corner = drop point minus the grab offset within the picture. Drawn at left 100 and
  // grabbed at x 150, a drop at 300 gives x 250.
  xPos_ = x - (xPos_ - left_);
  yPos_ = y - (yPos_ - top_);
  hasDrag_ = true;
}

std::array<bool, kNavCount> NavButtonsEnabled(int64_t index, int64_t count) {
  // An empty list or an index out of range enables none.
  if (count <= 0 || index < 0 || index >= count) return {};
  // Order: first, prev, next, last. Index 0 of 3 gives {false, false, true, true}; a single
  // picture disables all four.
  return {index != 0, index > 0, index < count - 1, index + 1 != count};
}

int ToolbarStripX(int toolbarWidth) {
  // Toolbar 500 gives (500 - 282) / 2 = 109. Toolbar 283 gives 0.5, which rounds to 0. A narrower
  // toolbar gives a negative x.
  return static_cast<int>(RoundHalfEven((toolbarWidth - kToolbarStripWidth) / 2.0));
}

std::optional<ToolButton> ToolbarButtonAt(int toolbarWidth, double x, double y) {
  // The ranges are half-open. A point in a gap between buttons, e.g. strip x 45 to 50, hits no
  // button.
  const double left = x - ToolbarStripX(toolbarWidth);
  if (y < kToolbarButtonY || y >= kToolbarButtonY + kToolbarButtonSize) return std::nullopt;
  for (int i = 0; i < kToolCount; ++i) {
    const int bx = kToolbarButtons[i].x;
    if (left >= bx && left < bx + kToolbarButtonSize) return static_cast<ToolButton>(i);
  }
  return std::nullopt;
}

ToolbarState::ToolbarState() {
  // Every button starts enabled with the normal look, and no hover is set.
  enabled_.fill(true);
  look_.fill('n');
}

void ToolbarState::UpdateNavButtons(int64_t index, int64_t count) {
  const auto enabled = NavButtonsEnabled(index, count);
  // Only the navigation buttons are touched; the others stay enabled.
  for (int i = 0; i < kNavCount; ++i) {
    enabled_[i] = enabled[i];
    if (!enabled[i])
      look_[i] = 'd';
    else if (!hover_[i])
      look_[i] = 'n';
  }
}

void ToolbarState::Enter(ToolButton button) {
  // Hover is recorded only for the navigation buttons, the only ones UpdateNavButtons changes. A
  // disabled button keeps its 'd' look.
  if (static_cast<int>(button) < kNavCount) hover_[button] = true;
  if (enabled_[button]) look_[button] = 'o';
}

void ToolbarState::Leave(ToolButton button) {
  if (static_cast<int>(button) < kNavCount) hover_[button] = false;
  if (enabled_[button]) look_[button] = 'n';
}

std::string ToolbarState::Picture(ToolButton button) const {
  // Example: look 'o' on kToolFit gives "o_fit".
  return std::string(1, look_[button]) + "_" + std::string(kToolbarButtons[button].stem);
}

std::string_view TitlePictureName(TitlePicture picture) {
  // The order must follow the TitlePicture enum, which indexes it.
  static constexpr std::array<std::string_view, kTitlePictureCount> kNames = {
      "img_min",  "img_max",  "img_restore",  "img_close",
      "img_min2", "img_max2", "img_restore2", "img_close2"};
  return kNames[picture];
}

// Minimize, maximize and close show at first; restore and every hover twin start hidden.
TitleButtons::TitleButtons() { visible_[img_min] = visible_[img_max] = visible_[img_close] = true; }

// The normal picture is swapped for its twin, which stacks higher, so PictureAt then finds the
// twin. Entering maximize also hides both restore pictures.
void TitleButtons::Enter(TitlePicture picture) {
  switch (picture) {
    case img_close:
      visible_[img_close] = false;
      visible_[img_close2] = true;
      break;
    case img_min:
      visible_[img_min] = false;
      visible_[img_min2] = true;
      break;
    case img_max:
      visible_[img_max] = false;
      visible_[img_max2] = true;
      visible_[img_restore2] = visible_[img_restore] = false;
      break;
    case img_restore:
      visible_[img_restore2] = true;
      visible_[img_restore] = false;
      break;
    default:
      break;
  }
}

// `picture` is a twin here; `maximized` decides whether maximize or restore shows again.
void TitleButtons::Leave(TitlePicture picture, bool maximized) {
  switch (picture) {
    case img_close2:
      visible_[img_close2] = false;
      visible_[img_close] = true;
      break;
    case img_min2:
      visible_[img_min] = true;
      visible_[img_min2] = false;
      break;
    case img_max2:
      visible_[img_max2] = false;
      if (!maximized) visible_[img_max] = true;
      break;
    case img_restore2:
      if (maximized) visible_[img_restore] = true;
      visible_[img_restore2] = false;
      break;
    default:
      break;
  }
}

// Clicks count only on twins. Maximize leaves restore shown, and restore leaves maximize shown.
TitleAction TitleButtons::Click(TitlePicture picture) {
  switch (picture) {
    case img_close2:
      return TitleAction::kClose;
    case img_min2:
      return TitleAction::kMinimize;
    case img_max2:
      visible_[img_max] = visible_[img_max2] = visible_[img_restore2] = false;
      visible_[img_restore] = true;
      return TitleAction::kMaximize;
    case img_restore2:
      visible_[img_restore] = visible_[img_restore2] = visible_[img_max2] = false;
      visible_[img_max] = true;
      return TitleAction::kRestore;
    default:
      return TitleAction::kNone;
  }
}

// Example: formWidth 800 puts close at 766, maximize or restore at 732 and minimize at 698.
int TitleButtons::PictureX(TitlePicture picture, int formWidth) {
  // From the right: close, then maximize (restore on its place), then minimize.
  int slot = 0;
  switch (picture) {
    case img_close:
    case img_close2:
      slot = 1;
      break;
    case img_max:
    case img_max2:
    case img_restore:
    case img_restore2:
      slot = 2;
      break;
    default:
      slot = 3;
      break;
  }
  return formWidth - slot * kTitlePictureWidth;
}

std::optional<TitlePicture> TitleButtons::PictureAt(int formWidth, double x, double y) const {
  // Going from the last picture down returns the topmost visible one.
  for (int i = kTitlePictureCount - 1; i >= 0; --i) {
    const auto picture = static_cast<TitlePicture>(i);
    if (!visible_[picture]) continue;
    const int left = PictureX(picture, formWidth);
    if (x >= left && x < left + kTitlePictureWidth && y >= kTitlePictureY &&
        y < kTitlePictureY + kTitlePictureHeight)
      return picture;
  }
  return std::nullopt;
}

std::string ViewerCaption(std::string_view title, int64_t index, int64_t count) {
  // The index is shown one-based.
  return std::string(title) + " - 图片预览(" + std::to_string(index + 1) + "/" +
         std::to_string(count) + ")";
}

SaveProposal SaveProposalFor(std::string_view formatName, std::string_view title,
                             std::string_view stamp) {
  const std::string name(formatName);
  // The filter follows the "text|pattern" form. The file name is the title followed directly by
  // the stamp, with no separator or extension.
  return {name, "图片文件 (*." + name + ")|*." + name, std::string(title) + std::string(stamp)};
}

std::string SaveTimeStamp() { return core::TimeStampText(); }

std::string FormatNameOf(std::string_view pixbufFormat) {
  if (pixbufFormat == "bmp" || pixbufFormat == "jpeg" || pixbufFormat == "png" ||
      pixbufFormat == "gif" || pixbufFormat == "wmf" || pixbufFormat == "emf")
    return std::string(pixbufFormat);
  // Any other name, e.g. "tiff", yields "".
  if (pixbufFormat == "ico") return "icon";
  return {};
}

std::optional<std::string> EncoderFor(std::string_view formatName) {
  // gdk-pixbuf writes these three of the viewer's formats (it has no GIF writer).
  if (formatName == "bmp" || formatName == "jpeg" || formatName == "png")
    return std::string(formatName);
  return std::nullopt;
}

}  // namespace wd::shell
