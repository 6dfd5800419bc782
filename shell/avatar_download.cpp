#include "shell/avatar_download.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/fd.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"

namespace wd::shell {

namespace {

// Stops a transfer that grows past the bound or outlasts its time.
class AvatarListener final : public core::HttpListener {
 public:
  explicit AvatarListener(std::chrono::milliseconds total)
      : deadline_(std::chrono::steady_clock::now() + total) {}
  bool Continue() override { return !tooLarge_ && std::chrono::steady_clock::now() < deadline_; }
  void OnBegin(int64_t max) override {
    if (max > static_cast<int64_t>(kMaxAvatarBytes)) tooLarge_ = true;
  }
  void OnProgress(int64_t count) override {
    if (count > static_cast<int64_t>(kMaxAvatarBytes)) tooLarge_ = true;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
  bool tooLarge_ = false;
};

std::vector<uint8_t> ReadBack(int fd, int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) throw base::FileError("cannot read the fetched picture back");
    done += static_cast<size_t>(n);
  }
  return bytes;
}

bool IsPicture(const std::vector<uint8_t>& bytes) {
  const base::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  if (!ok) {
    const base::GErrorPtr owned(error);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return false;
  }
  ok = gdk_pixbuf_loader_close(loader.get(), &error);
  const base::GErrorPtr owned(error);
  return ok && gdk_pixbuf_loader_get_pixbuf(loader.get()) != nullptr;
}

struct Completion {
  AvatarDone done;
  std::string cacheFile;
};

}  // namespace

bool FetchAvatar(const std::string& url, const std::string& cacheFile, const AvatarLimits& limits) {
  if (url.rfind("http://", 0) != 0 || base::IsRegularFile(cacheFile)) return false;
  try {
    // The reply goes to memory first: only a whole picture reaches the cache folder.
    const base::UniqueFd body(memfd_create("wd-avatar", MFD_CLOEXEC));
    if (!body.valid()) throw base::FileError("cannot hold the fetched picture");
    core::HttpClient client(limits.http);
    AvatarListener listener(limits.total);
    const int64_t size = client.Get(url, body.get(), listener);
    if (size <= 0 || size > static_cast<int64_t>(kMaxAvatarBytes))
      throw base::Error("the reply is empty or too large");
    const std::vector<uint8_t> bytes = ReadBack(body.get(), size);
    if (!IsPicture(bytes)) throw base::Error("the reply is no picture");
    base::EnsureDirectory(base::ParentDirectory(cacheFile));
    base::WriteFileAtomic(cacheFile, bytes);
    return true;
  } catch (const std::exception& e) {
    base::DebugOutput(std::string("avatar not cached: ") + e.what());
    return false;
  }
}

void downloadAndCacheAvartar(const std::string& url, const std::string& cacheFile, AvatarDone done,
                             const AvatarLimits& limits) {
  if (url.rfind("http://", 0) != 0) return;
  GMainContext* context = g_main_context_ref_thread_default();
  auto completion = std::make_unique<Completion>(Completion{std::move(done), cacheFile});
  std::thread([context, url, limits, completion = std::move(completion)]() mutable {
    if (FetchAvatar(url, completion->cacheFile, limits)) {
      GSource* source = g_idle_source_new();
      g_source_set_callback(
          source,
          [](gpointer data) -> gboolean {
            auto* step = static_cast<Completion*>(data);
            base::Guarded("avatar cached", [&] { step->done(step->cacheFile); });
            return G_SOURCE_REMOVE;
          },
          completion.release(), [](gpointer data) { delete static_cast<Completion*>(data); });
      g_source_attach(source, context);
      g_source_unref(source);
    }
    g_main_context_unref(context);
  }).detach();
}

}  // namespace wd::shell
