// A small registry accessor with two roots.
//
// HKEY_CURRENT_USER is an INI file of our own ($XDG_CONFIG_HOME/wendrel/registry.ini unless the
// constructor names another): each key is a section named by its full path ("SOFTWARE\wendrel"),
// values are the section's keys. Key paths and value names compare case-insensitively (ASCII).
// A key also exists when a key below it exists. Every call reads the file afresh; every write
// reads it, changes one thing and saves it at once (temporary file + rename, mode 0600 in a
// folder of mode 0700).
//
// HKEY_CLASSES_ROOT is the desktop's association data and is read-only:
//   ""        the root itself: exists, has no values;
//   ".ext"    exists when shared-mime-info knows the extension; its one value "Content Type" is
//             the MIME type;
//   "scheme"  exists when a handler for x-scheme-handler/scheme is registered;
// nothing else exists (in particular no key with a "\" below these).
//
// Key paths are always taken from the root; one leading "\" is dropped. A path with an empty
// part ("a\\b", trailing "\"), a line break, NUL or "]", or surrounding spaces names no key.
//
// Threads: one Registry object is used by one thread at a time; separate objects may be used on
// any threads at once. HKEY_CLASSES_ROOT lookups go through GIO, which guards its own tables.
// For HKEY_CURRENT_USER a reader always sees a whole file, but two writes at the same moment
// (from two threads or processes) may lose one of the two changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wd::os {

enum class RegistryRoot { CurrentUser, ClassesRoot };

// The MIME type shared-mime-info gives a file-name extension ("txt" or "JPG", no dot); "" when
// the extension is unknown. Thread-safe.
std::string MimeTypeForExtension(std::string_view extension);

class Registry {
 public:
  // `userFile` is the HKEY_CURRENT_USER file; empty means DefaultUserFile().
  explicit Registry(RegistryRoot root, std::string userFile = {});

  // g_get_user_config_dir() + "/wendrel/registry.ini".
  static std::string DefaultUserFile();

  RegistryRoot Root() const { return root_; }

  // Throws wd::base::FileError when the HKEY_CURRENT_USER file exists but cannot be read.
  bool KeyExists(std::string_view path) const;

  // Makes the key the current one. With `canCreate` a missing HKEY_CURRENT_USER key is created
  // and saved; HKEY_CLASSES_ROOT creates nothing. False when the key does not exist (and was
  // not created) or the path is malformed; the current key is then closed. Throws
  // wd::base::FileError when the file cannot be read or saved.
  bool OpenKey(std::string_view path, bool canCreate);
  void CloseKey();
  bool HasCurrentKey() const { return open_; }
  const std::string& CurrentPath() const { return currentPath_; }

  // Values of the current key; with no current key nothing exists and reads give `def`.
  bool ValueExists(std::string_view name) const;
  std::string ReadString(std::string_view name, std::string_view def = {}) const;
  // `def` also when the value is not a 32-bit integer text.
  int32_t ReadInteger(std::string_view name, int32_t def) const;

  // Throws wd::base::Error when no key is open, the root is HKEY_CLASSES_ROOT, or the name or
  // value cannot be stored (empty name, '=', line breaks); wd::base::FileError when the file
  // cannot be saved.
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);

 private:
  void CheckWritable(std::string_view name) const;

  RegistryRoot root_;
  std::string userFile_;
  bool open_ = false;
  std::string currentPath_;
};

}  // namespace wd::os
