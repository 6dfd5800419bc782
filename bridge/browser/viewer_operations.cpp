// The operation that opens the picture viewer.
#include <nlohmann/json.hpp>

#include "bridge/browser/picture_viewer.h"
#include "bridge/common/main_window_link.h"
#include "platform/base/errors.h"

namespace wd::bridge {

std::string picture_viewer::showPicBrowser(const std::string& data) {
  Json result = Json::object();
  result["_data"] = ReadLenient(data);
  result["errcode"] = 0;
  // No guard here: when the viewer cannot open, the request ends without an answer.
  PictureViewer* viewer = LinkedRoles().viewer;
  if (viewer == nullptr) throw base::Error("There is no picture viewer");
  viewer->ShowPictures(result["_data"]);
  return AnswerText(result);
}

}  // namespace wd::bridge
