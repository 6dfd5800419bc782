// The browser half of the page bridge: the table of requests the client answers.
#include "bridge/jvapi.h"

#include <string_view>

#include "bridge/common/jvapi_tables.h"
#include "bridge/common/operation_tables.h"
#include "core/common/common.h"
#include "platform/base/guarded.h"
#include "platform/engine/browser.h"

namespace wd::bridge {

namespace {

// One line per operation, here or in its area's table; a request whose name is in none of
// them is not answered.
constexpr Operation kOperations[] = {
    {"MD5", [](const std::string& data) { return core::Md5HexText(data); }},
    {"localFileIsExists", &TJVApi::localFileIsExists},
    {"GetTypeAddress", &TJVApi::GetTypeAddress},
};

const Operation* FindAnyOperation(std::string_view name) {
  for (const std::span<const Operation> table :
       {std::span<const Operation>(kOperations), FileOperations(), StoreOperations(),
        ItemOperations()}) {
    if (const Operation* operation = FindOperation(table, name)) return operation;
  }
  return nullptr;
}

}  // namespace

bool TJVApi::handleProcessMessageReceived(engine::Browser& browser,
                                          const engine::ProcessMessage& message) {
  const Operation* operation = FindAnyOperation(message.name);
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
