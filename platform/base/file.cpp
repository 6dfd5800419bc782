/*
 * Reads and writes whole files with POSIX calls. ReadFileBytes opens through OpenRegularFile and
 * bounds the bytes that arrive. PendingFile creates a temporary file with the shared prefix, may
 * record its path in a note, and on Commit flushes it and renames it over the target; its
 * destructor unlinks whatever was not committed. WriteFileAtomic writes through a PendingFile. The
 * two sweeps remove temporary files that a killed process left behind, one by name and one through
 * the notes.
 */
#include "file.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "errors.h"
#include "fd.h"

namespace wd::base {
namespace {

// Builds messages such as: Cannot open file "/a/b". followed by strerror's text for the error.
std::string ErrnoText(const std::string& what, const std::string& path, int err) {
  return what + " \"" + path + "\". " + std::strerror(err);
}

std::string SizeText(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  // Only whole mebibytes print as MiB: 268435456 gives "256 MiB", and 1000 gives "1000 bytes".
  return bytes >= kMiB && bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                                            : std::to_string(bytes) + " bytes";
}

}  // namespace

UniqueFd OpenRegularFile(const std::string& path, struct stat* info) {
  // O_NONBLOCK: opening a FIFO or a device must not wait; they are refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) throw FileError(ErrnoText("Cannot open file", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw FileError(ErrnoText("Cannot open file", path, errno));
  // fstat itself succeeded, so errno holds no reason; a folder reports EISDIR and any other kind
  // that is not a regular file reports EINVAL.
  if (!S_ISREG(st.st_mode))
    throw FileError(ErrnoText("Cannot open file", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  if (info != nullptr) *info = st;
  return fd;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, int64_t maxBytes) {
  struct stat st {};
  const UniqueFd fd = OpenRegularFile(path, &st);
  // A negative bound becomes 0, so an empty file still reads but any byte of content throws.
  const auto limit = static_cast<size_t>(std::max<int64_t>(maxBytes, 0));
  std::vector<uint8_t> data;
  // The declared size is only a first guess; the bound counts what arrives.
  data.reserve(std::min(static_cast<size_t>(std::max<off_t>(st.st_size, 0)), limit));
  // Whole blocks: some files under /proc read only in multiples of their record size.
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(ErrnoText("Cannot read file", path, errno));
    }
    if (n == 0) break;
    // The test is written as a subtraction so it cannot overflow, since data.size() never exceeds
    // limit. With limit 10 and 8 bytes held, a read of 3 throws.
    if (static_cast<size_t>(n) > limit - data.size())
      throw FileError("The file is larger than " + SizeText(limit) + ": " + path);
    data.insert(data.end(), buf, buf + n);
  }
  return data;
}

bool IsTempFileName(std::string_view name) { return name.starts_with(kTempFilePrefix); }

size_t SweepTempFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  size_t removed = 0;
  std::error_code ec;
  // An error opening the folder or advancing ends the walk quietly, and what was removed so far is
  // still counted.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entryError;
    // is_regular_file follows a link, so the separate symlink test is what keeps links out.
    if (!IsTempFileName(it->path().filename().string()) || !it->is_regular_file(entryError) ||
        it->is_symlink(entryError)) {
      continue;
    }
    if (fs::remove(it->path(), entryError)) ++removed;
  }
  return removed;
}

namespace {

constexpr char kNotePrefix[] = "part-";

// A note in `notes` that names `path`; its path, or "" when it cannot be written.
std::string WriteNote(const std::string& notes, const std::string& path) {
  // When the folder or the note cannot be made, the answer is no note rather than an error.
  if (g_mkdir_with_parents(notes.c_str(), 0755) != 0) return {};
  // PendingFile calls this only with a non-empty notes folder, so back() has a character to read.
  std::string note = notes + (notes.back() == '/' ? "" : "/") + kNotePrefix + "XXXXXX";
  UniqueFd fd(g_mkstemp_full(note.data(), O_WRONLY | O_CLOEXEC, 0600));
  if (!fd.valid()) return {};
  // A short write counts as a failure, and the partial note is unlinked.
  if (::write(fd.get(), path.data(), path.size()) != static_cast<ssize_t>(path.size())) {
    ::unlink(note.c_str());
    return {};
  }
  return note;
}

}  // namespace

