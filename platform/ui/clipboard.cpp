#include "platform/ui/clipboard.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/base/guarded.h"

namespace wd::ui {

namespace {

constexpr char kUriListTarget[] = "text/uri-list";
constexpr char kCopiedFilesTarget[] = "x-special/gnome-copied-files";

enum FileTargetInfo : guint { kUriListInfo, kCopiedFilesInfo };

GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// What the clipboard serves while this process owns it with a file list.
struct OfferedFiles {
  std::vector<std::string> uris;
  bool copy = true;
};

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

void ForgetFiles(GtkClipboard*, gpointer data) noexcept { delete static_cast<OfferedFiles*>(data); }

void ServeNothing(GtkClipboard*, GtkSelectionData*, guint, gpointer) noexcept {}
void ForgetNothing(GtkClipboard*, gpointer) noexcept {}

// One read of the clipboard. The completion runs once: with the content, or with nothing
// when the time is up; GTK's callbacks that come later find it finished.
class Read : public std::enable_shared_from_this<Read> {
 public:
  Read(std::vector<ClipboardKind> order, ClipboardReadDone done)
      : order_(std::move(order)), done_(std::move(done)) {}
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  void Start(std::chrono::milliseconds limit) {
    timeout_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
                                  &Read::OnTimeout, new Ref(shared_from_this()), &Read::DropRef);
    gtk_clipboard_request_targets(Clipboard(), &Read::OnTargets, new Ref(shared_from_this()));
  }

 private:
  using Ref = std::shared_ptr<Read>;

  void Finish(ClipboardContent content) {
    if (finished_) return;
    finished_ = true;
    if (timeout_ != 0) {
      g_source_remove(timeout_);
      timeout_ = 0;
    }
    ClipboardReadDone done = std::move(done_);
    base::Guarded("clipboard read", [&] { done(std::move(content)); });
  }

  // Takes the reference GTK held for a callback.
  static Ref Take(gpointer data) {
    auto* ref = static_cast<Ref*>(data);
    Ref self = std::move(*ref);
    delete ref;
    return self;
  }

  static void DropRef(gpointer data) { delete static_cast<Ref*>(data); }

  static gboolean OnTimeout(gpointer data) {
    Read& self = **static_cast<Ref*>(data);
    self.timeout_ = 0;  // the source ends with this call
    self.Finish({});
    return G_SOURCE_REMOVE;
  }

  static void OnTargets(GtkClipboard* clipboard, GdkAtom* atoms, gint count,
                        gpointer data) noexcept {
    const Ref self = Take(data);
    if (self->finished_) return;
    for (const ClipboardKind kind : self->order_) {
      if (kind == ClipboardKind::kFiles && atoms != nullptr &&
          gtk_targets_include_uri(atoms, count)) {
        gtk_clipboard_request_uris(clipboard, &Read::OnUris, new Ref(self));
        return;
      }
      if (kind == ClipboardKind::kPicture && atoms != nullptr &&
          gtk_targets_include_image(atoms, count, FALSE)) {
        gtk_clipboard_request_image(clipboard, &Read::OnPicture, new Ref(self));
        return;
      }
      if (kind == ClipboardKind::kText && atoms != nullptr &&
          gtk_targets_include_text(atoms, count)) {
        gtk_clipboard_request_text(clipboard, &Read::OnText, new Ref(self));
        return;
      }
    }
    self->Finish({});
  }

  static void OnUris(GtkClipboard*, gchar** uris, gpointer data) noexcept {
    const Ref self = Take(data);
    base::Guarded("clipboard files", [&] {
      ClipboardContent content;
      for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        const base::GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) content.files.emplace_back(path.get());
      }
      if (uris != nullptr) content.kind = ClipboardKind::kFiles;
      self->Finish(std::move(content));
    });
    self->Finish({});
  }

  static void OnPicture(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) noexcept {
    const Ref self = Take(data);
    ClipboardContent content;
    if (pixbuf != nullptr) {
      content.kind = ClipboardKind::kPicture;
      content.picture.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
    self->Finish(std::move(content));
  }

  static void OnText(GtkClipboard*, const gchar* text, gpointer data) noexcept {
    const Ref self = Take(data);
    ClipboardContent content;
    base::Guarded("clipboard text", [&] {
      if (text != nullptr) {
        content.kind = ClipboardKind::kText;
        content.text = text;
      }
    });
    self->Finish(std::move(content));
  }

  std::vector<ClipboardKind> order_;
  ClipboardReadDone done_;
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
  auto offered = std::make_unique<OfferedFiles>();
  offered->copy = copy;
  for (const std::string& path : paths) offered->uris.push_back(UriOf(path));
  // Once set, the clipboard owns the list and frees it through ForgetFiles.
  OfferedFiles* list = offered.release();
  if (!gtk_clipboard_set_with_data(Clipboard(), kTargets, G_N_ELEMENTS(kTargets), &ServeFiles,
                                   &ForgetFiles, list))
    delete list;
}

void SetClipboardPicture(GdkPixbuf* picture) { gtk_clipboard_set_image(Clipboard(), picture); }

void ClearClipboard() {
  // Owning the clipboard with no target offers nothing; what another program put there is gone.
  static const GtkTargetEntry kNone[] = {{const_cast<gchar*>("NONE"), 0, 0}};
  gtk_clipboard_set_with_data(Clipboard(), kNone, 0, &ServeNothing, &ForgetNothing, nullptr);
}

void ReadClipboard(std::vector<ClipboardKind> order, ClipboardReadDone done,
                   std::chrono::milliseconds limit) {
  std::make_shared<Read>(std::move(order), std::move(done))->Start(limit);
}

}  // namespace wd::ui
