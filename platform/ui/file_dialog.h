// File dialogs: open one or several files, save a file, choose a folder.
//
// The dialogs go through a presenter: by default GTK's native file chooser; tests put their
// own in place with ScopedFileDialogPresenter and answer the dialogs themselves. A dialog never
// runs a main loop of its own: it is shown, the call returns, and the answer comes through a
// completion (see dialog_answer.h).
//
// Filters come in the form library's text form: "description|patterns|description|patterns..."
// with the patterns of one filter separated by ";" (e.g. "位图文件(*.bmp)|*.BMP").
// This header needs no GTK: ParseFileFilter and WithDefaultExtension are pure.
// Patterns match as Windows matches them: letters in any case, and "*.*" every name.
//
// Threads: GTK main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/presenter_scope.h"

typedef struct _GtkFileFilter GtkFileFilter;
typedef struct _GtkWindow GtkWindow;
typedef struct _GCancellable GCancellable;

namespace wd::ui {

struct FileFilter {
  std::string description;
  std::vector<std::string> patterns;
  bool operator==(const FileFilter&) const = default;
};

// The filters of a filter text. A description without a pattern part gets no patterns;
// blanks around patterns are dropped, empty patterns skipped.
inline std::vector<FileFilter> ParseFileFilter(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) bar = text.size();
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::vector<FileFilter> filters;
  for (size_t i = 0; i < parts.size(); i += 2) {
    FileFilter filter;
    filter.description = std::string(parts[i]);
    if (i + 1 < parts.size()) {
      std::string_view patterns = parts[i + 1];
      size_t from = 0;
      while (from <= patterns.size()) {
        size_t semi = patterns.find(';', from);
        if (semi == std::string_view::npos) semi = patterns.size();
        const std::string_view pattern = trim(patterns.substr(from, semi - from));
        if (!pattern.empty()) filter.patterns.emplace_back(pattern);
        from = semi + 1;
      }
    }
    if (filter.description.empty() && filter.patterns.empty()) continue;
    filters.push_back(std::move(filter));
  }
  return filters;
}

// `fileName` with "." + `extension` added when its last component has no extension (an
// empty extension adds nothing).
inline std::string WithDefaultExtension(const std::string& fileName, std::string_view extension) {
  if (extension.empty() || fileName.empty()) return fileName;
  const size_t slash = fileName.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = fileName.find_last_of('.');
  if (dot != std::string::npos && dot > nameStart) return fileName;
  if (nameStart == fileName.size()) return fileName;  // a folder, not a file name
  return fileName + "." + std::string(extension);
}

enum class FileDialogMode { kOpenFile, kOpenFiles, kSaveFile, kSelectFolder };

struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::kOpenFile;
  std::string title;
  std::string filter;            // the text form above; empty: no filters
  int filterIndex = 1;           // 1-based, as the form library counts
  std::string defaultExtension;  // without the dot; save dialogs add it to a bare name
  std::string initialFolder;
  std::string fileName;  // proposed name (save) or initial selection
  // The window the dialog belongs to: it is modal for it, and that window's end cancels the
  // dialog. Null: the active window, if there is one.
  GtkWindow* parent = nullptr;
  // What asked inside that window (a page's document): its end cancels the dialog too. Null:
  // only the window counts.
  GCancellable* ending = nullptr;
};

// The answer of a file dialog: the chosen paths (one for every mode but kOpenFiles), or none
// when it was cancelled.
using FileDialogAnswer = std::optional<std::vector<std::string>>;
using FileDialogDone = std::function<void(FileDialogAnswer answer)>;

class FileDialogPresenter {
 public:
  virtual ~FileDialogPresenter() = default;
  // Shows the dialog and returns; `done` gets the answer once the user has given it, later or
  // (a presenter of tests) at once. The request's parent is never null when a window exists.
  virtual void Show(const FileDialogRequest& request, FileDialogDone done) = 0;
};

// A new (floating) GTK filter for the chooser: the description as its name, and the patterns
// as Windows matches them.
GtkFileFilter* NewChooserFilter(const FileFilter& filter);

// GTK's native file chooser (GtkFileChooserNative), modal for the request's parent and closed
// when that window goes.
FileDialogPresenter& GtkFileDialogPresenter();

// Puts a presenter in place for its lifetime (nested ones restore the previous one).
using ScopedFileDialogPresenter = PresenterScope<FileDialogPresenter>;

// Shows the dialog through the current presenter and returns; `done` runs once with the
// answer. For kSaveFile the chosen name gets the default extension when it has none. Empty
// paths are dropped; none when cancelled or when nothing is left. When the dialog's window
// is destroyed or its ending cancelled before the answer, `done` gets none right then and
// the answer is ignored; an ending already cancelled shows no dialog.
void RunFileDialog(const FileDialogRequest& request, FileDialogDone done);

}  // namespace wd::ui
