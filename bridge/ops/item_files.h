// The files of the item store under the program's res/local: where a name the page gives
// leads, and the text format of an item file.
//
// Threads: no state; any thread, any process. Item files have no lock between processes: a
// writer replaces a file by renaming a complete new one over it, so a reader sees the old
// text or the new.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wd::bridge {

// ExeDir() + "res/local" (no trailing "/").
std::string ItemFolder();

// A place under the item folder.
struct ItemPath {
  std::string folder;  // the folder it lies in, no trailing "/"
  std::string name;    // the last part; empty when the text names the folder itself
  std::string Full() const { return name.empty() ? folder : folder + "/" + name; }
};

// The place that `relative` names under `root` ("\" or "/" between parts; empty parts and "."
// are skipped). The folder parts must not climb out: a "..", an absolute path or a NUL is
// refused, and so is a folder part that is a symbolic link, and a last part named like our
// temporary files. Throws base::FileError.
ItemPath ResolveItemPath(const std::string& root, std::string_view relative);
// The same for a text that names a folder: every part is a folder part.
std::string ResolveItemFolder(const std::string& root, std::string_view relative);

// Whether a regular file is at `path` (a folder or a symbolic link is not).
bool ItemFileExists(const std::string& path);

// Writes `text` as an item file: split into lines at CR LF, CR or LF, each line followed by
// CR LF, no byte-order mark; the empty text gives an empty file. Through a temporary file and a
// rename, mode 0600. Throws base::FileError.
void WriteItemFile(const std::string& path, std::string_view text);

// The text of an item file: a leading byte-order mark (UTF-8, UTF-16 LE or BE) selects that
// encoding, else UTF-8; the text's lines come back each followed by CR LF. A symbolic link is
// not read. Throws base::FileError.
std::string ReadItemFile(const std::string& path);

// The names of the regular files in `folder`, in the order the file system lists them, our
// temporary files left out; empty when the folder does not exist or is no folder.
std::vector<std::string> ItemFileNames(const std::string& folder);

}  // namespace wd::bridge
