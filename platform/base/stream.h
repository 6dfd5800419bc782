// Byte streams with a position, and the memory stream that entities also carry as references.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  void ReadBuffer(void* buffer, size_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::span<const uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}

  std::string ClassName() const override { return "TMemoryStream"; }

  size_t Read(void* buffer, size_t count) override;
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

}  // namespace wd::base
