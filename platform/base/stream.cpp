#include "stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors.h"

namespace wd::base {

void TStream::ReadBuffer(void* buffer, size_t count) {
  if (count > Remaining()) throw ReadError();
  if (Read(buffer, count) != count) throw ReadError();
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= data_.size()) return 0;
  const size_t n = std::min<uint64_t>(count, data_.size() - position_);
  if (n != 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  const size_t end = position_ + count;
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = end;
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
