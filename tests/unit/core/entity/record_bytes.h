// Little-endian builder for hand-made entity records, shared by the entity stream tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace wd::test {

using Bytes = std::vector<uint8_t>;

// Appends fields to `bytes` and remembers in `counts` where each 32-bit count field starts.
class RecordBytes {
 public:
  RecordBytes& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
  // A 32-bit count field: its offset goes to `counts`.
  RecordBytes& count(int32_t v) {
    counts.push_back(bytes.size());
    return i32(v);
  }
  RecordBytes& u16(uint16_t v) { return le(v, 2); }
  RecordBytes& u8(uint8_t v) { return le(v, 1); }
  RecordBytes& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
  RecordBytes& f64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return le(bits, 8);
  }
  RecordBytes& raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  RecordBytes& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // Byte count, then the bytes.
  RecordBytes& name(std::string_view s) { return count(static_cast<int32_t>(s.size())).raw(s); }
  // Class name and property count.
  RecordBytes& head(int32_t props, std::string_view cls = "TEntClas") {
    return name(cls).count(props);
  }
  // A property's name and type code; its value follows.
  RecordBytes& prop(std::string_view n, uint16_t code) { return name(n).u16(code); }
  // The list count 1, the list ObjRef and its item count.
  RecordBytes& objRef(int32_t items) { return count(1).name("ObjRef").count(items); }

  Bytes bytes;
  std::vector<size_t> counts;  // offsets of the 32-bit count fields

 private:
  RecordBytes& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

}  // namespace wd::test
