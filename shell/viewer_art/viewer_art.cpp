// Draws the picture viewer's button pictures at build time and lists them in a GResource file:
//   viewer_art <output folder>
// writes <folder>/<name>.png for every picture and <folder>/viewer_art.gresource.xml.
// The toolbar's pictures are 20 x 20: "n_" (normal), "o_" (pointer over it) and, for the
// navigation buttons, "d_" (disabled) + the button's stem. The title bar's are 34 x 26: the
// four buttons and their hover twins ("img_close", "img_close2", ...).
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "shell/frame_paint.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// These match kTitlePictureWidth and kTitlePictureHeight in viewer_geometry.h; the hit areas there
// assume pictures of exactly this size.
constexpr int kTitleWidth = 34;
constexpr int kTitleHeight = 26;

// Components are in cairo's 0 to 1 range.
struct Rgb {
  double r, g, b;
};
// The toolbar glyph colours for the 'n', 'o' and 'd' looks; kHoverBack is painted only behind 'o'
// pictures.
constexpr Rgb kGlyphNormal{0.93, 0.93, 0.93};
constexpr Rgb kGlyphHover{1, 1, 1};
constexpr Rgb kGlyphDisabled{0.62, 0.62, 0.62};
constexpr Rgb kHoverBack{0.64, 0.64, 0.64};
constexpr Rgb kTitleBack{0.94, 0.94, 0.94};  // the title strip's face colour
constexpr Rgb kTitleGlyph{0.2, 0.2, 0.2};
constexpr Rgb kTitleHoverBack{0.86, 0.86, 0.86};
constexpr Rgb kCloseHoverBack{0.91, 0.07, 0.14};

// Sets an opaque source colour, so alpha stays 1.
void Source(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Fills a triangle whose point is at (tipX, cy) and whose vertical base at baseX reaches `half`
// above and below. tipX < baseX points left, e.g. prev: tip 5, base 14. The fill consumes the
// path.
void Triangle(cairo_t* cr, double tipX, double baseX, double cy, double half) {
  cairo_move_to(cr, tipX, cy);
  cairo_line_to(cr, baseX, cy - half);
  cairo_line_to(cr, baseX, cy + half);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Three quarters of a circle with an arrow head at its end; `clockwise` picks the direction.
void TurnArrow(cairo_t* cr, bool clockwise) {
  // Centre and radius keep the arc and its head inside the 20 x 20 picture.
  const double cx = 10, cy = 10.5, r = 5.5;
  const double start = -kPi * 0.5;  // the top
  // The arc spans 1.5 pi (270 degrees). Clockwise from -pi/2 it ends at pi, the left point (4.5,
  // 10.5).
  const double end = clockwise ? start + kPi * 1.5 : start - kPi * 1.5;
  cairo_set_line_width(cr, 1.8);
  // With y pointing down, cairo_arc runs clockwise on screen and cairo_arc_negative
  // counter-clockwise, so the arc reaches `end` in the chosen direction.
  if (clockwise)
    cairo_arc(cr, cx, cy, r, start, end);
  else
    cairo_arc_negative(cr, cx, cy, r, start, end);
  cairo_stroke(cr);
  // The head at the arc's end, along its tangent.
  const double ex = cx + r * std::cos(end), ey = cy + r * std::sin(end);
  // The sign turns the tangent along the direction of travel. Clockwise, end = pi gives (0, -1),
  // pointing up at the left point, so the tip lands at (4.5, 6.5).
  const double sign = clockwise ? 1 : -1;
  const double tx = -std::sin(end) * sign, ty = std::cos(end) * sign;  // tangent
  const double nx = -ty, ny = tx;                                      // normal
  // The tip lies 4 ahead along the tangent; the base corners lie 3.5 to either side of the arc's
  // end.
  cairo_move_to(cr, ex + tx * 4, ey + ty * 4);
  cairo_line_to(cr, ex + nx * 3.5, ey + ny * 3.5);
  cairo_line_to(cr, ex - nx * 3.5, ey - ny * 3.5);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Draws the stem's glyph in the current source colour. An unknown stem draws nothing and leaves
// only the background.
void ToolGlyph(cairo_t* cr, const std::string& stem) {
  cairo_set_line_width(cr, 1.8);
  // first: a bar at the left and a left-pointing triangle. last mirrors it.
  if (stem == "first") {
    cairo_rectangle(cr, 4, 5, 2, 10);
    cairo_fill(cr);
    Triangle(cr, 7, 15, 10, 5);
  } else if (stem == "prev") {
    Triangle(cr, 5, 14, 10, 5.5);
  } else if (stem == "next") {
    // Tip at 15 and base at 6, so it points right.
    Triangle(cr, 15, 6, 10, 5.5);
  } else if (stem == "last") {
    cairo_rectangle(cr, 14, 5, 2, 10);
    cairo_fill(cr);
    Triangle(cr, 13, 5, 10, 5);
  } else if (stem == "left90") {
    TurnArrow(cr, false);
  } else if (stem == "right90") {
    TurnArrow(cr, true);
  } else if (stem == "111") {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 9);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "1:1", &extents);
    // Subtracting the bearings centres the ink box of "1:1" on (10, 10) rather than its origin;
    // the result depends on the Sans font found at build time.
    cairo_move_to(cr, 10 - extents.width / 2 - extents.x_bearing,
                  10 - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, "1:1");
    // A 1-wide frame on half-pixel coordinates covers whole pixels: x 2.5 to 17.5, y 3.5 to 16.5.
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 2.5, 3.5, 15, 13);
    cairo_stroke(cr);
  } else if (stem == "fit") {
    // Four corners pointing outwards.
    const double a = 3.5, b = 16.5, l = 4.5;
    cairo_move_to(cr, a, a + l);
    cairo_line_to(cr, a, a);
    cairo_line_to(cr, a + l, a);
    cairo_move_to(cr, b - l, a);
    cairo_line_to(cr, b, a);
    cairo_line_to(cr, b, a + l);
    cairo_move_to(cr, b, b - l);
    cairo_line_to(cr, b, b);
    cairo_line_to(cr, b - l, b);
    cairo_move_to(cr, a + l, b);
    cairo_line_to(cr, a, b);
    cairo_line_to(cr, a, b - l);
    cairo_stroke(cr);
  } else if (stem == "down") {
    // The shaft, then the arrow head, then the open tray under it.
    cairo_move_to(cr, 10, 3);
    cairo_line_to(cr, 10, 12);
    cairo_stroke(cr);
    cairo_move_to(cr, 5.5, 9);
    cairo_line_to(cr, 10, 14);
    cairo_line_to(cr, 14.5, 9);
    cairo_stroke(cr);
    cairo_move_to(cr, 3.5, 13);
    cairo_line_to(cr, 3.5, 16.5);
    cairo_line_to(cr, 16.5, 16.5);
    cairo_line_to(cr, 16.5, 13);
    cairo_stroke(cr);
  }
}

