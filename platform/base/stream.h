// Byte streams with a position, and the memory stream that entities also carry as references.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "byte_order.h"
#include "object.h"

namespace wd::base {

class TStream : public TObject {
 public:
  // Reads up to `count` bytes at the position; returns how many were read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes `count` bytes at the position, growing the stream as needed.
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual uint64_t Size() const = 0;
  virtual uint64_t Position() const = 0;
  // Positions beyond the end are allowed; reads there return nothing.
  virtual void SetPosition(uint64_t position) = 0;

  uint64_t Remaining() const { return Position() < Size() ? Size() - Position() : 0; }
  // Reads exactly `count` bytes or throws ReadError (nothing is consumed then).
  virtual void ReadBuffer(void* buffer, size_t count);
};

// Counts what is written to it and keeps nothing: measures a record before it is built.
class TCountingStream : public TStream {
 public:
  std::string ClassName() const override { return "TCountingStream"; }
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void*, size_t count) override {
    position_ += count;
    if (position_ > size_) size_ = position_;
  }
  uint64_t Size() const override { return size_; }
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override { position_ = position; }

 private:
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

// Reads bytes that someone else owns, without copying them; they must outlive the stream.
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(std::span<const uint8_t> bytes) : data_(bytes) {}
  std::string ClassName() const override { return "TBytesStream"; }

  size_t Read(void* buffer, size_t count) override;
  void ReadBuffer(void* buffer, size_t count) override;
  // Read-only: throws WriteError.
  void Write(const void* buffer, size_t count) override;
  uint64_t Size() const override { return data_.size(); }
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override { position_ = position; }

 private:
  std::span<const uint8_t> data_;
  uint64_t position_ = 0;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::span<const uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}

  std::string ClassName() const override { return "TMemoryStream"; }

  size_t Read(void* buffer, size_t count) override;
  void ReadBuffer(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t Size() const override { return data_.size(); }
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override { position_ = position; }

  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::vector<uint8_t> TakeBytes();
  void Reserve(size_t capacity) { data_.reserve(capacity); }
  void Clear();

 private:
  std::vector<uint8_t> data_;
  uint64_t position_ = 0;
};

// Little-endian integers and IEEE doubles on any stream. Reads throw ReadError when the
// stream ends first.
template <typename T>
void WriteLE(TStream& out, T value) {
  uint8_t bytes[sizeof(T)];
  StoreLE(bytes, value);
  out.Write(bytes, sizeof bytes);
}

template <typename T>
T ReadLE(TStream& in) {
  uint8_t bytes[sizeof(T)];
  in.ReadBuffer(bytes, sizeof bytes);
  return LoadLE<T>(bytes);
}

inline void WriteDoubleLE(TStream& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  WriteLE<uint64_t>(out, bits);
}

inline double ReadDoubleLE(TStream& in) {
  const auto bits = ReadLE<uint64_t>(in);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace wd::base
