// The transfer and cache operations that need no window.
#include <gio/gio.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/common/reply.h"
#include "bridge/ops/transfer_common.h"
#include "bridge/ops/transfer_download.h"
#include "bridge/ops/transfers.h"
#include "core/common/common.h"
#include "core/entity/ent_clas.h"
#include "core/transfer/work_task.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"

namespace wd::bridge {

namespace {

// The upload jobs that still live, by the id the page got for each. An id enters before
// its job is handed to the pool and leaves on the transfer worker right before the pool frees
// the job, so a job found here under the lock is alive. Ids are never given twice in a run.
class LiveUploads {
 public:
  // The pre-increment makes ids start at 1, so 0 is never handed out.
  int64_t Enter(core::TEntClas* job) {
    const std::lock_guard lock(mutex_);
    const int64_t id = ++lastId_;
    jobs_[id] = job;
    return id;
  }
  void Leave(int64_t id) {
    const std::lock_guard lock(mutex_);
    // Erasing an id that is not in the table does nothing.
    jobs_.erase(id);
  }
  // Marks the live job `id` cancelled; nothing for any other id.
  void Cancel(int64_t id) {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    // The flag is set while the lock is held, so Leave cannot remove the job, and the pool cannot
    // free it, between the find and the write.
    if (found != jobs_.end()) found->second->iSetProp("cancel", 1);
  }

 private:
  std::mutex mutex_;
  int64_t lastId_ = 0;
  std::unordered_map<int64_t, core::TEntClas*> jobs_;
};

LiveUploads& Uploads() {
  // A function-local static, built on first use; C++ makes that first construction thread-safe.
  static LiveUploads uploads;
  return uploads;
}

std::string CacheRoot() { return core::ExeDir() + "res/local/files/"; }

// Whether the URL's cache folder holds a complete file. Downloads are written elsewhere and
// renamed in, so any regular file there is complete.
bool isUrlFileCached(const std::string& url) {
  // Each URL gets a folder of its own, named by the MD5 hex of the URL, so the same URL always
  // maps to the same folder.
  const std::string folder = CacheRoot() + core::Md5HexText(url);
  const base::GObjectPtr<GFile> dir(g_file_new_for_path(folder.c_str()));
  base::GObjectPtr<GFileEnumerator> entries(
      g_file_enumerate_children(dir.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
  // A missing or unreadable folder yields no enumerator, which counts as not cached.
  if (!entries) return false;
  for (;;) {
    GFileInfo* info = nullptr;
    // The call returns false on an error and leaves `info` null at the end of the listing; the
    // enumerator owns `info`, so it is not unreferenced here.
    if (!g_file_enumerator_iterate(entries.get(), &info, nullptr, nullptr, nullptr) ||
        info == nullptr)
      return false;
    // Links are not followed, so a symbolic link to a file does not count as a cached file.
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR) return true;
  }
}

// Hands the file to the file manager, which shows its folder with the file selected; when
// no file manager answers, the folder is opened with its default application.
class ShowItem {
 public:
  static void Start(const std::string& path) {
    // The object travels through the callback data, and each callback takes it back into a
    // unique_ptr, so it is freed on every path.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &OnBus, new ShowItem(path));
  }

 private:
  explicit ShowItem(std::string path) : path_(std::move(path)) {}

  static void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowItem> self(static_cast<ShowItem*>(data));
    // Guarded keeps exceptions from escaping into GLib's C callback.
    base::Guarded("openFolder", [&] { CallShowItems(std::move(self), result); });
  }

  static void CallShowItems(std::unique_ptr<ShowItem> self, GAsyncResult* result) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    // With no session bus, the folder is opened directly.
    if (bus == nullptr) {
      g_error_free(error);
      self->OpenFolder();
      return;
    }
    const base::GObjectPtr<GDBusConnection> owned(bus);
    const base::GObjectPtr<GFile> file(g_file_new_for_path(self->path_.c_str()));
    const base::GCharPtr uri(g_file_get_uri(file.get()));
    // The string array variant type (^as) needs a null-terminated array.
    const char* uris[] = {uri.get(), nullptr};
    // The call times out after 10000 ms, and ownership of `self` passes to OnShown through the
    // user data.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           10000, nullptr, &OnShown, self.release());
  }

