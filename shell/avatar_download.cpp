/*
 * FetchAvatar does one download on the calling thread, and AvatarFetcher queues that call on its
 * WorkPool together with a second callable that hands the cache file to `done`. FetchAvatar skips
 * non-http addresses and files already present, creates the cache folder, and passes the limits
 * plus kMaxAvatarBytes to DownloadPicture. Any exception is logged and reported as false.
 */
#include "shell/avatar_download.h"

#include <utility>

#include "platform/base/debug.h"
#include "platform/base/file.h"
#include "shell/picture_fetch.h"

namespace wd::shell {

bool FetchAvatar(const std::string& url, const std::string& cacheFile, const AvatarLimits& limits,
                 const std::atomic<bool>* cancelled) {
  // The file check runs on the worker just before the transfer, so a queued duplicate finds the
  // file once an earlier fetch of it has finished.
  if (url.rfind("http://", 0) != 0 || base::IsRegularFile(cacheFile)) return false;
  try {
    base::EnsureDirectory(base::ParentDirectory(cacheFile));
    DownloadPicture(url, cacheFile,
                    {limits.http, limits.total, static_cast<int64_t>(kMaxAvatarBytes)}, cancelled);
    return true;
  } catch (const std::exception& e) {
    base::DebugOutput(std::string("avatar not cached: ") + e.what());
    return false;
  }
}

AvatarFetcher::AvatarFetcher(const AvatarLimits& limits)
    : limits_(limits), pool_("avatar cached", kAvatarFetchThreads, kMaxWaitingAvatars) {}

bool AvatarFetcher::downloadAndCacheAvartar(const std::string& url, const std::string& cacheFile,
                                            AvatarDone done) {
  // Checked before posting too, so another scheme takes no queue slot.
  if (url.rfind("http://", 0) != 0) return false;
  const bool queued = pool_.Post(
      [this, url, cacheFile] { return FetchAvatar(url, cacheFile, limits_, &pool_.Stopping()); },
      [done = std::move(done), cacheFile] { done(cacheFile); });
  if (!queued) base::DebugOutput("avatar not fetched: too many fetches wait");
  return queued;
}

}  // namespace wd::shell
