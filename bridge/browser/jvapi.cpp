// The browser half of the page bridge: the dispatcher, which answers the rows' requests.
#include "bridge/browser/jvapi.h"

#include <array>
#include <iterator>

#include "bridge/browser/page_reply.h"
#include "bridge/common/jvapi_tables.h"
#include "bridge/common/reply.h"
#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/guarded.h"
#include "platform/engine/browser.h"

namespace wd::bridge {

namespace {

struct PlacedOperation {
  int place;  // in the dispatcher's order
  Operation operation;
};

constexpr PlacedOperation kBrowserRows[] = {
#define JVAPI_BROWSER(page, dispatcher, name, parameters, kind, function) \
  {dispatcher, {name, &function}},
#include "bridge/common/rows/all.def"
};

constexpr auto InDispatcherOrder() {
  std::array<Operation, std::size(kBrowserRows)> ordered{};
  size_t next = 0;
  for (size_t place = 1; place <= kDispatcherNames.size(); ++place) {
    for (const PlacedOperation& row : kBrowserRows) {
      if (static_cast<size_t>(row.place) == place) ordered[next++] = row.operation;
    }
  }
  return ordered;
}

constexpr auto kAnsweredRequests = InDispatcherOrder();

constexpr bool EveryRowHasItsPlace() {
  for (const Operation& operation : kAnsweredRequests) {
    if ((operation.run == nullptr) == (operation.start == nullptr)) return false;
  }
  return true;
}
static_assert(EveryRowHasItsPlace());

// Compares the names in order, exactly; a request whose name is in none of the rows is not
// answered.
const Operation* FindAnsweredRequest(std::string_view name) {
  for (const Operation& operation : kAnsweredRequests) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

}  // namespace

std::span<const Operation> AnsweredRequests() { return kAnsweredRequests; }

bool TJVApi::handleProcessMessageReceived(engine::Browser& browser,
                                          const engine::ProcessMessage& message) {
  if (FindAnsweredRequest(message.name) == nullptr) return false;
  const std::string none;
  // The browser is held weakly from here on: an operation that waits answers through the
  // reply later, when `browser` may be gone.
  return Dispatch(message.name, message.args.empty() ? none : message.args[0],
                  PageReply(browser, message.name));
}

bool TJVApi::Dispatch(std::string_view name, const std::string& argument, const Reply& reply) {
  const Operation* operation = FindAnsweredRequest(name);
  if (operation == nullptr) return false;
  if (argument.size() > kMaxRequestBytes) {
    reply.Send(ResultObject(
        {}, [](Json&, const Json&) { throw base::Error("The request is larger than 64 MiB"); }));
    return true;
  }
  // An operation that fails without an answer ends the request: nothing is sent back.
  base::Guarded("jvapi " + std::string(name), [&] {
    if (operation->start != nullptr)
      operation->start(argument, reply);
    else
      reply.Send(operation->run(argument));
  });
  return true;
}

void TJVApi::getFilesData(const std::string& data, const Reply& reply) {
  AnswerFromWorker("getFilesData", reply, [data] { return LocalOperations::getFilesData(data); });
}

void TJVApi::saveBase64ToFile(const std::string& data, const Reply& reply) {
  AnswerFromWorker("saveBase64ToFile", reply,
                   [data] { return LocalOperations::saveBase64ToFile(data); });
}

std::string TJVApi::sendResultMsg(engine::Browser& browser, const std::string& AMsg,
                                  std::vector<std::string> Args) {
  browser.SendProcessMessage({AMsg, std::move(Args)});
  return "";
}

std::string TJVApi::MD5(const std::string& data) { return core::Md5HexText(data); }

}  // namespace wd::bridge
