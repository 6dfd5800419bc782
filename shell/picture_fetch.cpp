/*
 * Downloads a picture over HTTP, decodes it, and only then writes it to its cache file. The body
 * goes into an anonymous memory file. FetchWatch, as the HTTP client's listener, stops the
 * transfer on cancellation, an overall deadline or a size over the limit, and keeps the first
 * reason. DownloadPicture turns the client's abort into an error carrying that reason, reads the
 * body back, decodes it, and writes the cache file only after decoding succeeds.
 */
#include "shell/picture_fetch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/fd.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"

namespace wd::shell {

namespace {

std::string TooLarge(const PictureDownloadLimits& limits) {
  return "The picture is larger than " + std::to_string(limits.maxBytes) + " bytes";
}

// Stops a download that is cancelled, too slow in all or too large; remembers why.
class FetchWatch final : public core::HttpListener {
 public:
  FetchWatch(const PictureDownloadLimits& limits, const std::atomic<bool>* cancelled)
      : limits_(limits),
        cancelled_(cancelled),
        deadline_(std::chrono::steady_clock::now() + limits.transferTime) {}

  bool Continue() override {
    if (cancelled_ != nullptr && cancelled_->load()) return Stop("The download was cancelled");
    if (std::chrono::steady_clock::now() > deadline_)
      return Stop("The picture took too long to download");
    // Once any check has stopped the transfer, every later call keeps answering false.
    return reason_.empty();
  }
  // The announced size is checked before any body arrives, so an oversized body can be refused
  // early.
  void OnBegin(int64_t max) override { Check(max); }
  void OnProgress(int64_t count) override { Check(count); }

  const std::string& Reason() const { return reason_; }

 private:
  void Check(int64_t bytes) {
    if (bytes > limits_.maxBytes) Stop(TooLarge(limits_));
  }
  bool Stop(std::string reason) {
    // Only the first reason is kept, so a later timeout does not hide a size overrun.
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }

  const PictureDownloadLimits& limits_;
  const std::atomic<bool>* cancelled_;
  const std::chrono::steady_clock::time_point deadline_;
  std::string reason_;
};

// The first `size` bytes of the open file.
std::vector<uint8_t> ReadBack(int fd, int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    // pread reads at explicit offsets, so the file position left by the download does not matter.
    const ssize_t r =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    // An interrupted read is retried; a read of 0 before `size` bytes means the file ended early.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0)
      throw base::FileError(std::string("Cannot read the picture back: ") +
                            (r < 0 ? std::strerror(errno) : "it is shorter"));
    done += static_cast<size_t>(r);
  }
  return bytes;
}

}  // namespace

LoadedPicture DownloadPicture(const std::string& url, const std::string& cacheFile,
                              const PictureDownloadLimits& limits,
                              const std::atomic<bool>* cancelled) {
  // The body stays in memory until it has proved to be a picture.
  const base::UniqueFd body(::memfd_create("wendrel-picture", MFD_CLOEXEC));
  if (body.get() < 0)
    throw base::Error(std::string("Cannot hold the picture: ") + std::strerror(errno));
  core::HttpClient client(limits.http);
  FetchWatch watch(limits, cancelled);
  int64_t size = 0;
  try {
    // The client writes the body into the memory file and returns its length.
    size = client.Get(url, body.get(), watch);
  } catch (const base::AbortError&) {
    throw base::Error(watch.Reason().empty() ? "The download was stopped" : watch.Reason());
  }
  // Checked again after the transfer, since listener callbacks alone may not have caught every
  // overrun.
  if (size > limits.maxBytes) throw base::Error(TooLarge(limits));
  const std::vector<uint8_t> bytes = ReadBack(body.get(), size);
  // Only a picture goes into the cache: anything else would fail on every later show.
  LoadedPicture picture = DecodePicture(bytes, cancelled);
  // Written only after decoding succeeded, so a failed download or a body that is not a picture
  // leaves the cache file untouched.
  base::WriteFileAtomic(cacheFile, bytes);
  return picture;
}

LoadedPicture DecodePicture(std::span<const uint8_t> bytes, const std::atomic<bool>* cancelled) {
  return base::DecodePicture(bytes, base::kMaxPicturePixels, cancelled);
}

}  // namespace wd::shell
