#include "shell/avatar_download.h"

#include <glib.h>

#include <utility>

#include "platform/base/debug.h"
#include "platform/base/file.h"
#include "platform/base/thread_then.h"
#include "shell/picture_fetch.h"

namespace wd::shell {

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
  base::RunThenComplete(
      "avatar cached", [url, cacheFile, limits] { return FetchAvatar(url, cacheFile, limits); },
      [done = std::move(done), cacheFile] { done(cacheFile); });
}

}  // namespace wd::shell
