/*
 * Implements the clipboard calls over GTK's clipboard for writing and a SelectionReader on a
 * worker thread for reading. The setters hand GTK the content; for files they hand it a heap
 * OfferedFiles, which ServeFiles renders for each requested target and ForgetFiles frees once
 * ownership ends. ReadClipboard creates a shared Read whose Start arms a timeout and runs
 * ReadContent on a worker. Whichever of the timeout and the worker's completion reaches Finish
 * first gives the answer and sets the shared cancel flag so the worker stops; the other is
 * ignored. ReadContent walks the requested order and decodes what it reads with TextOf, LocalFiles
 * or DecodePicture.
 */
#include "platform/ui/clipboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/base/errors.h"
#include "platform/base/guarded.h"
#include "platform/base/picture.h"
#include "platform/base/thread_then.h"
#include "platform/ui/x_selection.h"

namespace wd::ui {

namespace {

constexpr char kUriListTarget[] = "text/uri-list";
constexpr char kCopiedFilesTarget[] = "x-special/gnome-copied-files";

// The info numbers registered with the two targets in SetClipboardFiles; ServeFiles switches on
// them to choose the format.
enum FileTargetInfo : guint { kUriListInfo, kCopiedFilesInfo };

GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// What the clipboard serves while this process owns it with a file list.
struct OfferedFiles {
  std::vector<std::string> uris;
  bool copy = true;
};

// g_file_new_for_path resolves a relative path against the working directory, so the URI is always
// absolute and escaped as GIO escapes it.
std::string UriOf(const std::string& path) {
  const base::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  const base::GCharPtr uri(g_file_get_uri(file.get()));
  return uri.get();
}

void ServeFiles(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) noexcept {
  base::Guarded("clipboard files", [&] {
    const auto* offered = static_cast<const OfferedFiles*>(data);
    std::string text;
    if (info == kUriListInfo) {
      for (const std::string& uri : offered->uris) text += uri + "\r\n";
    } else {
      text = offered->copy ? "copy" : "cut";
      for (const std::string& uri : offered->uris) text += "\n" + uri;
    }
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(text.data()),
                           static_cast<gint>(text.size()));
  });
}

// GTK calls this once the clipboard stops serving this list, and this is the only place a list
// that GTK accepted is freed.
void ForgetFiles(GtkClipboard*, gpointer data) noexcept { delete static_cast<OfferedFiles*>(data); }

// No-op callbacks for ClearClipboard, which offers no data to serve or free.
void ServeNothing(GtkClipboard*, GtkSelectionData*, guint, gpointer) noexcept {}
void ForgetNothing(GtkClipboard*, gpointer) noexcept {}

// Text as GTK gives it: up to the first NUL, line ends as "\n".
std::string TextOf(std::string_view bytes, bool latin1) {
  // Only the text before the first NUL counts; with no NUL, find gives npos and the whole view
  // stays.
  bytes = bytes.substr(0, bytes.find('\0'));
  std::string text;
  if (latin1) {
    // STRING is Latin-1 and is converted to UTF-8; a failed conversion reads as empty text.
    const base::GCharPtr utf8(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                        "ISO-8859-1", nullptr, nullptr, nullptr));
    text = utf8 ? utf8.get() : "";
  } else {
    // Other targets are UTF-8; invalid sequences are replaced rather than making the read fail.
    const base::GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    text = valid.get();
  }
  std::string out;
  out.reserve(text.size());
  // A CR followed by LF is dropped and a lone CR becomes LF, so "a\r\nb\rc" comes out as
  // "a\nb\nc".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      out.push_back('\n');
    else if (text[i] != '\r')
      out.push_back(text[i]);
  }
  return out;
}

