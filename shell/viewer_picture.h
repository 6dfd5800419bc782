// The pictures of the viewer: the cache file of an address, and fetching a picture into it.
// No GTK, so the headless tests cover it.
//
// Threads: FetchPicture blocks its thread (a download, a file read and the decoding) and runs
// no main loop: call it on a worker thread. The other routines may run on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/common.h"
#include "shell/picture_fetch.h"

namespace wd::shell {

struct PictureFetchLimits {
  std::chrono::milliseconds connectTimeout{15000};
  // The whole transfer, from the request to the last byte.
  std::chrono::milliseconds transferTime{120000};
  int64_t maxBytes = int64_t{64} << 20;
};

// exeDir + "res/local/images/" + Md5HexText(url).
std::string PictureCacheFile(const std::string& exeDir, std::string_view url);

// The picture of `url`: read from its cache file when that exists (no request), else
// downloaded (http and https only) into the cache file, which is written only when the body
// is a picture. Throws wd::base::Error with a text for the user: an empty address, a status
// outside 2xx, a body over the limit, a transfer that took too long, a body that is no
// picture. `cancelled` (when given) stops the transfer once it is set; the cache is then left
// as it was.
LoadedPicture FetchPicture(const std::string& url, const std::string& exeDir,
                           const PictureFetchLimits& limits = {},
                           const std::atomic<bool>* cancelled = nullptr);

}  // namespace wd::shell
