// The notification popup's operations: the page's notices and the chat it opened reach the
// popup through the main window.
#include "bridge/browser/jvapi.h"
#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "platform/base/errors.h"

namespace wd::bridge {

namespace {

MainWindowLink& Link() {
  MainWindowLink* link = GetMainWindowLink();
  if (link == nullptr) throw base::Error("No main window");
  return *link;
}

}  // namespace

// Unguarded: a failure sends no answer.
std::string TJVApi::afterRecvMsg(const std::string& data) { return Link().afterRecvMsg(data); }

std::string TJVApi::afterOpenChat(const std::string& data) {
  return ResultObject(data, [&](Json& result, const Json&) {
    Link().AfterOpenChat(data);
    result["errcode"] = 0;
  });
}

}  // namespace wd::bridge
