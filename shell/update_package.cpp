/*
 * Unpacks an update ZIP that lies in the program folder over that folder, in two stages.
 * ExtractUpdatePackage finds the archive and calls Unpack. Unpack first reads the central
 * directory into checked Entry records, refuses clashes with what is on disk and checks the sizes
 * and the free space. It then unpacks every file into a staging folder, and only after all of them
 * succeed are folders made and staged files renamed over their targets. A Refusal marks the
 * archive itself as bad and makes ExtractUpdatePackage rename it to "<name>.refused"; other errors
 * leave it in place, and success deletes it.
 */
#include "shell/update_package.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/fd.h"
#include "platform/base/file.h"

namespace wd::shell {

namespace {

namespace fs = std::filesystem;

// ZIP "version made by" hosts whose external attributes carry a Unix mode.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostOsx = 19;
// The longest name that the ZIP format's 16-bit name length can hold.
constexpr size_t kMaxNameLength = 0xFFFF;

struct Entry {
  std::string path;  // relative, "/"-separated, no empty, "." or ".." component
  bool directory = false;
  unsigned mode = 0;  // Unix permission bits when the archive has them, else 0
  uint64_t size = 0;  // unpacked, as the archive declares it
};

// The archive itself is refused or damaged: it is moved aside.
class Refusal : public base::Error {
 public:
  using base::Error::Error;
};

// Closes the archive whenever a ZipPtr goes out of scope, throws from Unpack included.
struct ZipCloser {
  void operator()(unzFile zip) const { unzClose(zip); }
};
using ZipPtr = std::unique_ptr<void, ZipCloser>;

// Both throw Refusal, so a refused entry and a damaged archive alike get the archive moved aside.
[[noreturn]] void Refuse(const std::string& name, const char* why) {
  throw Refusal("Update package refused: entry \"" + name + "\" " + why);
}

[[noreturn]] void Damaged(const std::string& what) {
  throw Refusal("Update package damaged: " + what);
}

// The entry's name as a relative path of the folder, or a refusal.
std::string SafeRelativePath(const std::string& rawName, bool& directory) {
  // Backslashes count as separators, so "a\..\b" is checked as "a/../b" and refused.
  std::string name = rawName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty()) Refuse(rawName, "has no name");
  if (name.find('\0') != std::string::npos) Refuse(rawName, "holds a NUL character");
  if (name.front() == '/') Refuse(rawName, "is an absolute path");
  // A trailing slash marks a folder entry.
  directory = name.back() == '/';
  std::string out;
  size_t start = 0;
  bool first = true;
  // Runs while start <= size, so a name ending in '/' ends with an empty part, which is skipped
  // like ".". Example: "./bin//app" gives "bin/app"; "bin/../x" is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    // Only the first component is checked for a drive, as in "C:" or "C:x".
    if (first && part.size() >= 2 && part[1] == ':') Refuse(rawName, "names a drive");
    first = false;
    if (part == "..") Refuse(rawName, "leaves the program folder");
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  // A name such as "." or "./", with nothing left after skipping, is refused.
  if (out.empty()) Refuse(rawName, "names the program folder itself");
  return out;
}

// Reads the central directory: every entry checked, nothing written.
std::vector<Entry> ReadEntries(unzFile zip) {
  std::vector<Entry> entries;
  // One byte longer than any name can be; the name is then cut by size_filename, not at a NUL.
  std::vector<char> name(kMaxNameLength + 1);
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      Damaged("unreadable entry");
    const std::string raw(name.data(), std::min<size_t>(info.size_filename, kMaxNameLength));
    Entry entry;
    entry.path = SafeRelativePath(raw, entry.directory);
    entry.size = info.uncompressed_size;
    // The high byte of "version made by" is the host. Only Unix-style hosts put st_mode in the
    // high 16 bits of the external attributes. Example: external_fa 0x81ED0000 gives mode 0100755,
    // a regular file with permissions 0755.
    const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
    if (host == kHostUnix || host == kHostOsx) {
      const unsigned unixMode = static_cast<unsigned>(info.external_fa >> 16);
      if (S_ISLNK(unixMode)) Refuse(raw, "is a symbolic link");
      if (S_ISDIR(unixMode)) entry.directory = true;
      // Only permission bits are kept, so setuid, setgid and sticky bits are dropped.
      entry.mode = unixMode & 0777;
    }
    // Bit 0 of the general-purpose flag marks an encrypted entry.
    if ((info.flag & 1) != 0) Refuse(raw, "is encrypted");
    entries.push_back(std::move(entry));
    status = unzGoToNextFile(zip);
  }
  // The loop stops on any status other than UNZ_OK; only end-of-list counts as a complete
  // directory.
  if (status != UNZ_END_OF_LIST_OF_FILE) Damaged("unreadable central directory");
  return entries;
}

