// The file operations of the browser process that ask the user with a dialog. They answer
// once the dialog (and the transfer it starts) has ended.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/browser/file_dialogs.h"
#include "bridge/common/answer_text.h"
#include "bridge/common/reply.h"
#include "bridge/ops/transfer_common.h"
#include "bridge/ops/transfer_download.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/ui/file_dialog.h"

namespace wd::bridge {

namespace {

// Title of the folder dialogs: GetCustomerSelectDirectory uses it when the request's "title" is
// empty, and bulkDownLoad always uses it.
constexpr const char* kFolderCaption = "选择目录文件夹";

// Asks with the dialog, which belongs to the window and the document of the page that asked
// (closing that window or leaving that document cancels it), and hands `chosen` the first
// path, or none when cancelled.
void ChooseOne(ui::FileDialogRequest request, const Reply& reply,
               std::function<void(const std::optional<std::string>& path)> chosen) {
  // Whatever the caller put in parent and ending is replaced, so every dialog started here is tied
  // to the window and document of the page that asked.
  request.parent = reply.Window();
  request.ending = reply.DocumentEnd();
  // Only the first chosen path is handed on; the modes used in this file each choose a single file
  // or folder.
  ui::RunFileDialog(request, [chosen = std::move(chosen)](const ui::FileDialogAnswer& answer) {
    chosen(answer ? std::optional<std::string>(answer->front()) : std::nullopt);
  });
}

// The extension of a file name with its dot ("" when there is none).
std::string Extension(const std::string& name) {
  // Only a dot after the last slash or backslash counts: "report.pdf" gives ".pdf", "a.b/readme"
  // gives "" because the dot comes before the slash.
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// Only the bytes 'a' to 'z' change, so non-ASCII UTF-8 text passes through untouched: "pdf"
// becomes "PDF".
std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// An element of a request array as text: strings as they are, anything else as its JSON text.
std::string ElementText(const Json& element) {
  // A string such as "x" gives x without quotes, null gives "", and a number such as 5 gives "5".
  if (element.is_string()) return element.get<std::string>();
  if (element.is_null()) return {};
  return element.dump();
}

// The throw happens inside the caller's ResultObject, which turns it into the request's error
// answer.
const Json& RequireArray(const Json& request, const char* key) {
  const auto found = request.find(key);
  if (found == request.end() || !found->is_array())
    throw base::Error(std::string("\"") + key + "\" is not an array");
  return *found;
}

}  // namespace

// Answers only once the download has ended. The dialog's path goes to StartDownload, and the reply
// is sent from the download's completion.
void file_dialogs::fileSaveAs(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json& request) {
    ui::FileDialogRequest dialog;
    dialog.mode = ui::FileDialogMode::kSaveFile;
    dialog.fileName = MemberText(request, "filename");
    ChooseOne(dialog, reply, [data, reply](const std::optional<std::string>& chosen) {
      // The request is parsed again from the captured `data`, because the outer `request` is a
      // reference that no longer lives when the dialog answers.
      ResultStep(data, reply, [&](const Json& request) {
        // A cancelled dialog answers with an error before the executive function runs or any
        // download starts.
        if (!chosen) throw base::Error(kCancelled);
        const std::string executiveType = MemberText(request, "ExecutiveType");
        if (!IsBlank(executiveType)) callExecutiveFunction(executiveType);
        StartDownload(MemberText(request, "url"), *chosen, kTransferWaitLimit,
                      [data, reply, path = *chosen](std::exception_ptr error) {
                        reply.Send(ResultObject(data, [&](Json& result, const Json&) {
                          // A failed download becomes the error answer; on success the answer
                          // carries the chosen path.
                          if (error) std::rethrow_exception(error);
                          result["errcode"] = 0;
                          result["localfile"] = path;
                        }));
                      });
      });
    });
  });
}

