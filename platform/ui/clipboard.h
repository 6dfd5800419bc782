// The desktop's clipboard (the X CLIPBOARD selection): text as UTF-8, a file list as
// text/uri-list with x-special/gnome-copied-files beside it, pictures as image targets.
// Writing makes this process the clipboard's owner; it serves the content from the main loop
// until another program takes the clipboard. Reading asks the owner on a worker thread over a
// connection of its own and answers through a completion on the main loop; an owner that does
// not answer in time reads as an empty clipboard, and its transfer is stopped then. What is
// read is bounded: its bytes, the number of files in a list, a picture's pixels.
//
// Threads: GTK main thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"

namespace wd::ui {

// Numbered as the page counts them.
enum class ClipboardKind { kNone = 0, kText = 1, kPicture = 2, kFiles = 3 };

struct ClipboardContent {
  ClipboardKind kind = ClipboardKind::kNone;
  std::string text;                     // kText
  base::GObjectPtr<GdkPixbuf> picture;  // kPicture
  std::vector<std::string> files;       // kFiles: local paths, in the owner's order
  // kNone: why the content was refused (over a bound, no whole picture); "" when there was
  // none to read.
  std::string refusal;
};

using ClipboardReadDone = std::function<void(ClipboardContent content)>;

inline constexpr std::chrono::milliseconds kClipboardReadLimit{3000};
// The most bytes one read takes in, and the most entries of a file list.
inline constexpr size_t kMaxClipboardBytes = size_t{64} << 20;
inline constexpr size_t kMaxClipboardFiles = 1000;

// The clipboard's text becomes `text`.
void SetClipboardText(const std::string& text);
// The clipboard holds the files `paths` (made absolute), to be copied (`copy`) or moved.
void SetClipboardFiles(const std::vector<std::string>& paths, bool copy);
// The clipboard holds `picture`.
void SetClipboardPicture(GdkPixbuf* picture);
// The clipboard holds nothing: this process owns it and offers no content.
void ClearClipboard();

// Looks at what the clipboard offers and reads the first kind of `order` that it holds (a
// file list counts only with a local file in it: a list of web addresses is no file list);
// `done` runs once, later, on the main loop: with kNone when it holds none of them, when
// the content cannot be read or is refused, or when the owner has not answered within
// `limit`.
void ReadClipboard(std::vector<ClipboardKind> order, ClipboardReadDone done,
                   std::chrono::milliseconds limit = kClipboardReadLimit);

}  // namespace wd::ui