// No two entries may make one path both a file and a folder, and no path inside the folder
// may pass through a symbolic link or a file that is there already.
void CheckTargets(const std::string& folder, const std::vector<Entry>& entries) {
  // Every parent of every entry counts as a folder, so a file "a/b" and a file "a/b/c" in one
  // archive clash.
  std::set<std::string> files, folders;
  for (const Entry& entry : entries) {
    (entry.directory ? folders : files).insert(entry.path);
    for (size_t slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1))
      folders.insert(entry.path.substr(0, slash));
  }
  for (const std::string& file : files)
    if (folders.count(file) != 0) Refuse(file, "is both a file and a folder");
  for (const std::string& dir : folders) {
    struct stat st {};
    // A folder that does not exist yet is made later by Unpack. lstat reports a symbolic link as
    // itself, not its target.
    if (::lstat((folder + dir).c_str(), &st) != 0) continue;  // made later
    if (S_ISLNK(st.st_mode)) Refuse(dir, "passes through a symbolic link");
    if (!S_ISDIR(st.st_mode)) Refuse(dir, "needs a folder where a file is");
  }
  // A file entry may replace an existing file, but not an existing folder.
  for (const std::string& file : files) {
    struct stat st {};
    if (::lstat((folder + file).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      Refuse(file, "would replace a folder");
  }
}

// Retries after a signal and goes on after short writes until every byte is written.
void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw base::FileError("Cannot write " + path + ": " + std::strerror(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The declared sizes within the bound, and room for them on the folder's file system.
void CheckSpace(const std::string& folder, const std::vector<Entry>& entries,
                const UpdateLimits& limits) {
  uint64_t total = 0;
  for (const Entry& entry : entries) {
    // Compared as size > max - total, so the sum never overflows; total stays at most
    // maxUnpackedBytes.
    if (entry.size > limits.maxUnpackedBytes - total) {
      throw Refusal("Update package refused: it unpacks to more than " +
                    std::to_string(limits.maxUnpackedBytes) + " bytes");
    }
    total += entry.size;
  }
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) {
    throw base::FileError("Cannot read the free space of " + folder + ": " + std::strerror(errno));
  }
  const uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  // The unpacked size must fit with spareBytes left over. Example: 1000 bytes free, 900 to unpack,
  // spare 200: 1000 - 900 = 100 < 200, so the archive is refused.
  if (available < total || available - total < limits.spareBytes) {
    throw Refusal("Update package refused: it unpacks to " + std::to_string(total) +
                  " bytes, and " + std::to_string(available) + " bytes are free");
  }
}

// The current entry into `path` (a new file); sizes and CRC checked.
void UnpackCurrent(unzFile zip, const Entry& entry, const std::string& path, unsigned mode) {
  const std::string& name = entry.path;
  if (unzOpenCurrentFile(zip) != UNZ_OK) Damaged("cannot open entry \"" + name + "\"");
  // O_EXCL only ever creates a new file. Mode 0600 holds until the final mode is set after the
  // data is written.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    unzCloseCurrentFile(zip);
    throw base::FileError("Cannot create " + path + ": " + std::strerror(errno));
  }
  std::vector<char> buffer(64 * 1024);
  uint64_t written = 0;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      unzCloseCurrentFile(zip);
      Damaged("entry \"" + name + "\" does not unpack");
    }
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    // Checked before writing, so an entry that unpacks to more than it declares is stopped within
    // one buffer and the space check holds.
    if (written > entry.size) {
      unzCloseCurrentFile(zip);
      Damaged("entry \"" + name + "\" is larger than it declares");
    }
    WriteAll(fd.get(), buffer.data(), static_cast<size_t>(n), path);
  }
  // Closing an entry after reading all of it verifies its CRC; a mismatch counts as damage.
  if (unzCloseCurrentFile(zip) != UNZ_OK) Damaged("entry \"" + name + "\" fails its check");
  // fsync makes the data reach the disk before the file is renamed over its target.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
    throw base::FileError("Cannot write " + path + ": " + std::strerror(errno));
  // release hands the descriptor to close so its error is seen, and the UniqueFd does not close it
  // again.
  if (::close(fd.release()) != 0)
    throw base::FileError("Cannot write " + path + ": " + std::strerror(errno));
}

