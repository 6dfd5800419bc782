// Texts in sealed memory files: files no one can write, grow or shrink any more, which another
// process maps and reads as they are.
//
// Threads: any; each object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/fd.h"

namespace wd::os {

// The seals of a sealed file (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK).
int SealedFileSeals();

// A sealed memory file holding a text of `size` bytes.
struct SealedFile {
  base::UniqueFd fd;
  size_t size = 0;
};

// Texts travel to another process in a sealed file from this size up; a smaller one costs less
// copied than a file costs to make and map.
inline constexpr size_t kSealedFileMinBytes = 16 * 1024;

// A new memory file holding `text`, sealed: no one can write, grow or shrink it any more.
// Invalid when the system refuses one.
base::UniqueFd SealedTextFile(std::string_view text);

// A whole text: in memory, or in a sealed file.
using TextOrFile = std::variant<std::string, SealedFile>;

// The text of `file`, read whole. Throws base::Error when it cannot be.
std::string ReadSealedFile(const SealedFile& file);
// The text itself, read from its file when it is in one. Throws as ReadSealedFile.
std::string TextOf(const TextOrFile& text);

// A text written at its end: in memory while it is shorter than `fileFrom` bytes, else in a
// sealed file, written in pieces of a small buffer as it grows (never as one growing copy).
class TextOrFileWriter {
 public:
  explicit TextOrFileWriter(size_t fileFrom) : fileFrom_(fileFrom) {}

  // Throws base::Error when the system makes or writes no memory file.
  void Append(std::string_view text);
  size_t Size() const { return written_ + buffer_.size(); }
  // Drops what was written from `size` on. Throws as Append.
  void Truncate(size_t size);
  // The whole text; the writer is left empty. Throws as Append, or when the file cannot be
  // sealed.
  TextOrFile Take();

 private:
  void Flush();

  const size_t fileFrom_;
  std::string buffer_;  // the text after the file's part
  base::UniqueFd file_;
  size_t written_ = 0;  // the bytes of the text in the file
};

}  // namespace wd::os
