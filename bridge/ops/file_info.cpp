/*
 * Builds the file-information object for a local path: an icon for the type guessed from the file
 * name, a tile with that icon and the shortened name, and optionally the whole content as base64.
 * fillFileInfo drives it: addFileThumbs gets the icon from getShellIcon, hands that pixbuf to
 * drawFileTile, and encodes the icon as ICO and the tile as PNG, while ContentBase64 reads bytes
 * up to kMaxContentBytes. getShellIcon uses the display's default theme only when a screen exists
 * and the caller owns the default main context. Otherwise it uses a thread_local theme set to
 * "Adwaita", made once per thread.
 */
#include "bridge/ops/file_info.h"

#include <cairo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/data/data_module.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"

namespace wd::bridge {

namespace {

// One deleter type serves both cairo handles, so each unique_ptr alias calls the destroy function
// that matches its pointer type.
struct CairoDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using FontPtr = std::unique_ptr<PangoFontDescription, base::GFreeWith<pango_font_description_free>>;
using IconInfoPtr = base::GObjectPtr<GtkIconInfo>;

// Names tried, in order, when the type's own icon is not in the theme.
constexpr const char* kGenericIcons[] = {"application-x-generic", "text-x-generic"};

// FORCE_SIZE asks for kFileIconSize even when the theme only has other sizes; a null result
// reaches LoadIcon, which treats it as no icon.
IconInfoPtr LookUp(GtkIconTheme* theme, GIcon* icon) {
  return IconInfoPtr(
      gtk_icon_theme_lookup_by_gicon(theme, icon, kFileIconSize, GTK_ICON_LOOKUP_FORCE_SIZE));
}

// The load error is dropped: a null info and a failed load both give a null pointer, so the caller
// goes on to the next candidate name.
core::PixbufPtr LoadIcon(GtkIconInfo* info) {
  if (info == nullptr) return nullptr;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, &error);
  g_clear_error(&error);
  return core::PixbufPtr(pixbuf);
}

// Last resort is a 32 x 32 RGBA pixbuf filled with 0, which is fully transparent; it throws only
// when the pixbuf cannot be allocated.
core::PixbufPtr TransparentSquare() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kFileIconSize, kFileIconSize);
  if (pixbuf == nullptr) throw base::Error("Cannot make the file icon");
  gdk_pixbuf_fill(pixbuf, 0);
  return core::PixbufPtr(pixbuf);
}

}  // namespace

// Grows the prefix one whole character at a time and stops at the first prefix that, with "...",
// is too wide. With 10 px per byte, maxWidth 50 and "abcdefg" (70 px), "..." is 30 px: "ab" plus
// dots is 50 and fits, "abc" plus dots is 60 and does not, so the result is "ab...". If no
// character fits, the result is "...".
std::string ellipsizeText(const TextWidth& width, std::string_view text, int maxWidth) {
  if (width(text) <= maxWidth) return std::string(text);
  const int dots = width("...");
  size_t fits = 0;  // bytes of the longest prefix found to fit so far
  size_t end = 0;
  while (end < text.size()) {
    // One character further: UTF-8 continuation bytes belong to the character before.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (width(text.substr(0, end)) + dots > maxWidth) break;
    fits = end;
  }
  return std::string(text.substr(0, fits)) + "...";
}

// Either separator counts, so "C:\dir\a.txt" and "/dir/a.txt" both give "a.txt"; a path with no
// separator comes back whole.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

core::PixbufPtr getShellIcon(const std::string& path) {
  // The desktop's theme needs a display and belongs to the main thread; without one (the web
  // process) or on another thread, a theme of the thread's own.
  GtkIconTheme* theme = nullptr;
  if (gdk_screen_get_default() != nullptr && g_main_context_is_owner(g_main_context_default())) {
    theme = gtk_icon_theme_get_default();
  } else {
    thread_local base::GObjectPtr<GtkIconTheme> own;
    if (!own) {
      own.reset(gtk_icon_theme_new());
      gtk_icon_theme_set_custom_theme(own.get(), "Adwaita");
    }
    theme = own.get();
  }
  // The type is guessed from the name alone (no data is passed), so the file does not have to
  // exist or be readable for an icon.
  const std::string name = FileNamePart(base::SlashPath(path));
  const base::GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
  const base::GObjectPtr<GIcon> icon(g_content_type_get_icon(type.get()));
  core::PixbufPtr pixbuf = LoadIcon(LookUp(theme, icon.get()).get());
  // A generic name is tried only while no pixbuf has loaded yet, so the first icon that loads
  // wins.
  for (const char* generic : kGenericIcons) {
    if (pixbuf) break;
    pixbuf = LoadIcon(IconInfoPtr(gtk_icon_theme_lookup_icon(theme, generic, kFileIconSize,
                                                             GTK_ICON_LOOKUP_FORCE_SIZE))
                          .get());
  }
  return pixbuf ? std::move(pixbuf) : TransparentSquare();
}

