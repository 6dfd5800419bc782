// Writes a stream into an open file front to back and keeps the disk close behind it, so the
// flush that makes the whole file durable (PendingFile::Commit) finds little left to do. Every
// `step` bytes the kernel is asked to start writing the new pages back, and a flusher thread
// of the writer's own waits for what was written so far to reach the disk (fdatasync), also
// through a disk cache that only a flush empties. The flusher starts with the first step, so
// a small file costs no thread.
//
// A failed flush fails the writer: the kernel reports a write-back error to one flush of the
// open file only, so the final flush of the same file would not see it again.
//
// Threads: one thread calls Write, Written and Finish; the flusher thread only flushes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace wd::base {

class FileWriter {
 public:
  static constexpr int64_t kDefaultStep = int64_t{8} << 20;

  // `fd` stays the caller's and must stay open until Finish or the destructor.
  explicit FileWriter(int fd, int64_t step = kDefaultStep);
  // Finish, its answer dropped.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Writes all `size` bytes at the file's position. Answers 0, else the errno of the first
  // failed write or flush so far (ENOSPC for a write that wrote nothing); after a failure
  // nothing more is written. Never throws.
  int Write(const void* data, size_t size) noexcept;
  int64_t Written() const noexcept { return written_; }
  // Waits for the flusher to stop (a flush under way ends first) and answers the first
  // failure of the writes and flushes, 0 when there was none. Later writes fail with EBADF.
  int Finish() noexcept;

 private:
  void Flusher() noexcept;
  void Fail(int error) noexcept;

  const int fd_;
  const int64_t step_;
  int64_t written_ = 0;
  int64_t started_ = 0;  // write-back asked for up to here
  std::atomic<int> failure_{0};
  bool finished_ = false;
  // Shared with the flusher, under the mutex.
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t toFlush_ = 0;
  bool stop_ = false;
  std::thread flusher_;
};

}  // namespace wd::base
