#include "shell/avatar_download.h"

#include <glib.h>

#include <memory>
#include <thread>

#include "platform/base/debug.h"
#include "platform/base/file.h"
#include "platform/base/guarded.h"
#include "shell/picture_fetch.h"

namespace wd::shell {

namespace {

struct Completion {
  AvatarDone done;
  std::string cacheFile;
};

}  // namespace

bool FetchAvatar(const std::string& url, const std::string& cacheFile, const AvatarLimits& limits) {
  if (url.rfind("http://", 0) != 0 || base::IsRegularFile(cacheFile)) return false;
  try {
    base::EnsureDirectory(base::ParentDirectory(cacheFile));
    DownloadPicture(url, cacheFile,
                    {limits.http, limits.total, static_cast<int64_t>(kMaxAvatarBytes)});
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
