// The file operations that also run inside the web process: no window, no data module.
#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/ops/files.h"
#include "core/common/common.h"
#include "platform/base/file.h"

namespace wd::bridge {

// A folder or a missing path gives false with errcode 0; "\" is read as "/" before the check.
std::string files::localFileIsExists(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    result["errcode"] = 0;
    result["content"] = base::IsRegularFile(base::SlashPath(MemberText(request, "localfile")));
  });
}

// An unknown or missing "type" leaves just "res/local/". "file" gives "res/local/files" with no
// trailing "/", unlike the other types.
std::string files::GetTypeAddress(const std::string& data) {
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
