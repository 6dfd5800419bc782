/*
 * Presents file dialogs through GTK's native chooser and routes every request through
 * RunFileDialog. RunFileDialog fills in the parent, wraps `done` in an AnswerOnce completion that
 * post-processes the paths, and passes the request to the current presenter. The GTK presenter
 * builds a GtkFileChooserNative and gives it to a heap Chooser, which frees itself on a response
 * or when its parent or ending goes. The Chooser and AnswerOnce both watch the same window, and
 * AnswerOnce ignores whichever of the two answers second.
 */
#include "file_dialog.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_answer.h"

namespace wd::ui {
namespace {

// A pattern as Windows matches it: letters in any case ("*.BMP" becomes "*.[bB][mM][pP]"),
// and "*.*" every name, also one without a dot.
std::string ChooserPattern(const std::string& pattern) {
  // Handled on its own because the glob "*.*" would require a dot in the name.
  if (pattern == "*.*") return "*";
  std::string out;
  for (char c : pattern) {
    // Case folding covers ASCII letters only; other bytes, UTF-8 included, pass through unchanged,
    // so "a1.Txt" becomes "[aA]1.[tT][xX][tT]".
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// One chooser on the screen. It frees itself once answered or once its window has gone.
class Chooser {
 public:
  // parentWatch_ is the last member, so it is set up after dialog_ and done_, which End uses when
  // the watch fires.
  Chooser(base::GObjectPtr<GtkFileChooserNative> dialog, GtkWindow* parent, GCancellable* ending,
          FileDialogDone done)
      : dialog_(std::move(dialog)),
        done_(std::move(done)),
        parentWatch_(
            parent, [this] { End(std::nullopt); }, ending) {
    // End disconnects this handler before destroying the dialog, so no response can reach a freed
    // Chooser.
    g_signal_connect(dialog_.get(), "response", G_CALLBACK(&Chooser::OnResponse), this);
  }

  void Show() { gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get())); }

 private:
  static void OnResponse(GtkNativeDialog*, gint response, gpointer data) noexcept {
    auto* self = static_cast<Chooser*>(data);
    base::Guarded("file dialog", [&] {
      // Every response other than accept, including closing the dialog window, counts as a cancel.
      if (response != GTK_RESPONSE_ACCEPT) {
        self->End(std::nullopt);
        return;
      }
      std::vector<std::string> paths;
      // The list and its strings belong to the caller and are freed as they are copied.
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self->dialog_.get()));
      for (GSList* l = files; l != nullptr; l = l->next) {
        paths.emplace_back(static_cast<const char*>(l->data));
        g_free(l->data);
      }
      g_slist_free(files);
      self->End(std::move(paths));
    });
  }

  // Frees the chooser before the answer runs, so whatever the answer does cannot reach it.
  void End(FileDialogAnswer answer) {
    // Taken out before delete this, which would otherwise free done_ along with the Chooser.
    const FileDialogDone done = std::move(done_);
    g_signal_handlers_disconnect_by_data(dialog_.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
    delete this;
    base::Guarded("file dialog answer", [&] { done(std::move(answer)); });
  }

  base::GObjectPtr<GtkFileChooserNative> dialog_;
  FileDialogDone done_;
  WindowWatch parentWatch_;
};

class GtkDialogs final : public FileDialogPresenter {
 public:
  void Show(const FileDialogRequest& request, FileDialogDone done) override {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    // The accept label starts as the open label and is changed below for save and folder modes.
    const char* accept = "打开";
    switch (request.mode) {
      case FileDialogMode::kOpenFile:
      case FileDialogMode::kOpenFiles:
        break;
      case FileDialogMode::kSaveFile:
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "保存";
        break;
      case FileDialogMode::kSelectFolder:
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "选择";
        break;
    }
    // The title is made valid UTF-8 first; the parent may still be null when no window exists.
    base::GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        base::ToValidUtf8(request.title).c_str(), request.parent, action, accept, "取消"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.mode == FileDialogMode::kOpenFiles);
    if (request.mode == FileDialogMode::kSaveFile)
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.initialFolder.empty())
      gtk_file_chooser_set_current_folder(chooser, request.initialFolder.c_str());
    if (!request.fileName.empty()) {
      // Save mode proposes only a name in the name field; the other modes select the given path,
      // which is passed unconverted as a file name.
      if (request.mode == FileDialogMode::kSaveFile)
        gtk_file_chooser_set_current_name(chooser, base::ToValidUtf8(request.fileName).c_str());
      else
        gtk_file_chooser_set_filename(chooser, request.fileName.c_str());
    }
    if (request.mode != FileDialogMode::kSelectFolder) {
      // Counts the parsed filters from 1 to match filterIndex; an index that matches none selects
      // no filter explicitly. Folder mode adds no filters.
      int index = 1;
      for (const FileFilter& f : ParseFileFilter(request.filter)) {
        GtkFileFilter* filter = NewChooserFilter(f);  // floating: the chooser takes it
        gtk_file_chooser_add_filter(chooser, filter);
        if (index++ == request.filterIndex) gtk_file_chooser_set_filter(chooser, filter);
      }
    }
    (new Chooser(std::move(dialog), request.parent, request.ending, std::move(done)))->Show();
  }
};

}  // namespace

GtkFileFilter* NewChooserFilter(const FileFilter& filter) {
  GtkFileFilter* made = gtk_file_filter_new();
  gtk_file_filter_set_name(made, base::ToValidUtf8(filter.description).c_str());
  for (const std::string& pattern : filter.patterns)
    gtk_file_filter_add_pattern(made, ChooserPattern(pattern).c_str());
  return made;
}

FileDialogPresenter& GtkFileDialogPresenter() {
  static GtkDialogs presenter;
  return presenter;
}

void RunFileDialog(const FileDialogRequest& request, FileDialogDone done) {
  // An ending that has already been cancelled gives none at once and shows no dialog.
  if (Ended(request.ending)) return done(std::nullopt);
  FileDialogRequest shown = request;
  // ActiveWindow can also return null, in which case the dialog has no parent to watch.
  if (shown.parent == nullptr) shown.parent = ActiveWindow();
  const FileDialogDone answer = AnswerOnce<FileDialogAnswer>(
      shown.parent, std::nullopt,
      [mode = request.mode, extension = request.defaultExtension,
       done = std::move(done)](FileDialogAnswer chosen) {
        // Save mode adds the extension to a bare name: "/tmp/a.b/report" with "txt" becomes
        // "/tmp/a.b/report.txt", because the only dot comes before the last slash.
        if (!chosen) return done(std::nullopt);
        std::vector<std::string> paths;
        for (std::string& path : *chosen) {
          if (path.empty()) continue;
          paths.push_back(mode == FileDialogMode::kSaveFile ? WithDefaultExtension(path, extension)
                                                            : std::move(path));
        }
        if (paths.empty()) return done(std::nullopt);
        done(std::move(paths));
      },
      shown.ending);
  // Uses the presenter put in place by a ScopedFileDialogPresenter, falling back to the GTK
  // presenter passed here.
  ScopedFileDialogPresenter::Current(GtkFileDialogPresenter()).Show(shown, answer);
}

}  // namespace wd::ui