// Any cairo status other than success counts as failure, and main collects it.
bool WritePng(cairo_surface_t* surface, const std::string& path) {
  return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Writes <folder>/<look>_<stem>.png. 'n' and 'd' pictures keep a transparent background; only 'o'
// fills the square.
bool ToolPicture(const std::string& folder, char look, const std::string& stem) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
  cairo_t* cr = cairo_create(surface);
  if (look == 'o') {
    Source(cr, kHoverBack);
    cairo_rectangle(cr, 0, 0, 20, 20);
    cairo_fill(cr);
  }
  Source(cr, look == 'o' ? kGlyphHover : look == 'd' ? kGlyphDisabled : kGlyphNormal);
  ToolGlyph(cr, stem);
  // The context is destroyed once drawing is done; the surface keeps its own reference until it is
  // written.
  cairo_destroy(cr);
  const bool ok = WritePng(surface, folder + "/" + look + "_" + stem + ".png");
  cairo_surface_destroy(surface);
  return ok;
}

bool TitlePicture(const std::string& folder, const std::string& name) {
  // A name ending in '2' is a hover twin. The glyph comes from the name's prefix, and any
  // unmatched prefix draws the minimize glyph.
  const bool hover = name.back() == '2';
  const bool close = name.rfind("img_close", 0) == 0;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTitleWidth, kTitleHeight);
  cairo_t* cr = cairo_create(surface);
  // Normal pictures use the title face colour. A hovered close button is red with a white glyph;
  // other hover pictures are grey with the dark glyph.
  Source(cr, !hover ? kTitleBack : close ? kCloseHoverBack : kTitleHoverBack);
  cairo_paint(cr);
  Source(cr, hover && close ? kGlyphHover : kTitleGlyph);
  // The centre is (17, 13).
  const double cx = kTitleWidth / 2.0, cy = kTitleHeight / 2.0;
  const wd::shell::TitleGlyph glyph =
      close                               ? wd::shell::TitleGlyph::kClose
      : name.rfind("img_max", 0) == 0     ? wd::shell::TitleGlyph::kMaximize
      : name.rfind("img_restore", 0) == 0 ? wd::shell::TitleGlyph::kRestore
                                          : wd::shell::TitleGlyph::kMinimize;
  wd::shell::DrawTitleGlyph(cr, glyph, cx, cy);
  cairo_destroy(cr);
  const bool ok = WritePng(surface, folder + "/" + name + ".png");
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage; 1 means a write failed.
  if (argc != 2) {
    std::fprintf(stderr, "usage: viewer_art <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<std::string> names;
  bool ok = true;
  // Navigation stems get three looks and the others two: 4 x 3 + 5 x 2 = 22 toolbar pictures, plus
  // 8 title pictures.
  for (const char* stem :
       {"first", "prev", "next", "last", "left90", "right90", "111", "fit", "down"}) {
    const std::string s = stem;
    const bool navigation = s == "first" || s == "prev" || s == "next" || s == "last";
    for (const char look : {'n', 'o', 'd'}) {
      if (look == 'd' && !navigation) continue;
      // ToolPicture comes first in the &&, so one failure does not skip the remaining pictures.
      ok = ToolPicture(folder, look, s) && ok;
      // The name is listed even when its picture failed; the run then ends with status 1.
      names.push_back(std::string(1, look) + "_" + s);
    }
  }
  for (const char* name : {"img_min", "img_min2", "img_max", "img_max2", "img_restore",
                           "img_restore2", "img_close", "img_close2"}) {
    ok = TitlePicture(folder, name) && ok;
    names.push_back(name);
  }
  std::ofstream xml(folder + "/viewer_art.gresource.xml");
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n"
      << "  <gresource prefix=\"/wendrel/res\">\n";
  for (const std::string& name : names)
    xml << "    <file alias=\"" << name << "\">" << name << ".png</file>\n";
  xml << "  </gresource>\n</gresources>\n";
  xml.close();
  // Checks picture failures and the stream's state after close, so a failed XML write also fails
  // the run.
  if (!ok || !xml) {
    std::fprintf(stderr, "viewer_art: cannot write the pictures to %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
