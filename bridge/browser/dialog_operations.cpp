// The operations with dialogs, the clipboard and the main window's drop list and screenshot.
// Those that wait (a dialog, the clipboard's owner, the screenshot tool) answer from their
// completion.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/browser/dialogs.h"
#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "bridge/ops/file_info.h"
#include "core/common/common.h"
#include "core/common/screenshot_tool.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/guarded.h"
#include "platform/base/thread_then.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialog_answer.h"
#include "platform/ui/file_dialog.h"

namespace wd::bridge {

namespace {

constexpr const char* kAllFilesFilter = "所有文件(*.*)|*.*";
constexpr const char* kImagesFilter =
    "图片文件(*.ico;*.bmp;*.jpg;*.jpeg;*.png;*.gif)|*.ico;*.bmp;*.jpg;*.jpeg;*.png;*.gif";
constexpr const char* kNoLocalFile = "本地文件不存在,请下载重试";
constexpr const char* kNoData = "没有数据";
constexpr const char* kNotAFile = "不支持文件夹";
constexpr const char* kNoCapture = "没有捕获图像";
constexpr int kJpegQuality = 90;
constexpr int kMissingFileCode = 3;
// The older capture tool, which is not shipped: starting it fails at once.
constexpr const char* kOlderCaptureTool = "plugins/sc/sc";

// The picture as a JPEG of quality 90.
std::string JpegBytes(GdkPixbuf* picture) {
  return core::PictureBytes(picture, "jpeg", kJpegQuality);
}

// Appends the file-information object of each chosen file that exists to "files", which is
// made with its first element.
void AddChosenFiles(Json& result, const std::vector<std::string>& chosen, bool withContent) {
  for (const std::string& path : chosen) {
    if (!base::IsRegularFile(path)) continue;
    Json file = Json::object();
    fillFileInfo(path, file, withContent);
    if (!result.contains("files")) result["files"] = Json::array();
    result["files"].push_back(std::move(file));
  }
}

ui::FileDialogRequest OpenDialog(const Json& request, const std::string& filter,
                                 const Reply& reply) {
  ui::FileDialogRequest dialog;
  dialog.mode = MemberInt(request, "ismulit") == 2 ? ui::FileDialogMode::kOpenFiles
                                                   : ui::FileDialogMode::kOpenFile;
  dialog.filter = filter;
  dialog.parent = reply.Window();
  dialog.ending = reply.DocumentEnd();
  return dialog;
}

// The main window hidden while a capture runs: it shows again once the capture has ended, or
// as soon as the document that asked for it goes, whichever comes first.
class HiddenMainWindow {
 public:
  explicit HiddenMainWindow(GCancellable* asker)
      : watch_(
            nullptr, [this] { Show(); }, asker) {
    if (CaptureWindow* window = LinkedRoles().capture) window->HideMainWindow();
  }
  HiddenMainWindow(const HiddenMainWindow&) = delete;
  HiddenMainWindow& operator=(const HiddenMainWindow&) = delete;

  void Show() {
    if (std::exchange(shown_, true)) return;
    if (CaptureWindow* window = LinkedRoles().capture) window->ShowMainWindow();
  }

 private:
  bool shown_ = false;
  ui::WindowWatch watch_;
};

// Runs the screenshot tool's capture on a thread of its own (it waits for the user) and calls
// `done` on this thread's main loop once it has ended.
void RunCapture(std::function<void()> done) {
  base::RunThenComplete(
      "capture",
      [] {
        // Whatever happens here, the completion runs: it shows the window again and answers.
        base::Guarded("capture", [] {
          if (base::IsRegularFile(core::ScreenshotToolPath())) {
            core::StartSnipaste(false);
          } else {
            std::string output;
            core::RunCommand(core::ExeDir() + kOlderCaptureTool, output, 0, true, false);
          }
        });
        return true;
      },
      std::move(done));
}

}  // namespace

std::string dialogs::CutOrCopyFiles(const std::string& FileList, bool bCopy) {
  ui::SetClipboardFiles({FileList}, bCopy);
  return "";
}

Json dialogs::clipboardFilesInfo(const std::vector<std::string>& files, bool withContent) {
  Json list = Json::array();
  for (const std::string& path : files) {
    // A folder in the list is no file to describe; the files beside it are.
    if (!base::IsRegularFile(path)) continue;
    Json file = Json::object();
    fillFileInfo(path, file, withContent);
    list.push_back(std::move(file));
  }
  return list;
}

Json dialogs::clipboardImageInfo(GdkPixbuf* picture) {
  const std::string jpeg = JpegBytes(picture);
  Json info = Json::object();
  info["mimetype"] = "image/jpg";
  info["base64"] = core::BytesBase64(jpeg);
  info["filename"] = "cache.jpg";
  info["filepath"] = "";
  info["filesize"] = jpeg.size();
  return info;
}

void dialogs::selectFiles(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json& request) {
    const std::string filter = MemberText(request, "filter");
    ui::FileDialogRequest dialog =
        OpenDialog(request, filter.empty() ? kAllFilesFilter : filter, reply);
    dialog.initialFolder = base::SlashPath(MemberText(request, "filePath"));
    ui::RunFileDialog(dialog, [data, reply](const ui::FileDialogAnswer& answer) {
      reply.Send(ResultObject(data, [&](Json& result, const Json&) {
        if (!answer) throw base::Error(kCancelled);
        AddChosenFiles(result, *answer, true);
        result["errcode"] = 0;
      }));
    });
  });
}

