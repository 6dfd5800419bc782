/*
 * Opens or creates POSIX shared-memory objects and maps their first bytes. Every failure goes
 * through Fail, which throws a SharedMemoryError that carries its Step. Open checks the block's
 * owner, type and size before mapping it. Create sizes a new block and unlinks it again if any
 * later step throws. Read and Write first re-check the block's size through IsWhole, then copy
 * through the descriptor, so a shrunk block gives false rather than a signal.
 */
#include "shared_memory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace wd::os {

namespace {

using Step = SharedMemoryError::Step;

// Turns an errno value into its system message. Callers pass errno before building further text.
std::string ErrnoText(int err) { return std::strerror(err); }

// Gives every message the same prefix: Fail(kMap, "blk", "cannot be mapped: x") throws the text
// `Shared memory "blk": cannot be mapped: x`.
[[noreturn]] void Fail(Step step, std::string_view name, const std::string& what) {
  throw SharedMemoryError(step, "Shared memory \"" + std::string(name) + "\": " + what);
}

void* MapBlock(int fd, std::string_view name, size_t size) {
  // A zero length cannot be mapped, and a length above off_t's maximum cannot be a file size, so
  // both are refused with a clear message before mmap.
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<off_t>::max())) {
    Fail(Step::kMap, name, "cannot map " + std::to_string(size) + " bytes");
  }
  // MAP_SHARED makes writes through the view land in the object that other processes see. Offset 0
  // maps the block's first `size` bytes.
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) Fail(Step::kMap, name, "cannot be mapped: " + ErrnoText(errno));
  return view;
}

}  // namespace

bool SharedMemory::IsValidName(std::string_view name) {
  return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, size_t size) {
  // The name is checked before "/" is put in front, so the path is always exactly "/name".
  if (!IsValidName(name)) Fail(Step::kOpen, name, "not a valid block name");
  const std::string path = "/" + std::string(name);
  // The mode is ignored without O_CREAT. O_NOFOLLOW refuses a symbolic link at the name.
  base::UniqueFd fd(::shm_open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd.valid()) Fail(Step::kOpen, name, "cannot be opened: " + ErrnoText(errno));

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    Fail(Step::kOpen, name, "cannot be examined: " + ErrnoText(errno));
  // Compares the owner with the effective uid, not the real one.
  if (st.st_uid != ::geteuid()) Fail(Step::kOpen, name, "belongs to another user");
  if (!S_ISREG(st.st_mode)) Fail(Step::kOpen, name, "is not a shared-memory block");
  // The size is checked before mapping, so the view never reaches past the block's end. st_size is
  // tested for < 0 before the unsigned cast.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size) {
    Fail(Step::kMap, name,
         "holds " + std::to_string(st.st_size) + " bytes, fewer than " + std::to_string(size));
  }
  void* view = MapBlock(fd.get(), name, size);
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(std::string(name), std::move(fd), view, size, false));
}

std::unique_ptr<SharedMemory> SharedMemory::Create(std::string_view name, size_t size) {
  if (!IsValidName(name)) Fail(Step::kOpen, name, "not a valid block name");
  const std::string path = "/" + std::string(name);
  base::UniqueFd fd(
      ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) Fail(Step::kOpen, name, "cannot be made: " + ErrnoText(errno));
  void* view = nullptr;
  // Once the name exists, anything that throws unlinks it again, so a failed Create leaves no
  // block behind; the descriptor is closed as fd unwinds.
  try {
    if (size > static_cast<size_t>(std::numeric_limits<off_t>::max()))
      Fail(Step::kOpen, name, "is too large");
    // ftruncate grows the new, empty object to `size` zero bytes.
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
      Fail(Step::kOpen, name, "cannot be sized: " + ErrnoText(errno));
    }
    view = MapBlock(fd.get(), name, size);
  } catch (...) {
    ::shm_unlink(path.c_str());  // made here: remove it again
    throw;
  }
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(std::string(name), std::move(fd), view, size, true));
}

SharedMemory::SharedMemory(std::string name, base::UniqueFd fd, void* view, size_t size, bool owner)
    : name_(std::move(name)), fd_(std::move(fd)), view_(view), size_(size), owner_(owner) {}

// The mapping is always undone. Only a block made by Create loses its name.
SharedMemory::~SharedMemory() {
  ::munmap(view_, size_);
  if (owner_) ::shm_unlink(("/" + name_).c_str());
}

// Calls fstat on every check, because a peer may shrink the block at any time.
bool SharedMemory::IsWhole() const {
  struct stat st {};
  return ::fstat(fd_.get(), &st) == 0 && st.st_size >= 0 &&
         static_cast<uint64_t>(st.st_size) >= size_;
}

bool SharedMemory::Read(size_t offset, std::span<uint8_t> out) const {
  // `offset > size_` is tested first, so `size_ - offset` cannot wrap. With size_ 100, offset 90
  // and out.size() 20, 20 > 10 gives false.
  if (offset > size_ || out.size() > size_ - offset || !IsWhole()) return false;
  size_t done = 0;
  // pread may copy fewer bytes than asked, so the loop goes on from `done`; EINTR retries the same
  // step.
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the block shrank while we copied
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SharedMemory::Write(size_t offset, std::span<const uint8_t> data) {
  // Uses the same bounds and size rule as Read.
  if (offset > size_ || data.size() > size_ - offset || !IsWhole()) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd_.get(), data.data() + done, data.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write ends the copy as a failure rather than looping forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace wd::os
