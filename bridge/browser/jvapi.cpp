// The browser half of the page bridge: the dispatcher, which answers the rows' requests.
#include "bridge/browser/jvapi.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "bridge/browser/dialogs.h"
#include "bridge/browser/file_dialogs.h"
#include "bridge/browser/hot_keys.h"
#include "bridge/browser/page_reply.h"
#include "bridge/browser/picture_viewer.h"
#include "bridge/browser/window_waits.h"
#include "bridge/common/reply.h"
#include "bridge/ops/device.h"
#include "bridge/ops/file_data.h"
#include "bridge/ops/files.h"
#include "bridge/ops/items.h"
#include "bridge/ops/store.h"
#include "bridge/ops/transfers.h"
#include "bridge/ops/windows.h"
#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/guarded.h"
#include "platform/engine/browser.h"

namespace wd::bridge {

namespace {

struct Row {
  std::string_view where;  // "jvapi <name>", for the debug output
  Operation operation;
};

// The row's function, by how it answers.
#define JVAPI_OPERATION_now(area, function) \
  { .name = #function, .run = &area::function }
#define JVAPI_OPERATION_later(area, function) \
  { .name = #function, .start = &area::function }
#define JVAPI_OPERATION_worker(area, function) \
  { .name = #function, .run = &area::function, .onWorker = true }

constexpr Row kBrowserRows[] = {
#define JVAPI_BROWSER(area, name, parameters, kind, answer) \
  {"jvapi " #name, JVAPI_OPERATION_##answer(area, name)},
#define JVAPI_REQUEST(area, name, answer) {"jvapi " #name, JVAPI_OPERATION_##answer(area, name)},
#include "bridge/common/rows.def"
};

constexpr auto InRowOrder() {
  std::array<Operation, std::size(kBrowserRows)> operations{};
  for (size_t i = 0; i < operations.size(); ++i) operations[i] = kBrowserRows[i].operation;
  return operations;
}

constexpr auto kAnsweredRequests = InRowOrder();

constexpr bool ByName(const Row* a, const Row* b) { return a->operation.name < b->operation.name; }

constexpr auto SortedByName() {
  std::array<const Row*, std::size(kBrowserRows)> rows{};
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = &kBrowserRows[i];
  std::sort(rows.begin(), rows.end(), ByName);
  return rows;
}

constexpr auto kRowsByName = SortedByName();

// Finds the row whose name is exactly `name` (names are unique: the order of the search
// does not change which one answers); null for a request none of the rows answers.
constexpr const Row* FindAnsweredRequest(std::string_view name) {
  const auto found = std::lower_bound(
      kRowsByName.begin(), kRowsByName.end(), name,
      [](const Row* row, std::string_view key) { return row->operation.name < key; });
  return found != kRowsByName.end() && (*found)->operation.name == name ? *found : nullptr;
}

constexpr bool EveryRowIsFoundByItsName() {
  for (const Row& row : kBrowserRows) {
    if (FindAnsweredRequest(row.operation.name) != &row) return false;
  }
  return true;
}
static_assert(EveryRowIsFoundByItsName());

// Runs the row's operation; its answer goes through `reply`.
void Run(const Row& row, const std::string& argument, const Reply& reply) {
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
    else if (operation.onWorker)
      // The name is a whole literal of the row, so its text ends with a NUL.
      AnswerFromWorker(operation.name.data(), reply,
                       [run = operation.run, argument] { return run(argument); });
    else
      reply.Send(operation.run(argument));
  });
}

}  // namespace

std::span<const Operation> AnsweredRequests() { return kAnsweredRequests; }

bool TJVApi::handleProcessMessageReceived(engine::Browser& browser,
                                          const engine::ProcessMessage& message,
                                          std::unique_ptr<engine::ProcessMessageReply> reply) {
  const Row* row = FindAnsweredRequest(message.name);
  if (row == nullptr) return false;
  const std::string none;
  // The browser is held weakly from here on: an operation that waits answers through the
  // reply later, when `browser` may be gone.
  Run(*row, message.args.empty() ? none : message.args[0],
      PageReply(browser, std::string(row->operation.name), std::move(reply)));
  return true;
}

bool TJVApi::Dispatch(std::string_view name, const std::string& argument, const Reply& reply) {
  const Row* row = FindAnsweredRequest(name);
  if (row == nullptr) return false;
  Run(*row, argument, reply);
  return true;
}

std::string TJVApi::sendResultMsg(engine::ProcessMessageReply& reply, const std::string& AMsg,
                                  os::TextOrFile answer) {
  reply.Send(AMsg, std::move(answer));
  return "";
}

std::string protocol::MD5(const std::string& data) { return core::Md5HexText(data); }

}  // namespace wd::bridge
