// The file operations that also run inside the web process: no window, no data module.
#include <sys/stat.h>

#include <algorithm>

#include "bridge/common/answer_text.h"
#include "bridge/jvapi.h"
#include "core/common/common.h"

namespace wd::bridge {

namespace {

// Pages write paths with "\" or "/".
std::string PagePath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

std::string TJVApi::localFileIsExists(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string path = PagePath(MemberText(request, "localfile"));
    result["errcode"] = 0;
    struct stat info {};
    result["content"] = !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  });
}

std::string TJVApi::GetTypeAddress(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string type = MemberText(request, "type");
    std::string folder = "res/local/";
    if (type == "Cache") {
      folder += "Cache/";
    } else if (type == "file") {
      folder += "files";
    } else if (type == "account") {
      folder += "All Users/";
    } else if (type == "images") {
      folder += "images/";
    }
    result["path"] = core::ExeDir() + folder;
  });
}

}  // namespace wd::bridge
