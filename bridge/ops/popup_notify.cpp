// The notification popup's operations: the page's notices and the chat it opened reach the
// linked popup.
#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/ops/windows.h"

namespace wd::bridge {

// Unguarded: a failure sends no answer.
std::string windows::afterRecvMsg(const std::string& data) {
  return LinkedPopup().afterRecvMsg(data);
}

std::string windows::afterOpenChat(const std::string& data) {
  return ResultObject(data, [&](Json& result, const Json&) {
    LinkedPopup().AfterOpenChat(data);
    result["errcode"] = 0;
  });
}

}  // namespace wd::bridge