// The mode a new file gets: the replaced file's, else the archive's, else rw-r--r--.
unsigned TargetMode(const std::string& target, unsigned archiveMode) {
  struct stat st {};
  // An existing regular file keeps its mode, special bits included. With the archive's mode, owner
  // read and write are added and group and other write removed: 0777 gives 0755, and 0400 gives
  // 0600.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  if (archiveMode != 0) return (archiveMode & 0755) | 0600;
  return 0644;
}

// A staging folder inside the program folder; removed with what is left in it.
class StagingFolder {
 public:
  explicit StagingFolder(const std::string& folder) {
    // folder ends in '/', so this makes a hidden ".update-" folder with a random suffix inside it,
    // on the targets' file system, where rename moves files without copying.
    std::string pattern = folder + ".update-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw base::FileError("Cannot create a folder in " + folder + ": " + std::strerror(errno));
    path_ = pattern + "/";
  }
  ~StagingFolder() {
    std::error_code ec;
    // Errors are ignored here. Files already renamed out are no longer in the folder; what is left
    // is removed.
    fs::remove_all(path_, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

namespace {

// Unpacks the archive that is known to be there.
void Unpack(const std::string& folder, const std::string& archive, const UpdateLimits& limits) {
  ZipPtr zip(unzOpen64(archive.c_str()));
  if (!zip) Damaged(archive + " is no ZIP archive");
  const std::vector<Entry> entries = ReadEntries(zip.get());
  CheckTargets(folder, entries);
  CheckSpace(folder, entries, limits);

  // Every file unpacked and checked before any target changes.
  StagingFolder staging(folder);
  // Indexed like entries; folder entries keep an empty name.
  std::vector<std::string> staged(entries.size());
  size_t index = 0;
  // The second walk follows the same order as ReadEntries, so index matches entries. Staged files
  // are named by index, so two entries with one path do not clash while staged; the later one wins
  // in the rename loop.
  for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK && index < entries.size();
       status = unzGoToNextFile(zip.get()), ++index) {
    const Entry& entry = entries[index];
    if (entry.directory) continue;
    staged[index] = staging.Path() + std::to_string(index);
    UnpackCurrent(zip.get(), entry, staged[index], TargetMode(folder + entry.path, entry.mode));
  }
  // A second walk that ends before all entries counts as damage.
  if (index != entries.size()) Damaged("entries changed while unpacking");
  // The archive is closed before any target changes.
  zip.reset();

  // Runs in archive order. A failure here leaves earlier targets replaced, and the remaining
  // staged files go with the staging folder.
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string target = folder + entries[i].path;
    if (entries[i].directory) {
      base::EnsureDirectory(target);
      continue;
    }
    const std::string parent = base::ParentDirectory(target);
    if (!parent.empty()) base::EnsureDirectory(parent);
    if (::rename(staged[i].c_str(), target.c_str()) != 0)
      throw base::FileError("Cannot replace " + target + ": " + std::strerror(errno));
  }
}

}  // namespace

bool ExtractUpdatePackage(const std::string& folderIn, const std::string& zipName,
                          const UpdateLimits& limits) {
  std::string folder = folderIn;
  // Appends '/' so that concatenated names form paths; an empty folder stays empty, so the paths
  // are relative to the working directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string archive = folder + zipName;
  struct stat st {};
  // No archive means nothing to do, and the result is false.
  if (::stat(archive.c_str(), &st) != 0) return false;
  try {
    // A folder or other non-file under the archive's name is refused like a bad archive.
    if (!S_ISREG(st.st_mode)) Damaged(archive + " is not a file");
    Unpack(folder, archive, limits);
  } catch (const Refusal& e) {
    // Trying it again at every start would only repeat the work and the failure.
    const std::string aside = archive + ".refused";
    if (::rename(archive.c_str(), aside.c_str()) != 0) {
      throw base::Error(std::string(e.what()) +
                        "; it stays, it cannot be moved aside: " + std::strerror(errno));
    }
    throw base::Error(std::string(e.what()) + "; moved aside to " + aside);
  }
  // Once unpacked, the archive is deleted so the next start finds nothing; one that is already
  // missing is not an error.
  if (::unlink(archive.c_str()) != 0 && errno != ENOENT)
    throw base::FileError("Cannot delete " + archive + ": " + std::strerror(errno));
  return true;
}

}  // namespace wd::shell
