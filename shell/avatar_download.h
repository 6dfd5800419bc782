// The notification popup's avatar cache: a row's "http://" picture fetched once into
// res/local/locimg/cache/ under the MD5 of its address.
//
// The fetch runs on a thread of its own. The file is written to a temporary file and renamed
// into place only when the reply was a 2xx status, at most kMaxAvatarBytes long, within the
// time limits, and a picture gdk-pixbuf can load; otherwise nothing is cached.
//
// Threads: downloadAndCacheAvartar on a thread that runs its thread-default main context (the GTK
// main thread); `done` runs there.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/transfer/http_client.h"

namespace wd::shell {

inline constexpr size_t kMaxAvatarBytes = 8u << 20;

struct AvatarLimits {
  core::HttpLimits http{std::chrono::milliseconds(10000), 1024, std::chrono::seconds(15)};
  // The whole transfer.
  std::chrono::milliseconds total{60000};
};

// Called with the cache file once it holds the picture; not called when the fetch failed or
// the file was cached already.
using AvatarDone = std::function<void(const std::string& cacheFile)>;

// Fetches `url` into `cacheFile` unless that file exists. Only "http://" addresses are
// fetched; any other is ignored (done is not called).
void downloadAndCacheAvartar(const std::string& url, const std::string& cacheFile, AvatarDone done,
                             const AvatarLimits& limits = {});

// The fetch itself, on the calling thread: true when `cacheFile` now holds the picture it
// fetched. Failures are written to the debug output.
bool FetchAvatar(const std::string& url, const std::string& cacheFile, const AvatarLimits& limits);

}  // namespace wd::shell
