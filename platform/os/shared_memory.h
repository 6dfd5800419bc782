// Named shared memory: a POSIX shared-memory object ("/" + name) mapped into this process.
//
// The client opens blocks that a peer process made; only the peer (or a test standing in for
// it) creates them. A block is refused when its name is not one path component, when it
// belongs to another user, or when it is smaller than the size asked for, so mapping it can
// never reach past its end.
//
// A peer may still shrink the block after we mapped it; touching the mapping beyond the new
// end would raise SIGBUS. Read and Write therefore check the block's size before every copy
// and copy through the descriptor (pread/pwrite), which reads and writes the same pages as
// the mapping but reports a short block as a failure instead of a signal.
//
// Threads: one object is used by one thread at a time. Objects on the same block, in this
// process or another, share nothing but the block's bytes, which no lock guards: the callers
// take turns (a writer finishes before it tells the other side to read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/fd.h"

namespace wd::os {

// Open and Create throw this; Step says which stage failed.
class SharedMemoryError : public base::Error {
 public:
  enum class Step {
    kOpen,  // bad name, no such block, not ours, cannot be made
    kMap,   // the block is smaller than asked for, or the mapping failed
  };
  SharedMemoryError(Step step, const std::string& message) : Error(message), step_(step) {}
  Step step() const { return step_; }

 private:
  Step step_;
};

class SharedMemory {
 public:
  // True when `name` can name a block: one path component (not empty, no "/", no NUL,
  // not "." or "..", at most 255 bytes).
  static bool IsValidName(std::string_view name);

  // Opens the existing block `name` read-write and maps its first `size` bytes.
  // Throws SharedMemoryError: kOpen when the name is invalid, the block does not exist or
  // cannot be opened, or belongs to another user; kMap when it is smaller than `size` or
  // cannot be mapped. The block is never changed and never removed by this object.
  static std::unique_ptr<SharedMemory> Open(std::string_view name, size_t size);

  // Makes a new block `name` of `size` zero bytes (mode 0600; an existing block of that name
  // is an error) and maps it. The block is removed again when this object is destroyed.
  // Throws SharedMemoryError like Open.
  static std::unique_ptr<SharedMemory> Create(std::string_view name, size_t size);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  const std::string& Name() const { return name_; }
  // The mapped size.
  size_t Size() const { return size_; }
  // The open descriptor; valid while the object lives.
  int Fd() const { return fd_.get(); }
  // The mapping. Only for blocks nobody else can shrink: prefer Read and Write.
  std::span<uint8_t> View() const { return {static_cast<uint8_t*>(view_), size_}; }

  // True while the block still holds at least Size() bytes.
  bool IsWhole() const;
  // Copies bytes out of / into the mapped range. False, with nothing copied, when the range
  // leaves [0, Size()) or the block has shrunk below Size(). A block that shrinks during the
  // copy still raises no signal: a Read may then have filled part of `out`, a Write may have
  // grown the block again.
  bool Read(size_t offset, std::span<uint8_t> out) const;
  bool Write(size_t offset, std::span<const uint8_t> data);

 private:
  SharedMemory(std::string name, base::UniqueFd fd, void* view, size_t size, bool owner);

  std::string name_;
  base::UniqueFd fd_;
  void* view_;
  size_t size_;
  bool owner_;  // made by Create: removed on destruction
};

}  // namespace wd::os
