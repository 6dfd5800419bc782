// The rows of the page bridge, and what the page object "jvapi", the dispatcher and the tests
// take from them.
//
// Each operation is one row of its area's table (bridge/common/rows/*.def, listed in all.def):
//   JVAPI_BROWSER(page, dispatcher, name, parameters, kind, function)
//     the browser process answers the request `name` with `function`, a TJVApi function
//     (bridge/browser/jvapi.h);
//   JVAPI_LOCAL(page, dispatcher, name, parameters, kind, function)
//     the page function `name` runs `function`, a LocalOperations function
//     (bridge/ops/local_operations.h), inside the web process;
//   JVAPI_NEVER(page, dispatcher, name, parameters, kind)
//     a page function whose request nothing ever answers.
// page: the function's place on the page object, from 1 (0: no page function sends the
// request); dispatcher: the request's place in the order the dispatcher compares names, from 1
// (0: not a request the dispatcher answers); parameters: the number of string arguments a call
// passes (0 or 1); kind: a PageFunctionKind.
//
// The render half makes the page object from kPageFunctions and runs the LOCAL rows'
// functions; the browser half's dispatcher answers the BROWSER rows. The checks at the end of
// this file keep the places complete and the rows consistent.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace wd::bridge {

enum class PageFunctionKind {
  // Sends a request named after the function with the page's text; returns "" at once.
  kRequest,
  // The same, but the request carries "" whatever the page passed.
  kRequestEmptyArgument,
  // Sends the request and gives the page no value.
  kRequestNoResult,
  // Runs its operation inside the web process and returns its answer.
  kLocal,
  // Sends the request like kRequest; the browser process knows no such request.
  kNeverAnswered,
};

// Which row macro a row comes from.
enum class RowServer { kBrowser, kWebProcess, kNobody };

struct OperationRow {
  int page;
  int dispatcher;
  std::string_view name;
  int parameters;
  PageFunctionKind kind;
  RowServer server;
  std::string_view function;  // as the row names it; "" for JVAPI_NEVER
};

inline constexpr OperationRow kOperationRows[] = {
#define JVAPI_BROWSER(page, dispatcher, name, parameters, kind, function) \
  {page, dispatcher, name, parameters, PageFunctionKind::kind, RowServer::kBrowser, #function},
#define JVAPI_LOCAL(page, dispatcher, name, parameters, kind, function) \
  {page, dispatcher, name, parameters, PageFunctionKind::kind, RowServer::kWebProcess, #function},
#define JVAPI_NEVER(page, dispatcher, name, parameters, kind) \
  {page, dispatcher, name, parameters, PageFunctionKind::kind, RowServer::kNobody, ""},
#include "bridge/common/rows/all.def"
};

struct PageFunction {
  std::string_view name;
  int parameters;  // 0 or 1; every parameter is a string
  PageFunctionKind kind;
  std::string_view operation;  // kLocal only: the name of the function it runs
};

namespace rows {

constexpr size_t CountPlaces(int OperationRow::*place) {
  size_t count = 0;
  for (const OperationRow& row : kOperationRows) count += row.*place > 0 ? 1 : 0;
  return count;
}

// "LocalOperations::getItem" -> "getItem".
constexpr std::string_view Unqualified(std::string_view function) {
  const size_t colons = function.rfind("::");
  return colons == std::string_view::npos ? function : function.substr(colons + 2);
}

constexpr auto PageFunctionsInOrder() {
  std::array<PageFunction, CountPlaces(&OperationRow::page)> functions{};
  for (const OperationRow& row : kOperationRows) {
    if (row.page <= 0) continue;
    const std::string_view operation =
        row.kind == PageFunctionKind::kLocal ? Unqualified(row.function) : std::string_view();
    functions[row.page - 1] = {row.name, row.parameters, row.kind, operation};
  }
  return functions;
}

constexpr auto DispatcherNamesInOrder() {
  std::array<std::string_view, CountPlaces(&OperationRow::dispatcher)> names{};
  for (const OperationRow& row : kOperationRows) {
    if (row.dispatcher > 0) names[row.dispatcher - 1] = row.name;
  }
  return names;
}

}  // namespace rows

// In the order the page object lists them.
inline constexpr auto kPageFunctions = rows::PageFunctionsInOrder();
// The requests the dispatcher compares, in its order, whether built yet or not.
inline constexpr auto kDispatcherNames = rows::DispatcherNamesInOrder();

// Exact, case-sensitive lookups; null / false when absent.
const PageFunction* FindPageFunction(std::string_view name);
bool IsDispatcherName(std::string_view name);

namespace rows {

// Places 1..count are each taken by exactly one row, and no row has another place.
constexpr bool PlacesAreComplete(int OperationRow::*place) {
  const int count = static_cast<int>(CountPlaces(place));
  for (int at = 1; at <= count; ++at) {
    int holders = 0;
    for (const OperationRow& row : kOperationRows) holders += row.*place == at ? 1 : 0;
    if (holders != 1) return false;
  }
  for (const OperationRow& row : kOperationRows) {
    if (row.*place < 0 || row.*place > count) return false;
  }
  return true;
}

constexpr bool NamesAreUnique() {
  for (const OperationRow& a : kOperationRows) {
    int same = 0;
    for (const OperationRow& b : kOperationRows) same += a.name == b.name ? 1 : 0;
    if (same != 1 || a.name.empty()) return false;
  }
  return true;
}

constexpr bool IsRequestKind(PageFunctionKind kind) {
  return kind == PageFunctionKind::kRequest || kind == PageFunctionKind::kRequestEmptyArgument ||
         kind == PageFunctionKind::kRequestNoResult;
}

// A request the dispatcher compares has a request kind; a local function or a never-answered
// one has none; only a BROWSER row may lack a page function.
constexpr bool RowIsConsistent(const OperationRow& row) {
  if (row.parameters != 0 && row.parameters != 1) return false;
  if (row.page <= 0 && row.server != RowServer::kBrowser) return false;
  switch (row.server) {
    case RowServer::kBrowser:
      return row.dispatcher > 0 && IsRequestKind(row.kind);
    case RowServer::kWebProcess:
      return row.dispatcher == 0 && row.kind == PageFunctionKind::kLocal;
    case RowServer::kNobody:
      return row.dispatcher == 0 && row.kind == PageFunctionKind::kNeverAnswered;
  }
  return false;
}

constexpr bool RowsAreConsistent() {
  for (const OperationRow& row : kOperationRows) {
    if (!RowIsConsistent(row)) return false;
  }
  return true;
}

static_assert(PlacesAreComplete(&OperationRow::page), "page places must run 1..n, each once");
static_assert(PlacesAreComplete(&OperationRow::dispatcher),
              "dispatcher places must run 1..n, each once");
static_assert(NamesAreUnique(), "each name has one row");
static_assert(RowsAreConsistent(), "a row's kind, places and macro disagree");

}  // namespace rows

}  // namespace wd::bridge