  static void OnShown(GObject* bus, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<ShowItem> self(static_cast<ShowItem*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return;
    }
    const base::GErrorPtr failure(error);
    base::Guarded("openFolder", [&] {
      base::DebugOutput(std::string("ShowItems: ") + failure->message);
      self->OpenFolder();
    });
  }

  void OpenFolder() const {
    const base::GObjectPtr<GFile> file(g_file_new_for_path(path_.c_str()));
    const base::GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
    // A path with no parent, such as "/", opens nothing.
    if (!parent) return;
    const base::GCharPtr uri(g_file_get_uri(parent.get()));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
      base::DebugOutput(std::string("open folder: ") + error->message);
      g_error_free(error);
    }
  }

  std::string path_;
};

}  // namespace

// The job's "data" is the whole request text. "cancel" starts at 0 so that Cancel can later set it
// to 1.
std::string transfers::uploadFile(const std::string& data) {
  return ResultObject(data, [&data](Json& result, const Json&) {
    result["errcode"] = 0;
    auto job = std::make_unique<core::TEntClas>();
    job->sSetProp("data", data);
    job->iSetProp("handle", MainWindowHandle());
    job->iSetProp("cancel", 0);
    // In the table before the add: the job may end inside it.
    const int64_t id = Uploads().Enter(job.get());
    core::WorkTask().AddUploadFileWork(std::move(job),
                                       [id](base::TObject*) { Uploads().Leave(id); });
    // The page passes this id back as "threadhandle" to cancelUploadFile.
    result["threadhandle"] = id;
  });
}

std::string transfers::cancelUploadFile(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    result["errcode"] = 0;
    // An id that is unknown or already finished is ignored, and the answer is still errcode 0.
    Uploads().Cancel(MemberInt(request, "threadhandle"));
  });
}

std::string transfers::downloadFile(const std::string& data) {
  return ResultObject(data, [&data](Json& result, const Json&) {
    result["errcode"] = 0;
    auto job = std::make_unique<core::TEntClas>();
    job->sSetProp("data", data);
    job->iSetProp("handle", MainWindowHandle());
    // No id is kept for this job, so cancelUploadFile cannot reach it.
    core::WorkTask().AddDownloadFileWork(std::move(job));
  });
}

std::string transfers::killAllTask(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json&) {
    result["errcode"] = 0;
    core::WorkTask().KillAllTask();
  });
}

void transfers::fileCache(const std::string& data, const Reply& reply) {
  // The answer is sent later through `reply`, once the download ends, or at once when the file is
  // already there.
  ResultStep(data, reply, [&](const Json& request) {
    const std::string url = MemberText(request, "url");
    const std::string filename = MemberText(request, "filename");
    if (url.empty()) throw base::Error("需要缓存的url未设置！");
    // The file name is checked with base::RequireOneComponent before it is joined to the folder.
    base::RequireOneComponent(filename);
    const std::string folder = CacheRoot() + core::Md5HexText(url);
    const std::string path = folder + "/" + filename;
    // The callback captures the request, the reply and the path by value, because it may run after
    // this frame has returned.
    const DownloadDone answer = [data, reply, path](std::exception_ptr error) {
      reply.Send(ResultObject(data, [&](Json& result, const Json&) {
        if (error) std::rethrow_exception(error);
        // The file is checked again at completion, so a download that reported no error still
        // fails when no regular file ended up at `path`.
        if (!base::IsRegularFile(path)) throw base::Error("url缓存失败！");
        result["errcode"] = 0;
        result["errmsg"] = "url已缓存！";
        result["content"] = path;
      }));
    };
    // A file that is already cached is answered at once, with no download.
    if (base::IsRegularFile(path)) return answer(nullptr);
    base::EnsureDirectory(folder);
    // The body is written beside the URL folders, so a part never shows inside one.
    StartDownload(url, path, kTransferWaitLimit, answer, CacheRoot());
  });
}