void dialogs::selectImages(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json& request) {
    ui::RunFileDialog(OpenDialog(request, kImagesFilter, reply),
                      [data, reply](const ui::FileDialogAnswer& answer) {
                        reply.Send(ResultObject(data, [&](Json& result, const Json&) {
                          result["errcode"] = 0;
                          if (answer) AddChosenFiles(result, *answer, false);
                        }));
                      });
  });
}

std::string dialogs::afterDropFiles(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json&) {
    result["files"] = Json::array();
    DropList* drops = LinkedRoles().drops;
    if (drops == nullptr) {
      result["errcode"] = 0;
      return;
    }
    std::vector<std::string>& dropped = drops->DropFileList();
    for (const std::string& path : dropped) {
      if (!base::IsRegularFile(path)) throw base::Error(kNotAFile);
      Json file = Json::object();
      fillFileInfo(path, file, false);
      result["files"].push_back(std::move(file));
    }
    dropped.clear();
    result["errcode"] = 0;
  });
}

std::string dialogs::setClipboardValue(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    if (MemberInt(request, "fileType") != 1) {
      ui::SetClipboardText(MemberText(request, "text"));
      result["errcode"] = 0;
      return;
    }
    const std::string path = base::SlashPath(MemberText(request, "filename"));
    if (!base::IsRegularFile(path)) {
      result["errcode"] = kMissingFileCode;
      result["errmsg"] = kNoLocalFile;
      return;
    }
    CutOrCopyFiles(path, true);
    result["errcode"] = 0;
  });
}

void dialogs::getClipboardValue(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json& request) {
    const bool withContent = MemberBool(request, "isReturnBase64");
    using Kind = ui::ClipboardKind;
    ui::ReadClipboard({Kind::kFiles, Kind::kPicture, Kind::kText}, [data, reply, withContent](
                                                                       ui::ClipboardContent read) {
      // The files' content, the picture's encoding and the answer's text grow with what
      // was read: they are made on a worker.
      auto content = std::make_shared<ui::ClipboardContent>(std::move(read));
      AnswerFromWorker("getClipboardValue", reply, [data, withContent, content] {
        return ResultObject(data, [&](Json& result, const Json&) {
          result["errcode"] = 0;
          switch (content->kind) {
            case Kind::kFiles:
              result["kind"] = 3;
              result["data"] = clipboardFilesInfo(content->files, withContent);
              break;
            case Kind::kPicture:
              result["kind"] = 2;
              result["data"] = clipboardImageInfo(content->picture.get());
              break;
            case Kind::kText:
              result["kind"] = 1;
              result["data"] = content->text;
              break;
            case Kind::kNone:
              throw base::Error(content->refusal.empty() ? kNoData : content->refusal);
          }
        });
      });
    });
  });
}

std::string dialogs::clearClipboardValue(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json&) {
    ui::ClearClipboard();
    result["errcode"] = 0;
  });
}

void dialogs::captureImage(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json& request) {
    const bool hide = MemberInt(request, "hidemainform") == 2;
    using Kind = ui::ClipboardKind;
    // A picture already on the clipboard must not pass for the capture.
    ui::ReadClipboard({Kind::kPicture}, [data, reply, hide](const ui::ClipboardContent& before) {
      if (before.kind == Kind::kPicture) ui::ClearClipboard();
      std::shared_ptr<HiddenMainWindow> hidden;
      if (hide && !ui::Ended(reply.DocumentEnd()))
        hidden = std::make_shared<HiddenMainWindow>(reply.DocumentEnd());
      RunCapture([data, reply, hidden] {
        if (hidden) hidden->Show();
        ui::ReadClipboard({Kind::kPicture}, [data, reply](const ui::ClipboardContent& after) {
          reply.Send(ResultObject(data, [&](Json& result, const Json&) {
            if (after.kind != Kind::kPicture) throw base::Error(kNoCapture);
            result["errcode"] = 0;
            const std::string jpeg = JpegBytes(after.picture.get());
            result["base64"] = core::BytesBase64(jpeg);
            result["mimetype"] = "image/jpeg";
            result["filesize"] = jpeg.size();
            result["filename"] =
                ui::Application::Instance().Title() + "截图" + core::TimeStampText() + ".jpg";
          }));
        });
      });
    });
  });
}

}  // namespace wd::bridge