core::PixbufPtr drawFileTile(const std::string& path, GdkPixbuf* icon) {
  const SurfacePtr surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFileTileWidth, kFileTileHeight));
  const CairoPtr cr(cairo_create(surface.get()));
  const auto& bg = kFileTileBackground;
  cairo_set_source_rgb(cr.get(), bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0);
  cairo_paint(cr.get());
  if (icon != nullptr) {
    gdk_cairo_set_source_pixbuf(cr.get(), icon, kFileTileIconX, kFileTileIconY);
    cairo_paint(cr.get());
  }

  const base::GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr.get()));
  const FontPtr font(pango_font_description_from_string(kFileTileFont));
  pango_layout_set_font_description(layout.get(), font.get());
  const auto width = [&](std::string_view text) {
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    int w = 0;
    pango_layout_get_pixel_size(layout.get(), &w, nullptr);
    return w;
  };
  // g_utf8_make_valid replaces invalid bytes, so pango gets valid UTF-8 and ellipsizeText's byte
  // stepping stays on character boundaries.
  const base::GCharPtr valid(g_utf8_make_valid(FileNamePart(base::SlashPath(path)).c_str(), -1));
  const std::string text = ellipsizeText(width, valid.get(), kFileTileTextWidth);
  // Measuring also sets the layout's text, so this call leaves the shortened name in the layout,
  // and that is what show_layout draws. For a text 61 px wide, x = (100 - 61) / 2 = 19.
  const int x = (kFileTileWidth - width(text)) / 2;  // truncates towards zero
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_move_to(cr.get(), x, kFileTileTextY);
  pango_cairo_show_layout(cr.get(), layout.get());
  // The flush must come before the surface's pixel memory is read directly below.
  cairo_surface_flush(surface.get());

  // Every pixel of the background colour becomes transparent; the rest is opaque.
  GdkPixbuf* tile = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kFileTileWidth, kFileTileHeight);
  if (tile == nullptr) throw base::Error("Cannot make the file tile");
  core::PixbufPtr owned(tile);
  const unsigned char* from = cairo_image_surface_get_data(surface.get());
  const int fromStride = cairo_image_surface_get_stride(surface.get());
  unsigned char* to = gdk_pixbuf_get_pixels(tile);
  const int toStride = gdk_pixbuf_get_rowstride(tile);
  for (int y = 0; y < kFileTileHeight; ++y) {
    // Cairo ARGB32 keeps each pixel as a native-endian uint32 with alpha in the top byte, so the
    // shifts give R, G and B whatever the byte order.
    const auto* in = reinterpret_cast<const uint32_t*>(from + y * fromStride);
    unsigned char* out = to + y * toStride;
    for (int x0 = 0; x0 < kFileTileWidth; ++x0, out += 4) {
      // Opaque everywhere (the background was painted first), so not premultiplied.
      const uint32_t pixel = in[x0];
      out[0] = static_cast<unsigned char>(pixel >> 16);
      out[1] = static_cast<unsigned char>(pixel >> 8);
      out[2] = static_cast<unsigned char>(pixel);
      // Only pixels that exactly equal the background RGB turn transparent; anti-aliased text
      // edges mixed with the background differ from it and stay opaque.
      const bool background = out[0] == bg[0] && out[1] == bg[1] && out[2] == bg[2];
      out[3] = background ? 0 : 255;
    }
  }
  return owned;
}

std::string ContentBase64(const std::string& path) {
  // A declared size over the bound is refused unread; a file that reports less than it holds
  // is stopped at the bound.
  if (core::FileSize64(path) > kMaxContentBytes)
    throw base::Error("The file is larger than 256 MiB: " + path);
  const std::vector<uint8_t> bytes = base::ReadFileBytes(path, kMaxContentBytes);
  return core::BytesBase64({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// `path` goes in unconverted; getShellIcon and drawFileTile each apply SlashPath themselves before
// taking the name.
void addFileThumbs(const std::string& path, Json& info) {
  const core::PixbufPtr icon = getShellIcon(path);
  const core::PixbufPtr tile = drawFileTile(path, icon.get());
  info["thumbmimetype"] = "image/x-icon";
  info["thumbbase64"] = core::GraphicBase64(icon.get(), "ico");
  info["fullthumbmimetype"] = "image/png";
  info["fullthumbbase64"] = core::GraphicBase64(tile.get(), "png");
}

// The MIME type, content and size use the "/" form of the path, while "filename" and "filepath"
// use the path as the page wrote it. The content is read only when `withContent` is set.
void fillFileInfo(const std::string& path, Json& info, bool withContent) {
  const std::string local = base::SlashPath(path);
  info["mimetype"] = core::TDM::getFileMimeType(local);
  addFileThumbs(path, info);
  info["base64"] = withContent ? ContentBase64(local) : std::string();
  info["filename"] = FileNamePart(path);
  info["filepath"] = path;
  info["filesize"] = core::FileSize64(local);
}

}  // namespace wd::bridge
