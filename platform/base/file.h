// Whole-file reads and writes. Files written for later reading go through a temporary file
// in the same folder and a rename, so a reader sees the old content or the new, never a part.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fd.h"

namespace wd::base {

// Opens a regular file for reading; `info` receives its status. A folder, FIFO or device is
// refused without waiting. Throws FileError.
UniqueFd OpenRegularFile(const std::string& path, struct stat* info = nullptr);

// The most a whole-file read takes in, counted on the bytes that arrive: a file may report a
// size that is not its length (files under /proc report 0 and some have no end).
inline constexpr int64_t kMaxWholeFileBytes = int64_t{256} << 20;

// The whole content of a regular file. Throws FileError when the file cannot be opened or read,
// or when more than `maxBytes` arrive.
std::vector<uint8_t> ReadFileBytes(const std::string& path, int64_t maxBytes = kMaxWholeFileBytes);

// Our temporary files are named kTempFilePrefix + six random characters: hidden, and
// recognisable, so listings leave them out and the start-up sweeps those a crash left behind.
inline constexpr std::string_view kTempFilePrefix = ".wdtmp-";
bool IsTempFileName(std::string_view name);

// Removes our temporary files (regular files with such a name) in `folder` and the folders
// below it; symbolic links are not followed. Call it only while no writer of ours can be
// busy there. Answers how many were removed; what cannot be read or removed is skipped.
size_t SweepTempFiles(const std::string& folder);

// Removes the temporary files that the notes in the folder `notes` name (see PendingFile),
// each only while it is still a regular file with our temporary name, and the notes. Call it
// only while no writer of ours can be busy. Answers how many files were removed.
size_t SweepNotedTempFiles(const std::string& notes);

// A file being written for later reading: one of our temporary files in `folder` (empty: the
// target's folder, which must be on the target's file system), removed unless Commit renames
// it over the target. With `notes` (a folder, made when missing), a note there names the
// temporary file while it exists: a process killed meanwhile leaves it to
// SweepNotedTempFiles, also in a folder no sweep covers. Throws FileError.
class PendingFile {
 public:
  explicit PendingFile(std::string target, const std::string& folder = {}, unsigned mode = 0644,
                       const std::string& notes = {});
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int Fd() const { return fd_.get(); }
  // Flushes the file and renames it over the target; afterwards the object owns nothing.
  void Commit();

 private:
  void DropNote();

  std::string target_;
  std::string path_;  // "" once committed or when creation failed
  std::string note_;  // "" without a note
  UniqueFd fd_;
};

// Writes `data` to a temporary file beside `path`, flushes it and renames it over `path`.
// The folder must exist. Throws FileError; on failure `path` is untouched and no temporary
// file is left behind.
void WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, unsigned mode = 0644);
void WriteFileAtomic(const std::string& path, std::string_view text, unsigned mode = 0644);

// A path written with "\" or "/" between its parts (as pages write them), with "/".
std::string SlashPath(std::string path);

// True for a name that is one entry of a folder: not empty, not "." or "..", no "/", "\" or
// NUL.
bool IsOneComponent(std::string_view name);
// Throws FileError "Invalid file name: <name>" unless IsOneComponent(name).
void RequireOneComponent(std::string_view name);

// Whether a regular file is at `path` (a symbolic link to one counts; a folder does not).
bool IsRegularFile(const std::string& path);

// Creates the folder and its missing parents. Throws FileError.
void EnsureDirectory(const std::string& path, unsigned mode = 0755);

// The folder part of a path ("" when there is none).
std::string ParentDirectory(const std::string& path);

}  // namespace wd::base
