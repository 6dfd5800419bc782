#include "file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace wd::base {

FileWriter::FileWriter(int fd, int64_t step) : fd_(fd), step_(step > 0 ? step : kDefaultStep) {}

FileWriter::~FileWriter() { Finish(); }

void FileWriter::Fail(int error) noexcept {
  int none = 0;
  failure_.compare_exchange_strong(none, error);
}

int FileWriter::Write(const void* data, size_t size) noexcept {
  if (finished_) return EBADF;
  if (const int failed = failure_.load()) return failed;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      return failure_.load();
    }
    done += static_cast<size_t>(n);
  }
  written_ += static_cast<int64_t>(size);
  if (written_ - started_ < step_) return 0;
  // Only a hint: the new pages start going to the disk now rather than when the kernel
  // gets round to them. It reports no write-back error, which the flusher's flush gets.
  ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
  started_ = written_;
  {
    const std::lock_guard lock(mutex_);
    toFlush_ = written_;
    if (!flusher_.joinable()) {
      try {
        flusher_ = std::thread(&FileWriter::Flusher, this);
      } catch (const std::system_error&) {
        // Without a flusher the owner's final flush does all the waiting.
      }
    }
  }
  wake_.notify_one();
  return 0;
}

void FileWriter::Flusher() noexcept {
  int64_t flushed = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || toFlush_ > flushed; });
    if (stop_) return;
    const int64_t target = toFlush_;
    lock.unlock();
    const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    if (error == EINTR) continue;
    // A file that cannot be flushed (a pipe, a device) is written without it.
    if (error == EINVAL || error == EROFS) return;
    if (error != 0) {
      Fail(error);
      return;
    }
    flushed = target;
  }
}

int FileWriter::Finish() noexcept {
  if (!finished_) {
    finished_ = true;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (flusher_.joinable()) flusher_.join();
  }
  return failure_.load();
}

}  // namespace wd::base
