// The operations that describe local files to the page and store a payload it sends.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/ops/file_data.h"
#include "bridge/ops/file_info.h"
#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"

namespace wd::bridge {

namespace {

constexpr const char* kNoFile = "文件不存在";
constexpr const char* kSaveFailed = "文件保存失败！";
constexpr std::string_view kBase64Mark = "base64,";

// The standard letter for `c`, also for the URL-safe ones; 0 for anything else.
char StandardBase64Letter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
      c == '/')
    return c;
  if (c == '-') return '+';
  if (c == '_') return '/';
  return 0;
}

// Base64 in the standard or the URL-safe alphabet, with or without its padding; blanks and
// line breaks between the letters are allowed. Throws wd::base::Error for anything else, and
// for more than kMaxContentBytes.
std::string DecodeBase64Strictly(std::string_view text) {
  std::string clean;
  clean.reserve(text.size() + 2);
  size_t padding = 0;
  const auto invalid = [] { return base::Error("\"base64\" is not valid base64"); };
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const char letter = StandardBase64Letter(c);
    if (letter == 0 || padding > 0) throw invalid();  // nothing after the padding
    clean.push_back(letter);
  }
  // A last group of one letter holds no byte; padding only fills the last group up.
  const size_t tail = clean.size() % 4;
  if (tail == 1 || (padding > 0 && (tail == 0 || tail + padding != 4))) throw invalid();
  if (clean.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1) > static_cast<size_t>(kMaxContentBytes))
    throw base::Error("The file would be larger than 256 MiB");
  if (tail != 0) clean.append(4 - tail, '=');
  gsize size = 0;
  const base::GCharPtr bytes(reinterpret_cast<gchar*>(g_base64_decode(clean.c_str(), &size)));
  return std::string(bytes.get(), size);
}

// The request's file: its path as the page wrote it, when a regular file is there.
bool FileAt(const Json& request, const char* key, std::string& path) {
  path = MemberText(request, key);
  return base::IsRegularFile(base::SlashPath(path));
}

// "data" made by `fill` for the request's "filepath", or "文件不存在".
std::string FileAnswer(const std::string& data,
                       const std::function<void(const std::string& path, Json& file)>& fill) {
  return ResultObject(data, [&](Json& result, const Json& request) {
    std::string path;
    if (!FileAt(request, "filepath", path)) throw base::Error(kNoFile);
    Json file = Json::object();
    fill(path, file);
    result["data"] = std::move(file);
    result["errcode"] = 0;
  });
}

}  // namespace

std::string NewExclusiveFolder(const std::string& parent, const std::string& stamp) {
  base::EnsureDirectory(parent);
  for (int n = 1;; ++n) {
    const std::string folder = parent + stamp + (n == 1 ? "" : "-" + std::to_string(n));
    if (::mkdir(folder.c_str(), 0755) == 0) return folder + "/";
    if (errno != EEXIST || n >= 1000)
      throw base::FileError("Cannot create folder \"" + folder + "\". " + std::strerror(errno));
  }
}

std::string file_data::getFileBase64Sync(const std::string& data) {
  return FileAnswer(data, [](const std::string& path, Json& file) {
    const std::string local = base::SlashPath(path);
    file["base64"] = ContentBase64(local);
    file["filename"] = FileNamePart(path);
    file["filepath"] = path;
    file["filesize"] = core::FileSize64(local);
  });
}

std::string file_data::getImageBase64Sync(const std::string& data) {
  return FileAnswer(data,
                    [](const std::string& path, Json& file) { fillFileInfo(path, file, true); });
}

std::string file_data::getImageThumbBase64Sync(const std::string& data) {
  return FileAnswer(data, [](const std::string& path, Json& file) {
    fillFileInfo(path, file, false);
    file["base64"] = ContentBase64(base::SlashPath(path));
  });
}

std::string file_data::getFilesData(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    std::string path;
    if (!FileAt(request, "filePath", path)) return;  // only "_data"
    result["errcode"] = 0;
    Json file = Json::object();
    fillFileInfo(path, file, true);
    result["data"] = std::move(file);
  });
}

std::string file_data::saveBase64ToFile(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string name = MemberText(request, "filename");
    base::RequireOneComponent(name);
    // The start-up sweep removes files of that name.
    if (base::IsTempFileName(name)) throw base::FileError("Invalid file name: " + name);
    // Everything up to and including the first "base64," goes, unless the text begins with it.
    std::string text = MemberText(request, "base64");
    const size_t mark = text.find(kBase64Mark);
    if (mark != std::string::npos && mark >= 1) text.erase(0, mark + kBase64Mark.size());
    const std::string bytes = DecodeBase64Strictly(text);

    const std::string folder =
        NewExclusiveFolder(core::ExeDir() + "res/local/files/drop/", core::TimeStampText());
    const std::string path = folder + name;
    try {
      base::WriteFileAtomic(path, bytes);
    } catch (const base::Error&) {
      ::rmdir(folder.c_str());  // made for this file alone
      throw;
    }
    if (!base::IsRegularFile(path)) throw base::Error(kSaveFailed);
    result["errcode"] = 0;
    Json file = Json::object();
    fillFileInfo(path, file, true);
    file["base641"] = text;
    result["file"] = std::move(file);
  });
}

}  // namespace wd::bridge