// The local files of a text/uri-list, in its order; other addresses (web addresses, files of
// another host) are left out. Throws wd::base::Error for a list longer than the bound.
std::vector<std::string> LocalFiles(std::string_view list) {
  std::vector<std::string> files;
  size_t entries = 0;
  // Each pass takes one line; a last line without a newline is taken whole and ends the loop.
  while (!list.empty()) {
    const size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Blank lines and comment lines starting with '#' do not count toward the bound.
    if (line.empty() || line.front() == '#') continue;
    // The bound counts every entry, local or not, so a very long list of web addresses is refused
    // as well.
    if (++entries > kMaxClipboardFiles)
      throw base::Error("The clipboard holds more than " + std::to_string(kMaxClipboardFiles) +
                        " files");
    gchar* host = nullptr;
    // Non-file URIs give a null path and are skipped; host receives the URI's host name or stays
    // null, and `owned` frees it.
    const base::GCharPtr path(g_filename_from_uri(std::string(line).c_str(), &host, nullptr));
    const base::GCharPtr owned(host);
    // Kept only when the URI names no host or "localhost".
    if (path && (!owned || std::string_view(owned.get()) == "localhost"))
      files.emplace_back(path.get());
  }
  return files;
}

// The image targets read, in the order preferred.
constexpr const char* kPictureTargets[] = {"image/png", "image/bmp",  "image/jpeg",
                                           "image/gif", "image/tiff", "image/x-icon"};

// The first kind of `order` that the owner offers, read and checked. Blocks; any thread.
ClipboardContent ReadContent(const std::string& display, const std::vector<ClipboardKind>& order,
                             const SelectionReader::Limits& limits) {
  // The reader opens its own connection to the display; the target list is asked for once and
  // reused for every kind.
  SelectionReader reader(display, limits);
  const std::vector<std::string> targets = reader.Targets();
  const auto offers = [&](std::string_view name) {
    return std::find(targets.begin(), targets.end(), name) != targets.end();
  };
  ClipboardContent content;
  // Kinds are tried in the caller's order. A kind that is not offered or cannot be read falls
  // through to the next one; the first one found returns at once.
  for (const ClipboardKind kind : order) {
    if (kind == ClipboardKind::kFiles && offers(kUriListTarget)) {
      // A list with no local file in it does not count, and the next kind is tried.
      if (const auto list = reader.Read(kUriListTarget)) {
        content.files = LocalFiles(*list);
        if (!content.files.empty()) {
          content.kind = kind;
          return content;
        }
      }
    }
    if (kind == ClipboardKind::kPicture) {
      // Only the first offered target in kPictureTargets order is read, so PNG is preferred when
      // the owner offers several.
      const auto* type = std::find_if(std::begin(kPictureTargets), std::end(kPictureTargets),
                                      [&](const char* name) { return offers(name); });
      if (type != std::end(kPictureTargets)) {
        if (const auto bytes = reader.Read(*type)) {
          const std::string& b = *bytes;
          // The decode gets the pixel bound and the cancel flag, so it can stop once the read has
          // already answered.
          content.picture =
              base::DecodePicture({reinterpret_cast<const uint8_t*>(b.data()), b.size()},
                                  base::kMaxPicturePixels, limits.cancelled)
                  .pixbuf;
          content.kind = kind;
          return content;
        }
      }
    }
    if (kind == ClipboardKind::kText) {
      // The UTF-8 targets come first; only STRING is decoded as Latin-1.
      for (const char* type : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
        if (!offers(type)) continue;
        if (const auto bytes = reader.Read(type)) {
          content.text = TextOf(*bytes, std::string_view(type) == "STRING");
          content.kind = kind;
          return content;
        }
      }
    }
  }
  // Nothing matched: kNone with an empty refusal.
  return content;
}

