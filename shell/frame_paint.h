// Painting shared by the client's own window frames: colours, the glyphs of the title-bar
// buttons and the cursor of a widget.
//
// Threads: GTK main thread (the glyphs: any thread with its own cairo context).
#pragma once

#include <gtk/gtk.h>

namespace wd::shell {

// Sets the source colour from 0xRRGGBB.
inline void SetRgb(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

enum class TitleGlyph { kClose, kMaximize, kRestore, kMinimize };

// Strokes the glyph centred on (cx, cy) in the current source colour, one pixel wide.
inline void DrawTitleGlyph(cairo_t* cr, TitleGlyph glyph, double cx, double cy) {
  cairo_set_line_width(cr, 1);
  switch (glyph) {
    case TitleGlyph::kClose:
      cairo_move_to(cr, cx - 5, cy - 5);
      cairo_line_to(cr, cx + 5, cy + 5);
      cairo_move_to(cr, cx + 5, cy - 5);
      cairo_line_to(cr, cx - 5, cy + 5);
      break;
    case TitleGlyph::kMaximize:
      cairo_rectangle(cr, cx - 4.5, cy - 4.5, 9, 9);
      break;
    case TitleGlyph::kRestore:
      cairo_rectangle(cr, cx - 4.5, cy - 2.5, 7, 7);
      cairo_move_to(cr, cx - 2.5, cy - 2.5);
      cairo_line_to(cr, cx - 2.5, cy - 4.5);
      cairo_line_to(cr, cx + 4.5, cy - 4.5);
      cairo_line_to(cr, cx + 4.5, cy + 2.5);
      cairo_line_to(cr, cx + 2.5, cy + 2.5);
      break;
    case TitleGlyph::kMinimize:
      cairo_move_to(cr, cx - 5, cy + 0.5);
      cairo_line_to(cr, cx + 5, cy + 0.5);
      break;
  }
  cairo_stroke(cr);
}

// Shows the named cursor over the widget's window (null: the default one); nothing before the
// widget is realized.
inline void SetWidgetCursor(GtkWidget* widget, const char* name) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return;
  GdkCursor* cursor =
      name != nullptr ? gdk_cursor_new_from_name(gdk_window_get_display(window), name) : nullptr;
  gdk_window_set_cursor(window, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

}  // namespace wd::shell
