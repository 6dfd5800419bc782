// The file-information object the page gets for a local file: its type, the icon of its type,
// a small tile with the icon and the name, and, when asked, the whole content in base64.
// It is built in both processes: nothing here needs a display connection (icons come from
// the icon theme's files, the tile is drawn with cairo and pango on an image surface).
//
// Threads: any thread. Off the main thread (the browser process's workers) icons come from a
// theme object of the call's own, never from the display's shared one.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/common/answer_text.h"
#include "core/common/common.h"

namespace wd::bridge {

// Whole-file content larger than this is refused rather than read into memory.
inline constexpr int64_t kMaxContentBytes = int64_t{256} * 1024 * 1024;

inline constexpr int kFileIconSize = 32;
inline constexpr int kFileTileWidth = 100;
inline constexpr int kFileTileHeight = 60;
inline constexpr int kFileTileIconX = 34;
inline constexpr int kFileTileIconY = 4;
inline constexpr int kFileTileTextY = 40;
inline constexpr int kFileTileTextWidth = 88;
// The tile's background, which the PNG marks transparent.
inline constexpr uint8_t kFileTileBackground[3] = {220, 230, 240};
// The tile's font: the CJK face the program ships with, at 9 points.
inline constexpr char kFileTileFont[] = "WenQuanYi Micro Hei 9";

// The width in pixels that a text takes.
using TextWidth = std::function<int(std::string_view text)>;

// `text` when it is at most `maxWidth` wide; otherwise its longest prefix (whole characters)
// that fits together with "...", followed by "...".
std::string ellipsizeText(const TextWidth& width, std::string_view text, int maxWidth);

// The icon of the file type that the name suggests, 32 x 32, from the icon theme: the
// desktop's when there is a display, GTK's own otherwise; a generic file icon when the type
// has none. Never null: as a last resort a transparent square.
core::PixbufPtr getShellIcon(const std::string& path);

// The 100 x 60 tile of the file: `icon` at (34, 4), the file name under it, background
// transparent.
core::PixbufPtr drawFileTile(const std::string& path, GdkPixbuf* icon);

// The file part of a path written with "/" or "\".
std::string FileNamePart(const std::string& path);

// FileBase64 / ImageBase64 of a file no larger than kMaxContentBytes. Throws
// wd::base::FileError when it cannot be read, wd::base::Error when it is too large.
std::string ContentBase64(const std::string& path);

// Adds "thumbmimetype", "thumbbase64" (the icon as ICO), "fullthumbmimetype" and
// "fullthumbbase64" (the tile as PNG). `path` is as the page wrote it.
void addFileThumbs(const std::string& path, Json& info);

// A new folder under `parent` (made when missing) that this call alone created: `stamp`, or
// `stamp`-2, -3, ... when that is taken. Its path with a trailing "/". Throws
// wd::base::FileError.
std::string NewExclusiveFolder(const std::string& parent, const std::string& stamp);

// Fills the file-information object of `path` (as the page wrote it; "\" reads as "/"):
// "mimetype", the thumbnails, "base64" (the content when `withContent`, else ""),
// "filename", "filepath" (unchanged), "filesize". Throws when the file cannot be read.
void fillFileInfo(const std::string& path, Json& info, bool withContent);

}  // namespace wd::bridge
