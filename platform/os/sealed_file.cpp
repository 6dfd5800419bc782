/*
 * Puts text into memfd files sealed against writing, growing and shrinking, so a holder of the
 * descriptor sees fixed content of a known size. TextOrFileWriter buffers appended text and moves
 * it into a memfd in pieces of at least kPiece bytes. Take then returns either the plain string or
 * a sealed file with its size. TextOf and ReadSealedFile turn either form back into a string.
 */
#include "platform/os/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/errors.h"

namespace wd::os {

namespace {

// The buffer goes to the file from this size on: small enough to stay in the cache.
constexpr size_t kPiece = 64 * 1024;

base::Error SystemError(const char* what) {
  return base::Error(std::string(what) + ": " + std::strerror(errno));
}

base::UniqueFd NewMemoryFile() {
  // MFD_ALLOW_SEALING is needed for the later F_ADD_SEALS to succeed.
  return base::UniqueFd(::memfd_create("wendrel-text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
}

// Writes the whole of `text` at `offset`; false (errno set) when the system refuses.
bool WriteAllAt(int fd, std::string_view text, size_t offset) {
  while (!text.empty()) {
    const ssize_t done = ::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    // A zero-byte write also ends the loop, because it would otherwise repeat forever.
    if (done <= 0) return false;
    text.remove_prefix(static_cast<size_t>(done));
    offset += static_cast<size_t>(done);
  }
  return true;
}

// F_SEAL_SEAL stops anyone from changing the seals afterwards.
bool Seal(int fd) { return ::fcntl(fd, F_ADD_SEALS, SealedFileSeals() | F_SEAL_SEAL) == 0; }

}  // namespace

int SealedFileSeals() { return F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK; }

base::UniqueFd SealedTextFile(std::string_view text) {
  base::UniqueFd fd = NewMemoryFile();
  // Any failure yields an invalid descriptor instead of an exception.
  if (!fd.valid() || !WriteAllAt(fd.get(), text, 0) || !Seal(fd.get())) return base::UniqueFd();
  return fd;
}

std::string ReadSealedFile(const SealedFile& file) {
  std::string read(file.size, '\0');
  size_t done = 0;
  while (done < read.size()) {
    const ssize_t got =
        ::pread(file.fd.get(), read.data() + done, read.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // A result of zero means the file held fewer than file.size bytes.
    if (got <= 0) throw base::Error("cannot read a sealed file");
    done += static_cast<size_t>(got);
  }
  return read;
}

std::string TextOf(const TextOrFile& text) {
  if (const auto* file = std::get_if<SealedFile>(&text)) return ReadSealedFile(*file);
  return std::get<std::string>(text);
}

void TextOrFileWriter::Append(std::string_view text) {
  buffer_ += text;
  // With kPiece at 65536, appending 70000 bytes to an empty buffer flushes all 70000 at once.
  if (buffer_.size() >= kPiece) Flush();
}

void TextOrFileWriter::Flush() {
  if (!file_.valid()) {
    file_ = NewMemoryFile();
    if (!file_.valid()) throw SystemError("memfd_create");
  }
  if (!WriteAllAt(file_.get(), buffer_, written_)) throw SystemError("write");
  written_ += buffer_.size();
  buffer_.clear();
}

void TextOrFileWriter::Truncate(size_t size) {
  // If 65536 bytes are written and 100 are buffered, Truncate(65600) keeps the first 64 buffered
  // bytes and leaves the file alone.
  if (size >= written_) {
    buffer_.resize(std::min(buffer_.size(), size - written_));
    return;
  }
  buffer_.clear();
  if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0) throw SystemError("ftruncate");
  written_ = size;
}

TextOrFile TextOrFileWriter::Take() {
  if (!file_.valid() && buffer_.size() < fileFrom_) return std::exchange(buffer_, std::string());
  Flush();
  // A file cut shorter is already its text's size.
  if (!Seal(file_.get())) throw SystemError("F_ADD_SEALS");
  // written_ returns to 0 together with the moved descriptor, so the writer starts empty again.
  return SealedFile{std::move(file_), std::exchange(written_, 0)};
}

}  // namespace wd::os
