// The browser half of the page bridge: the dispatcher, which answers the rows' requests.
#include "bridge/browser/jvapi.h"

#include <algorithm>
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
  int place;               // in the dispatcher's order
  std::string_view where;  // "jvapi <name>", for the debug output
  Operation operation;
};

constexpr PlacedOperation kBrowserRows[] = {
#define JVAPI_BROWSER(page, dispatcher, name, parameters, kind, function) \
  {dispatcher, "jvapi " name, {name, &function}},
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

constexpr bool ByName(const PlacedOperation* a, const PlacedOperation* b) {
  return a->operation.name < b->operation.name;
}

constexpr auto SortedByName() {
  std::array<const PlacedOperation*, std::size(kBrowserRows)> rows{};
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = &kBrowserRows[i];
  std::sort(rows.begin(), rows.end(), ByName);
  return rows;
}

constexpr auto kRowsByName = SortedByName();

// Finds the row whose name is exactly `name` (names are unique: the order of the search
// does not change which one answers); null for a request none of the rows answers.
constexpr const PlacedOperation* FindAnsweredRequest(std::string_view name) {
  const auto found = std::lower_bound(
      kRowsByName.begin(), kRowsByName.end(), name,
      [](const PlacedOperation* row, std::string_view key) { return row->operation.name < key; });
  return found != kRowsByName.end() && (*found)->operation.name == name ? *found : nullptr;
}

constexpr bool EveryRowIsFoundByItsName() {
  for (const PlacedOperation& row : kBrowserRows) {
    if (FindAnsweredRequest(row.operation.name) != &row) return false;
  }
  return true;
}
static_assert(EveryRowIsFoundByItsName());

// Runs the row's operation; its answer goes through `reply`.
void Run(const PlacedOperation& row, const std::string& argument, const Reply& reply) {
  const Operation& operation = row.operation;
  if (argument.size() > kMaxRequestBytes) {
    reply.Send(ResultObject(
        {}, [](Json&, const Json&) { throw base::Error("The request is larger than 64 MiB"); }));
    return;
  }
  // An operation that fails without an answer ends the request: nothing is sent back.
  base::Guarded(row.where, [&] {
    if (operation.start != nullptr)
      operation.start(argument, reply);
    else
      reply.Send(operation.run(argument));
  });
}

}  // namespace

std::span<const Operation> AnsweredRequests() { return kAnsweredRequests; }

bool TJVApi::handleProcessMessageReceived(engine::Browser& browser,
                                          const engine::ProcessMessage& message,
                                          std::unique_ptr<engine::ProcessMessageReply> reply) {
  const PlacedOperation* row = FindAnsweredRequest(message.name);
  if (row == nullptr) return false;
  const std::string none;
  // The browser is held weakly from here on: an operation that waits answers through the
  // reply later, when `browser` may be gone.
  Run(*row, message.args.empty() ? none : message.args[0],
      PageReply(browser, std::string(row->operation.name), std::move(reply)));
  return true;
}

bool TJVApi::Dispatch(std::string_view name, const std::string& argument, const Reply& reply) {
  const PlacedOperation* row = FindAnsweredRequest(name);
  if (row == nullptr) return false;
  Run(*row, argument, reply);
  return true;
}

void TJVApi::getFilesData(const std::string& data, const Reply& reply) {
  AnswerFromWorker("getFilesData", reply, [data] { return LocalOperations::getFilesData(data); });
}

void TJVApi::saveBase64ToFile(const std::string& data, const Reply& reply) {
  AnswerFromWorker("saveBase64ToFile", reply,
                   [data] { return LocalOperations::saveBase64ToFile(data); });
}

std::string TJVApi::sendResultMsg(engine::ProcessMessageReply& reply, const std::string& AMsg,
                                  os::TextOrFile answer) {
  reply.Send(AMsg, std::move(answer));
  return "";
}

std::string TJVApi::MD5(const std::string& data) { return core::Md5HexText(data); }

}  // namespace wd::bridge