std::string transfers::fileIsCached(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    result["errcode"] = 0;
    // "content" is a JSON boolean here, not a path.
    result["content"] = isUrlFileCached(MemberText(request, "url"));
  });
}

std::string transfers::fileDownloadDirectory(const std::string& data) {
  return ResultObject(data, [&data](Json& result, const Json& request) {
    const std::string target = base::SlashPath(MemberText(request, "down_path"));
    const std::string executiveType = MemberText(request, "ExecutiveType");
    // The page event runs before the path is checked, so it fires even when the request is then
    // refused.
    if (!IsBlank(executiveType)) callExecutiveFunction(executiveType);
    if (target.empty()) throw base::Error("请选择指定文件目录");
    // A relative path would lead into whatever folder the program runs in.
    if (target.front() != '/')
      throw base::Error("下载路径不是完整路径：" + MemberText(request, "down_path"));
    // The job uses number 1 and completeExecution 0, and carries the whole request text as "data".
    QueueDownloadCopy(&data, MemberText(request, "url"), target, 1, 0, executiveType);
    result["errcode"] = 0;
    result["localfile"] = target;
  });
}

std::string transfers::openFile(const std::string& data) {
  // On success no errcode is set by this function.
  return ResultObject(data, [](Json&, const Json& request) {
    const std::string given = MemberText(request, "localfile");
    const std::string path = base::SlashPath(given);
    if (!base::IsRegularFile(path)) throw base::Error("传入路径“" + given + "”不存在，无法打开！");
    const base::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    const base::GCharPtr uri(g_file_get_uri(file.get()));
    GError* error = nullptr;
    // A failed launch is only logged; the answer still reports success.
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
      base::DebugOutput(std::string("openFile: ") + error->message);
      g_error_free(error);
    }
  });
}

std::string transfers::openFolder(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string path = base::SlashPath(MemberText(request, "localfile"));
    if (!base::IsRegularFile(path)) throw base::Error("文件不存在，无法打开！");
    // The request returns before the file manager has answered, so what happens afterwards is
    // never reported to the page.
    ShowItem::Start(path);
    result["errcode"] = 0;
  });
}

std::string transfers::GetSpecialFileDirectory(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const int64_t kind = MemberInt(request, "filetype");
    // A "filetype" of 0 is refused.
    if (kind == 0) throw base::Error("键值未设置！");
    result["catalogue"] = core::ShellFolderPath(MainWindowHandle(), static_cast<int>(kind));
    result["errcode"] = 0;
  });
}

std::string transfers::GetCustomerSelectDiskFreeSpace(const std::string& data) {
  // These are declared outside the lambda so they can be logged after the answer is built; they
  // stay 0 when the request fails.
  int64_t total = 0;
  int64_t available = 0;
  const std::string answer = ResultObject(data, [&](Json& result, const Json& request) {
    const std::string path = base::SlashPath(MemberText(request, "driver_path"));
    if (path.empty()) throw base::Error("Set the disk path");
    struct statvfs disk {};
    if (::statvfs(path.c_str(), &disk) != 0)
      throw base::FileError("Cannot read the disk of \"" + path + "\". " + std::strerror(errno));
    // The statvfs counts are in units of f_frsize; for example, 1000 blocks of 4096 bytes give
    // 4096000. f_bavail counts the blocks available to unprivileged users.
    total = static_cast<int64_t>(disk.f_blocks) * static_cast<int64_t>(disk.f_frsize);
    available = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    result["total_disk_capacity"] = total;
    result["available_disk_capacity"] = available;
    result["errcode"] = 0;
  });
  base::DebugOutput("该驱动器总共容量-----" + std::to_string(total));
  base::DebugOutput("该驱动器可用容量-----" + std::to_string(available));
  return answer;
}

}  // namespace wd::bridge
