// The resize zones of the client's own window frames: ten-pixel strips along the edges of a
// window that draws its own border. No GTK, so the headless tests cover it.
#pragma once

namespace wd::shell {

// Hit-test results of the resize borders (the values of the Windows hit-test codes).
inline constexpr int kHtClient = 1;
inline constexpr int kHtLeft = 10;
inline constexpr int kHtRight = 11;
inline constexpr int kHtTop = 12;
inline constexpr int kHtTopLeft = 13;
inline constexpr int kHtTopRight = 14;
inline constexpr int kHtBottom = 15;
inline constexpr int kHtBottomLeft = 16;
inline constexpr int kHtBottomRight = 17;

inline constexpr int kBorderZone = 10;  // width of the resize zones

// The zone of (x, y) in a window of width x height, or `inherited` outside every zone. The
// corners are tested first; a zone holds its left and top lines, not its right and bottom ones.
constexpr int FrameHitTest(int x, int y, int width, int height, int inherited) {
  const int w = width, h = height, z = kBorderZone;
  struct Zone {
    int left, top, right, bottom, result;
  };
  const Zone zones[] = {
      {0, 0, z, z, kHtTopLeft},       {w - z, h - z, w, h, kHtBottomRight},
      {w - z, 0, w, z, kHtTopRight},  {0, h - z, z, h, kHtBottomLeft},
      {z, 0, w - z, z, kHtTop},       {0, z, z, h - z, kHtLeft},
      {w - z, z, w, h - z, kHtRight}, {z, h - z, w - z, h, kHtBottom},
  };
  for (const Zone& zone : zones)
    if (x >= zone.left && x < zone.right && y >= zone.top && y < zone.bottom) return zone.result;
  return inherited;
}

// The name of the cursor that shows over a zone; null for no zone (the default cursor).
constexpr const char* ZoneCursorName(int hitTest) {
  switch (hitTest) {
    case kHtTopLeft:
      return "nw-resize";
    case kHtBottomRight:
      return "se-resize";
    case kHtTopRight:
      return "ne-resize";
    case kHtBottomLeft:
      return "sw-resize";
    case kHtTop:
      return "n-resize";
    case kHtLeft:
      return "w-resize";
    case kHtRight:
      return "e-resize";
    case kHtBottom:
      return "s-resize";
    default:
      return nullptr;
  }
}

}  // namespace wd::shell
