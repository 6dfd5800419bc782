// The browser half of the page bridge: the table of requests the client answers.
#include "bridge/jvapi.h"

#include <string_view>

#include "core/common/common.h"
#include "platform/base/guarded.h"
#include "platform/engine/browser.h"

namespace wd::bridge {

namespace {

struct Operation {
  std::string_view name;
  std::string (*run)(const std::string& data);
};

// One line per operation; a request whose name is not here is not answered.
constexpr Operation kOperations[] = {
    {"MD5", [](const std::string& data) { return core::Md5HexText(data); }},
    {"localFileIsExists", &TJVApi::localFileIsExists},
    {"GetTypeAddress", &TJVApi::GetTypeAddress},
};

const Operation* FindOperation(std::string_view name) {
  for (const Operation& operation : kOperations) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

}  // namespace

bool TJVApi::handleProcessMessageReceived(engine::Browser& browser,
                                          const engine::ProcessMessage& message) {
  const Operation* operation = FindOperation(message.name);
  if (operation == nullptr) return false;
  const std::string argument = message.args.empty() ? std::string() : message.args[0];
  // An operation that fails without an answer ends the request: nothing is sent back.
  base::Guarded("jvapi " + message.name, [&] {
    sendResultMsg(browser, message.name, {operation->run(argument)});
  });
  return true;
}

std::string TJVApi::sendResultMsg(engine::Browser& browser, const std::string& AMsg,
                                  const std::vector<std::string>& Args) {
  browser.SendProcessMessage({AMsg, Args});
  return "";
}

}  // namespace wd::bridge
