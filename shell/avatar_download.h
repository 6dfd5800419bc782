// The notification popup's avatar cache: a row's "http://" picture fetched once into
// res/local/locimg/cache/ under the MD5 of its address.
//
// Fetches run on a small pool of threads (AvatarFetcher), so a flood of notices with distinct
// addresses waits in a bounded queue instead of starting a thread each. The file is written to a
// temporary file and renamed into place only when the reply was a 2xx status, at most
// kMaxAvatarBytes long, within the time limits, and a picture gdk-pixbuf can load; otherwise
// nothing is cached.
//
// Threads: an AvatarFetcher lives on a thread that runs its thread-default main context (the
// GTK main thread); `done` runs there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/transfer/http_client.h"
#include "platform/base/work_pool.h"

namespace wd::shell {

inline constexpr size_t kMaxAvatarBytes = 8u << 20;
// Fetches that run at once, and that may wait for them; past that a notice's picture is not
// fetched (its row shows the default picture until a later notice brings the address again).
inline constexpr unsigned kAvatarFetchThreads = 4;
inline constexpr size_t kMaxWaitingAvatars = 2048;

struct AvatarLimits {
  core::HttpLimits http{std::chrono::milliseconds(10000), 1024, std::chrono::seconds(15)};
  // The whole transfer.
  std::chrono::milliseconds total{60000};
};

// Called with the cache file once it holds the picture; not called when the fetch failed or
// the file was cached already.
using AvatarDone = std::function<void(const std::string& cacheFile)>;

class AvatarFetcher {
 public:
  explicit AvatarFetcher(const AvatarLimits& limits = {});
  // Drops the waiting fetches and stops the running ones; no `done` runs afterwards.
  ~AvatarFetcher() = default;

  // Queues the fetch of `url` into `cacheFile` unless that file exists by then. Only "http://"
  // addresses are fetched; any other is ignored (done is not called). False when nothing was
  // queued (another scheme, or kMaxWaitingAvatars fetches wait already).
  bool downloadAndCacheAvartar(const std::string& url, const std::string& cacheFile,
                               AvatarDone done);

 private:
  AvatarLimits limits_;
  base::WorkPool pool_;
};

// The fetch itself, on the calling thread: true when `cacheFile` now holds the picture it
// fetched. Failures are written to the debug output. `cancelled`, when given and set, stops
// the transfer.
bool FetchAvatar(const std::string& url, const std::string& cacheFile, const AvatarLimits& limits,
                 const std::atomic<bool>* cancelled = nullptr);

}  // namespace wd::shell
