// The notification popup's operations: the page's notices and the chat it opened reach the
// linked popup.
#include <nlohmann/json.hpp>

#include "bridge/browser/jvapi.h"
#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"

namespace wd::bridge {

// Unguarded: a failure sends no answer.
std::string TJVApi::afterRecvMsg(const std::string& data) {
  return LinkedPopup().afterRecvMsg(data);
}

std::string TJVApi::afterOpenChat(const std::string& data) {
  return ResultObject(data, [&](Json& result, const Json&) {
    LinkedPopup().AfterOpenChat(data);
    result["errcode"] = 0;
  });
}

}  // namespace wd::bridge
