/*
 * Implements reading and writing for the byte-backed streams. TBytesStream and TMemoryStream read
 * through the same two helpers over a byte span and a position: one returns as many bytes as are
 * there, and the other returns all of them or throws.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors.h"

namespace wd::base {

void TStream::ReadBuffer(void* buffer, size_t count) {
  // Checking Remaining first means a short stream throws before Read consumes anything.
  if (count > Remaining()) throw ReadError();
  if (Read(buffer, count) != count) throw ReadError();
}

namespace {

// Reads from bytes at a position: what the two byte-backed streams share.
size_t ReadSome(std::span<const uint8_t> data, uint64_t& position, void* buffer, size_t count) {
  if (position >= data.size()) return 0;
  const size_t n = std::min<uint64_t>(count, data.size() - position);
  if (n != 0) std::memcpy(buffer, data.data() + position, n);
  position += n;
  return n;
}

void ReadExact(std::span<const uint8_t> data, uint64_t& position, void* buffer, size_t count) {
  // The position test comes first, so data.size() - position cannot wrap when the position lies
  // past the end.
  if (position > data.size() || count > data.size() - position) throw ReadError();
  if (count != 0) std::memcpy(buffer, data.data() + position, count);
  position += count;
}

}  // namespace

size_t TBytesStream::Read(void* buffer, size_t count) {
  return ReadSome(data_, position_, buffer, count);
}

void TBytesStream::ReadBuffer(void* buffer, size_t count) {
  ReadExact(data_, position_, buffer, count);
}

void TBytesStream::Write(const void*, size_t) { throw WriteError("The stream is read-only"); }

size_t TMemoryStream::Read(void* buffer, size_t count) {
  return ReadSome(data_, position_, buffer, count);
}

void TMemoryStream::ReadBuffer(void* buffer, size_t count) {
  ReadExact(data_, position_, buffer, count);
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (position_ == data_.size()) {
    data_.insert(data_.end(), bytes, bytes + count);  // appending: no zero fill first
  } else {
    const size_t end = position_ + count;
    // Writing past the end grows the vector and zero-fills any gap. Example: with size 4 and
    // position 6, writing two bytes gives size 8, with bytes 4 and 5 zero.
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + position_, bytes, count);
  }
  position_ += count;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  position_ = 0;
  return std::exchange(data_, {});
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

}  // namespace wd::base