// One read of the clipboard. The completion runs once: with the content, or with nothing
// when the time is up; the worker then stops and its late result is dropped.
class Read : public std::enable_shared_from_this<Read> {
 public:
  Read(std::vector<ClipboardKind> order, ClipboardReadDone done)
      : order_(std::move(order)), done_(std::move(done)) {}
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  // Needs an object already owned by a shared_ptr, because it calls shared_from_this.
  void Start(std::chrono::milliseconds limit) {
    // The timeout source owns a heap Ref that keeps the Read alive until the source is removed;
    // DropRef then frees it.
    timeout_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
                                  &Read::OnTimeout, new Ref(shared_from_this()), &Read::DropRef);
    GdkDisplay* display = gdk_display_get_default();
    const std::string name = display != nullptr ? gdk_display_get_name(display) : "";
    auto result = std::make_shared<ClipboardContent>();
    // The reader's deadline uses the same limit as the timeout, so the worker's transfer also
    // stops at about the time the timeout answers.
    const SelectionReader::Limits limits{std::chrono::steady_clock::now() + limit,
                                         kMaxClipboardBytes, cancelled_.get()};
    base::RunThenComplete(
        "clipboard read",
        [name, order = order_, limits, cancelled = cancelled_, result] {
          // A throw, such as LocalFiles going over its bound, becomes kNone with the message as
          // the refusal.
          try {
            *result = ReadContent(name, order, limits);
          } catch (const std::exception& e) {
            *result = ClipboardContent();
            result->refusal = e.what();
          }
          return true;
        },
        [self = shared_from_this(), result] { self->Finish(std::move(*result)); });
  }

 private:
  using Ref = std::shared_ptr<Read>;

  void Finish(ClipboardContent content) {
    // The second arrival, either a late worker result or a timeout after the answer, stops here.
    if (finished_) return;
    finished_ = true;
    cancelled_->store(true);
    // Removing the source runs DropRef. On the timeout path, timeout_ is already 0, so the source
    // that is running is not removed again.
    if (timeout_ != 0) {
      g_source_remove(timeout_);
      timeout_ = 0;
    }
    ClipboardReadDone done = std::move(done_);
    base::Guarded("clipboard read", [&] { done(std::move(content)); });
  }

  static void DropRef(gpointer data) { delete static_cast<Ref*>(data); }

  static gboolean OnTimeout(gpointer data) {
    Read& self = **static_cast<Ref*>(data);
    self.timeout_ = 0;  // the source ends with this call
    self.Finish({});
    return G_SOURCE_REMOVE;
  }

  std::vector<ClipboardKind> order_;
  ClipboardReadDone done_;
  // Set when the read has answered: the worker stops at its next look.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  guint timeout_ = 0;
  bool finished_ = false;
};

}  // namespace

void SetClipboardText(const std::string& text) {
  gtk_clipboard_set_text(Clipboard(), text.data(), static_cast<gint>(text.size()));
}

void SetClipboardFiles(const std::vector<std::string>& paths, bool copy) {
  static const GtkTargetEntry kTargets[] = {
      {const_cast<gchar*>(kUriListTarget), 0, kUriListInfo},
      {const_cast<gchar*>(kCopiedFilesTarget), 0, kCopiedFilesInfo},
  };
  // Built before GTK takes it, so the unique_ptr frees it if UriOf throws.
  auto offered = std::make_unique<OfferedFiles>();
  offered->copy = copy;
  for (const std::string& path : paths) offered->uris.push_back(UriOf(path));
  // Once set, the clipboard owns the list and frees it through ForgetFiles.
  OfferedFiles* list = offered.release();
  // When GTK refuses, the list stays with this code and is freed here.
  if (!gtk_clipboard_set_with_data(Clipboard(), kTargets, G_N_ELEMENTS(kTargets), &ServeFiles,
                                   &ForgetFiles, list))
    delete list;
}

void SetClipboardPicture(GdkPixbuf* picture) { gtk_clipboard_set_image(Clipboard(), picture); }

void ClearClipboard() {
  // Owning the clipboard with no target offers nothing; what another program put there is gone.
  static const GtkTargetEntry kNone[] = {{const_cast<gchar*>("NONE"), 0, 0}};
  // The target count is 0, so the entry in kNone is never offered.
  gtk_clipboard_set_with_data(Clipboard(), kNone, 0, &ServeNothing, &ForgetNothing, nullptr);
}

void ReadClipboard(std::vector<ClipboardKind> order, ClipboardReadDone done,
                   std::chrono::milliseconds limit) {
  // Nothing else holds the Read; the timeout source and the worker's completion keep it alive
  // until both have let go.
  std::make_shared<Read>(std::move(order), std::move(done))->Start(limit);
}

}  // namespace wd::ui
