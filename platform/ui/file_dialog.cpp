#include "file_dialog.h"

#include <gtk/gtk.h>

#include "platform/base/glib_ptr.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"

namespace wd::ui {
namespace {

// Windows patterns ignore case: "*.BMP" becomes "*.[bB][mM][pP]".
std::string CaseFreePattern(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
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

class GtkPresenter final : public FileDialogPresenter {
 public:
  std::optional<std::vector<std::string>> Show(const FileDialogRequest& request) override {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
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
    const base::GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        base::ToValidUtf8(request.title).c_str(), ActiveWindow(), action, accept, "取消"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.mode == FileDialogMode::kOpenFiles);
    if (request.mode == FileDialogMode::kSaveFile) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.initialFolder.empty()) gtk_file_chooser_set_current_folder(chooser, request.initialFolder.c_str());
    if (!request.fileName.empty()) {
      if (request.mode == FileDialogMode::kSaveFile)
        gtk_file_chooser_set_current_name(chooser, base::ToValidUtf8(request.fileName).c_str());
      else
        gtk_file_chooser_set_filename(chooser, request.fileName.c_str());
    }
    if (request.mode != FileDialogMode::kSelectFolder) {
      int index = 1;
      for (const FileFilter& f : ParseFileFilter(request.filter)) {
        GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
        gtk_file_filter_set_name(filter, base::ToValidUtf8(f.description).c_str());
        for (const std::string& pattern : f.patterns) gtk_file_filter_add_pattern(filter, CaseFreePattern(pattern).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        if (index++ == request.filterIndex) gtk_file_chooser_set_filter(chooser, filter);
      }
    }
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* l = files; l != nullptr; l = l->next) {
      paths.emplace_back(static_cast<const char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
    return paths;
  }
};

}  // namespace

FileDialogPresenter& GtkFileDialogPresenter() {
  static GtkPresenter presenter;
  return presenter;
}

std::optional<std::vector<std::string>> RunFileDialog(const FileDialogRequest& request) {
  FileDialogPresenter& presenter = ScopedFileDialogPresenter::Current(GtkFileDialogPresenter());
  auto answer = presenter.Show(request);
  if (!answer) return std::nullopt;
  std::vector<std::string> paths;
  for (std::string& path : *answer) {
    if (path.empty()) continue;
    paths.push_back(request.mode == FileDialogMode::kSaveFile ? WithDefaultExtension(path, request.defaultExtension)
                                                              : std::move(path));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace wd::ui