size_t SweepNotedTempFiles(const std::string& notes) {
  namespace fs = std::filesystem;
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(notes, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code entryError;
    if (it->path().filename().string().rfind(kNotePrefix, 0) != 0 ||
        !it->is_regular_file(entryError) || it->is_symlink(entryError)) {
      continue;
    }
    std::string noted;
    try {
      // A note that cannot be read is skipped and stays for a later sweep.
      const std::vector<uint8_t> bytes = ReadFileBytes(it->path().string());
      noted.assign(bytes.begin(), bytes.end());
    } catch (const FileError&) {
      continue;
    }
    const fs::path part(noted);
    // The named file is removed only when its path is absolute and its own entry, as seen through
    // symlink_status, is a regular file with the temporary prefix; a link is left alone along with
    // its target.
    if (part.is_absolute() && IsTempFileName(part.filename().string()) &&
        fs::is_regular_file(fs::symlink_status(part, entryError)) && fs::remove(part, entryError))
      ++removed;
    // The note is removed whether or not its file was.
    fs::remove(it->path(), entryError);
  }
  return removed;
}

PendingFile::PendingFile(std::string target, const std::string& folder, unsigned mode,
                         const std::string& notes)
    : target_(std::move(target)) {
  const size_t slash = target_.rfind('/');
  // For example, target "/data/a.txt" with no folder gives "/data/", and target "a.txt" gives ".".
  const std::string dir = !folder.empty()              ? folder
                          : slash == std::string::npos ? "."
                                                       : target_.substr(0, slash + 1);
  std::string tmp = dir + (dir.back() == '/' ? "" : "/") + std::string(kTempFilePrefix) + "XXXXXX";
  // g_mkstemp_full replaces the XXXXXX in place, so tmp holds the real name afterwards.
  fd_.reset(g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(mode)));
  if (!fd_.valid()) throw FileError(ErrnoText("Cannot create file", target_, errno));
  // mkstemp's mode passes through the umask; the file gets exactly `mode`.
  if (::fchmod(fd_.get(), mode) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw FileError(ErrnoText("Cannot create file", target_, err));
  }
  path_ = std::move(tmp);
  // The note is written only after the file exists, so it always names a real file.
  if (!notes.empty()) note_ = WriteNote(notes, path_);
}

PendingFile::~PendingFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
  DropNote();
}

void PendingFile::DropNote() {
  if (!note_.empty()) ::unlink(note_.c_str());
  note_.clear();
}

void PendingFile::Commit() {
  // fsync comes first so the content is on disk before the name points at it. fd_ releases the
  // descriptor before close so it is not closed twice, and a failing close is reported as well.
  if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0) {
    throw FileError(ErrnoText("Cannot write file", target_, errno));
  }
  // If the rename fails, path_ is still set, so the destructor unlinks the temporary file.
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    throw FileError(ErrnoText("Cannot write file", target_, errno));
  }
  // Clearing path_ keeps the destructor from unlinking the file that now carries the target's
  // name.
  path_.clear();
  DropNote();
}

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, unsigned mode) {
  PendingFile file(path, {}, mode);
  size_t done = 0;
  // write may take fewer bytes than asked, and EINTR retries. On a throw, the PendingFile
  // destructor removes the temporary file and leaves path untouched.
  while (done < data.size()) {
    const ssize_t n = ::write(file.Fd(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(ErrnoText("Cannot write file", path, errno));
    }
    done += static_cast<size_t>(n);
  }
  file.Commit();
}

void WriteFileAtomic(const std::string& path, std::string_view text, unsigned mode) {
  WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  mode);
}

std::string SlashPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsOneComponent(std::string_view name) {
  // The explicit length 3 puts the NUL into the set; a plain literal would stop before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void RequireOneComponent(std::string_view name) {
  if (!IsOneComponent(name)) throw FileError("Invalid file name: " + std::string(name));
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a regular file counts.
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void EnsureDirectory(const std::string& path, unsigned mode) {
  if (path.empty()) return;
  // GLib answers 0 when the folder already exists, so only a real failure throws.
  if (g_mkdir_with_parents(path.c_str(), static_cast<int>(mode)) != 0) {
    throw FileError(ErrnoText("Cannot create folder", path, errno));
  }
}

std::string ParentDirectory(const std::string& path) {
  // For example, "a" gives "", "/a" gives "/", and "/x/y" gives "/x".
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace wd::base
