// A picture fetched over HTTP into a cache file: the body is held in memory until it has
// proved to be a picture gdk-pixbuf reads, then written to the file by temporary file and
// rename. Shared by the picture viewer and the notification popup's avatars. No GTK.
//
// Threads: DownloadPicture blocks its thread and runs no main loop: call it on a worker
// thread. DecodePicture may run on any thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "core/common/common.h"
#include "core/transfer/http_client.h"
#include "platform/base/picture.h"

namespace wd::shell {

using base::LoadedPicture;

struct PictureDownloadLimits {
  core::HttpLimits http;
  // The whole transfer, from the request to the last byte.
  std::chrono::milliseconds transferTime;
  int64_t maxBytes;
};

// Downloads `url` and, when the body is a picture, writes it to `cacheFile` (whose folder must
// exist) and answers it decoded. Throws wd::base::Error with a text for the user: a status
// outside 2xx, a body over the limit, a transfer that took too long or was cancelled
// (`cancelled`, when given, is set), a body that is no picture. Nothing is written then.
LoadedPicture DownloadPicture(const std::string& url, const std::string& cacheFile,
                              const PictureDownloadLimits& limits,
                              const std::atomic<bool>* cancelled = nullptr);

// Decodes picture bytes within the pixel bound (base::DecodePicture). Throws wd::base::Error.
LoadedPicture DecodePicture(std::span<const uint8_t> bytes,
                            const std::atomic<bool>* cancelled = nullptr);

}  // namespace wd::shell
