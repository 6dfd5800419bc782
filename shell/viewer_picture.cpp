/*
 * Maps a picture address to its cache file, named by the MD5 hex text of the address under the
 * program folder's res/local/images, and fetches a picture by decoding that file when it exists or
 * by passing the limits to DownloadPicture to fetch it there. Download errors reach the caller
 * with the address prepended.
 */
#include "shell/viewer_picture.h"

#include "core/transfer/http_client.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"

namespace wd::shell {

namespace {

constexpr std::string_view kImagesFolder = "res/local/images/";

}  // namespace

std::string PictureCacheFile(const std::string& exeDir, std::string_view url) {
  return exeDir + std::string(kImagesFolder) + core::Md5HexText(url);
}

LoadedPicture FetchPicture(const std::string& url, const std::string& exeDir,
                           const PictureFetchLimits& limits, const std::atomic<bool>* cancelled) {
  if (url.empty()) throw base::Error("The picture has no address");
  // The cache folder is created before the cache check so that DownloadPicture has a folder to
  // write the file into.
  base::EnsureDirectory(exeDir + std::string(kImagesFolder));
  const std::string file = PictureCacheFile(exeDir, url);
  // A cached file is read up to maxBytes and decoded with no request; its read and decode errors
  // are outside the try, so they reach the caller without the address prefix.
  if (base::IsRegularFile(file))
    return DecodePicture(base::ReadFileBytes(file, limits.maxBytes), cancelled);
  try {
    // Only the connect timeout comes from the limits; every other HttpLimits field keeps its
    // default.
    core::HttpLimits http;
    http.connectTimeout = limits.connectTimeout;
    return DownloadPicture(url, file, {http, limits.transferTime, limits.maxBytes}, cancelled);
  } catch (const base::Error& e) {
    // Prefixes the address so the user's message names the picture that failed.
    throw base::Error("Cannot show the picture " + url + ": " + e.what());
  }
}

}  // namespace wd::shell
