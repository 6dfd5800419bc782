/*
 * Implements two registry roots. HKEY_CURRENT_USER is an INI file: every call loads it anew, and
 * every write loads it, changes one value and saves it. HKEY_CLASSES_ROOT asks GIO about
 * extensions and URI schemes and answers read-only. Each call first normalizes the path with
 * NormalizePath. OpenKey must succeed before the value calls work, because they use currentPath_
 * and return the default or throw while open_ is false.
 */
#include "registry.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/ini_file.h"
#include "platform/base/text.h"

namespace wd::os {
namespace {

using base::IniFile;

using base::GCharPtr;

// The path below the root, or nothing when it names no key (see registry.h).
std::optional<std::string> NormalizePath(std::string_view path) {
  // Paths are always taken from the root: "\SOFTWARE\wendrel" and "SOFTWARE\wendrel" name the same
  // key, and "\" alone names the root ("").
  if (path.starts_with('\\')) path.remove_prefix(1);
  if (path.empty()) return std::string();
  // "]" is refused because the path becomes an INI section name.
  if (path.find_first_of(std::string_view("\r\n\0]", 4)) != std::string_view::npos) return {};
  if (path.front() == ' ' || path.front() == '\t' || path.back() == ' ' || path.back() == '\t') {
    return {};
  }
  // An empty part is refused: "a\\b", "\a" after the first strip, and a trailing "\" all give
  // nothing.
  if (path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string_view::npos) {
    return {};
  }
  return std::string(path);
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool IsUriScheme(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !alpha(s.front())) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

bool SchemeHandlerRegistered(const std::string& scheme) {
  const base::GObjectPtr<GAppInfo> app(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  return app != nullptr;
}

bool ClassesKeyExists(const std::string& path) {
  if (path.empty()) return true;
  if (path.find('\\') != std::string::npos) return false;
  // ".txt" exists when GIO maps "txt" to a MIME type. Any other path must look like a URI scheme
  // with a registered default handler.
  if (path.front() == '.') return !MimeTypeForExtension(std::string_view(path).substr(1)).empty();
  return IsUriScheme(path) && SchemeHandlerRegistered(path);
}

bool UserKeyExists(const IniFile& ini, const std::string& path) {
  if (path.empty() || ini.SectionExists(path)) return true;
  const std::string prefix = path + '\\';
  const std::vector<std::string> sections = ini.Sections();
  // A key exists when any section lies below it. For "SOFTWARE", the prefix is "SOFTWARE\" (9
  // chars), so a section "software\wendrel" (16 chars) matches case-insensitively. The size test
  // keeps a bare "SOFTWARE\" from matching.
  return std::any_of(sections.begin(), sections.end(), [&](const std::string& s) {
    return s.size() > prefix.size() && base::SameTextAscii(s.substr(0, prefix.size()), prefix);
  });
}

IniFile LoadUserFile(const std::string& file) {
  IniFile ini;
  ini.LoadFromFile(file);
  return ini;
}

void SaveUserFile(const IniFile& ini, const std::string& file) {
  // The parent folder is created with mode 0700 before the file is saved with mode 0600.
  base::EnsureDirectory(base::ParentDirectory(file), 0700);
  ini.SaveToFile(file, 0600);
}

constexpr std::string_view kContentType = "Content Type";

}  // namespace

std::string MimeTypeForExtension(std::string_view extension) {
  if (extension.empty() ||
      extension.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return {};
  }
  // Only the name is looked at (no content): the answer depends on the extension alone. Where
  // shared-mime-info lists several types for one extension, GIO's first choice is taken.
  const std::string name = "x." + std::string(extension);
  const GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
  if (!type || g_content_type_is_unknown(type.get())) return {};
  const GCharPtr mime(g_content_type_get_mime_type(type.get()));
  // A content type with no MIME type also gives "".
  return mime ? std::string(mime.get()) : std::string();
}

Registry::Registry(RegistryRoot root, std::string userFile)
    : root_(root), userFile_(std::move(userFile)) {
  // An empty file name is replaced only for the user root; ClassesRoot never reads userFile_.
  if (root_ == RegistryRoot::CurrentUser && userFile_.empty()) userFile_ = DefaultUserFile();
}

std::string Registry::DefaultUserFile() {
  return std::string(g_get_user_config_dir()) + "/wendrel/registry.ini";
}

bool Registry::KeyExists(std::string_view path) const {
  const std::optional<std::string> p = NormalizePath(path);
  if (!p) return false;
  if (root_ == RegistryRoot::ClassesRoot) return ClassesKeyExists(*p);
  return UserKeyExists(LoadUserFile(userFile_), *p);
}

bool Registry::OpenKey(std::string_view path, bool canCreate) {
  // Closing first means that every false return leaves no key open.
  CloseKey();
  const std::optional<std::string> p = NormalizePath(path);
  if (!p) return false;
  if (root_ == RegistryRoot::ClassesRoot) {
    if (!ClassesKeyExists(*p)) return false;
  } else {
    IniFile ini = LoadUserFile(userFile_);
    if (!UserKeyExists(ini, *p)) {
      if (!canCreate) return false;
      // A missing key is created as an empty section and saved at once, before the key becomes
      // current.
      ini.AddSection(*p);
      SaveUserFile(ini, userFile_);
    }
  }
  open_ = true;
  currentPath_ = *p;
  return true;
}

void Registry::CloseKey() {
  open_ = false;
  currentPath_.clear();
}

bool Registry::ValueExists(std::string_view name) const {
  if (!open_) return false;
  if (root_ == RegistryRoot::ClassesRoot) {
    // Only extension keys have a value, and only "Content Type", matched case-insensitively.
    return currentPath_.starts_with('.') && base::SameTextAscii(name, kContentType);
  }
  return LoadUserFile(userFile_).ValueExists(currentPath_, name);
}

std::string Registry::ReadString(std::string_view name, std::string_view def) const {
  if (!open_) return std::string(def);
  if (root_ == RegistryRoot::ClassesRoot) {
    if (!ValueExists(name)) return std::string(def);
    // substr(1) drops the leading dot, so ".jpg" is looked up as "jpg".
    return MimeTypeForExtension(std::string_view(currentPath_).substr(1));
  }
  return LoadUserFile(userFile_).ReadString(currentPath_, name, def);
}

int32_t Registry::ReadInteger(std::string_view name, int32_t def) const {
  // ClassesRoot keys hold no integer values, so `def` comes back unchanged.
  if (!open_ || root_ == RegistryRoot::ClassesRoot) return def;
  return LoadUserFile(userFile_).ReadInteger(currentPath_, name, def);
}

void Registry::CheckWritable(std::string_view name) const {
  if (!open_) throw base::Error("No registry key is open");
  if (root_ == RegistryRoot::ClassesRoot) {
    // Any write to ClassesRoot throws, whatever the name.
    throw base::Error("Failed to set data for '" + base::ToValidUtf8(name) + "'");
  }
}

void Registry::WriteString(std::string_view name, std::string_view value) {
  CheckWritable(name);
  IniFile ini = LoadUserFile(userFile_);
  ini.WriteString(currentPath_, name, value);
  SaveUserFile(ini, userFile_);
}

void Registry::WriteInteger(std::string_view name, int32_t value) {
  // The integer is stored as decimal text, which ReadInteger parses back.
  WriteString(name, std::to_string(value));
}

}  // namespace wd::os