// Unlike fileSaveAs, answers as soon as the copy is queued, not when it has finished.
void file_dialogs::fileSaveAsCopy(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json& request) {
    const std::string filename = MemberText(request, "filename");
    const std::string ext = Extension(filename);
    ui::FileDialogRequest dialog;
    dialog.mode = ui::FileDialogMode::kSaveFile;
    dialog.fileName = filename;
    // For "report.pdf" the filter becomes "PDF 文件 (*.pdf)|*.pdf|所有文件 (*.*)|*.*", the default
    // extension becomes "pdf", and the shown name becomes "report".
    if (!ext.empty()) {
      const std::string bare = ext.substr(1);
      dialog.defaultExtension = bare;
      dialog.filter = AsciiUpper(bare) + " 文件 (*" + ext + ")|*" + ext + "|所有文件 (*.*)|*.*";
      dialog.filterIndex = 1;
      dialog.fileName = filename.substr(0, filename.size() - ext.size());
    }
    ChooseOne(dialog, reply, [data, reply](const std::optional<std::string>& chosen) {
      reply.Send(ResultObject(data, [&](Json& result, const Json& request) {
        if (!chosen) throw base::Error(kCancelled);
        const std::string executiveType = MemberText(request, "ExecutiveType");
        if (!IsBlank(executiveType)) callExecutiveFunction(executiveType);
        // The save dialog asked before it let the user choose an existing file.
        QueueDownloadCopy(nullptr, MemberText(request, "url"), *chosen, 1, 0, executiveType,
                          std::filesystem::is_regular_file(*chosen));
        result["errcode"] = 0;
        result["localfile"] = *chosen;
      }));
    });
  });
}

void file_dialogs::GetCustomerSelectDirectory(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json& request) {
    const std::string title = MemberText(request, "title");
    ui::FileDialogRequest dialog;
    dialog.mode = ui::FileDialogMode::kSelectFolder;
    dialog.title = title.empty() ? kFolderCaption : title;
    ChooseOne(dialog, reply, [data, reply](const std::optional<std::string>& chosen) {
      reply.Send(ResultObject(data, [&](Json& result, const Json&) {
        // A cancelled dialog answers with this error text, not kCancelled.
        if (!chosen) throw base::Error("cencal");
        result["errcode"] = 0;
        result["directory_path"] = *chosen;
      }));
    });
  });
}

void file_dialogs::bulkDownLoad(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json&) {
    ui::FileDialogRequest dialog;
    dialog.mode = ui::FileDialogMode::kSelectFolder;
    dialog.title = kFolderCaption;
    ChooseOne(dialog, reply, [data, reply](const std::optional<std::string>& folder) {
      reply.Send(ResultObject(data, [&](Json& result, const Json& request) {
        if (!folder) throw base::Error(kCancelled);
        const Json& names = RequireArray(request, "filename");
        const Json& urls = RequireArray(request, "urlArray");
        // The URL array sets the count: names beyond it are ignored. With 3 URLs and 2 names, the
        // third target is "<folder>/".
        const size_t count = urls.size();
        // Every name is checked before anything is queued; a missing name stays empty.
        std::vector<std::string> targets;
        for (size_t i = 0; i < count; ++i) {
          const std::string name = i < names.size() ? ElementText(names[i]) : std::string();
          // A name that fails the check throws here, so the request answers with an error before
          // the executive function runs or anything is queued.
          if (!name.empty()) base::RequireOneComponent(name);
          targets.push_back(*folder + "/" + name);
        }
        const std::string executiveType = MemberText(request, "ExecutiveType");
        if (!IsBlank(executiveType)) callExecutiveFunction(executiveType);
        for (size_t i = 0; i < count; ++i)
          QueueDownloadCopy(nullptr, ElementText(urls[i]), targets[i], static_cast<int32_t>(count),
                            static_cast<int32_t>(i), executiveType);
        result["errcode"] = 0;
        // "num" is the number of copies queued; the answer does not wait for the downloads.
        result["num"] = count;
      }));
    });
  });
}

}  // namespace wd::bridge
