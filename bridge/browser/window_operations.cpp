// The page's window operations that wait for the user or for the window: they return at once
// and answer from their completion.
#include <nlohmann/json.hpp>

#include "bridge/browser/window_waits.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace wd::bridge {

namespace {

constexpr char kApiVersion[] = "201711131723";
constexpr char kHello[] = "Hello from Wendrel";

// The exit question first: Yes ends the process (no answer), No answers `member` = `value`.
void AfterExitQuestion(const std::string& data, const Reply& reply, const char* member,
                       const char* value) {
  ResultStep(data, reply, [&](const Json&) {
    LinkedWindow().act_ExitExecute([data, reply, member, value] {
      reply.Send(ResultObject(data, [&](Json& result, const Json&) {
        result["errcode"] = 0;
        result[member] = value;
      }));
    });
  });
}

}  // namespace

void window_waits::apiVersion(const std::string& data, const Reply& reply) {
  AfterExitQuestion(data, reply, "version", kApiVersion);
}

void window_waits::sayHelloword(const std::string& data, const Reply& reply) {
  AfterExitQuestion(data, reply, "hello", kHello);
}

// Unguarded; answers "" once the box is closed. The box goes with the document that asked.
void window_waits::sendData(const std::string& data, const Reply& reply) {
  ui::ShowInfoBoxFor(data, ui::Application::Instance().Title(), reply.Window(), reply.DocumentEnd(),
                     [reply] { reply.Send(""); });
}

void window_waits::shakeWindow(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json&) {
    MainWindow& window = LinkedWindow();
    window.showMainFormTop();
    window.Shake([data, reply] {
      reply.Send(ResultObject(data, [](Json& result, const Json&) { result["errcode"] = 0; }));
    });
  });
}

}  // namespace wd::bridge
