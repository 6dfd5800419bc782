/*
 * Maps names the page gives to places under a root, and reads and writes item files in a text form
 * with CR LF line ends. ResolveItemPath walks the folder parts one at a time and refuses "..",
 * absolute paths, NUL and folder parts that are symbolic links. ResolveItemFolder reuses it by
 * appending "/", so every part is checked as a folder. WriteItemFile normalises line ends before
 * an atomic replace, and ReadItemFile decodes by byte-order mark and normalises the same way.
 * ItemFileNames lists regular files and calls fstatat only when readdir reports no type.
 */
#include "bridge/ops/item_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/text.h"

namespace wd::bridge {

namespace {

base::FileError InvalidPath(std::string_view text) {
  return base::FileError("Invalid item path \"" + base::ToValidUtf8(text) + "\"");
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The text's lines, each followed by CR LF; lines end at CR LF, CR or LF.
std::string LinesWithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      out.append(text.substr(start));
      out += "\r\n";
      break;
    }
    out.append(text.substr(start, end - start));
    out += "\r\n";
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

// Each unit needs two bytes, so an odd trailing byte is dropped.
std::string Utf16Text(const std::vector<uint8_t>& bytes, size_t from, bool bigEndian) {
  std::u16string units;
  units.reserve((bytes.size() - from) / 2);
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    units.push_back(bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                              : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]));
  }
  return base::Utf16ToUtf8(units);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string ItemFolder() { return core::ExeDir() + "res/local"; }

ItemPath ResolveItemPath(const std::string& root, std::string_view relative) {
  const std::string text = base::SlashPath(std::string(relative));
  // The check runs after "\" becomes "/", so "\x" is refused as absolute too.
  if (text.find('\0') != std::string::npos || (!text.empty() && text.front() == '/')) {
    throw InvalidPath(relative);
  }
  ItemPath place{root, {}};
  // Once a folder is missing, nothing below it can be a link.
  bool checking = true;
  size_t start = 0;
  // Only parts followed by a "/" are folder parts: "a/./b/c.txt" gives folder root + "/a/b" and
  // name "c.txt", and only "a" and "b" are checked with lstat.
  for (size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', start)) {
    const std::string_view part = std::string_view(text).substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") throw InvalidPath(relative);
    place.folder += '/';
    place.folder += part;
    if (checking) {
      struct stat info {};
      if (::lstat(place.folder.c_str(), &info) != 0) {
        checking = false;
      } else if (S_ISLNK(info.st_mode)) {
        throw InvalidPath(relative);
      }
    }
  }
  const std::string_view last = std::string_view(text).substr(start);
  // A name of our temporary files would be hidden from listings and swept at the next start.
  if (last == ".." || base::IsTempFileName(last)) throw InvalidPath(relative);
  // A final "." (or a trailing "/") leaves the name empty, so the place is the folder itself.
  if (last != ".") place.name = last;
  return place;
}

std::string ResolveItemFolder(const std::string& root, std::string_view relative) {
  // An empty text returns `root` unchecked. Otherwise the appended "/" turns the last part into a
  // folder part, so it also gets the link check and the name stays empty.
  return relative.empty() ? root : ResolveItemPath(root, std::string(relative) + "/").folder;
}

bool ItemFileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void WriteItemFile(const std::string& path, std::string_view text) {
  struct stat info {};
  // Only a directory is refused here; anything else at the path is left to WriteFileAtomic.
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw base::FileError("Cannot create file \"" + path + "\". Is a directory");
  }
  base::WriteFileAtomic(path, LinesWithCrLf(text), 0600);
}

std::string ReadItemFile(const std::string& path) {
  if (IsSymbolicLink(path))
    throw base::FileError("Cannot open file \"" + path + "\". Is a symbolic link");
  const std::vector<uint8_t> bytes = base::ReadFileBytes(path);
  std::string text;
  // The UTF-8 mark is checked first, then FF FE (little-endian) and FE FF (big-endian); without a
  // mark the raw bytes are made valid UTF-8.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    text = base::ToValidUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3));
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    text = Utf16Text(bytes, 2, /*bigEndian=*/false);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    text = Utf16Text(bytes, 2, /*bigEndian=*/true);
  } else {
    text = base::ToValidUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return LinesWithCrLf(text);
}

std::vector<std::string> ItemFileNames(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  // Any opendir failure gives the empty list rather than an error.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || base::IsTempFileName(name)) continue;
    bool regular = entry->d_type == DT_REG;
    // Some file systems leave d_type unknown; fstatat with AT_SYMLINK_NOFOLLOW then decides, so a
    // link to a regular file is not listed.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      regular = ::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode);
    }
    if (regular) names.emplace_back(name);
  }
  return names;
}

}  // namespace wd::bridge
