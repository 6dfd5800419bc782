// The rows of the page bridge, and what the page object "jvapi", the dispatcher and the tests
// take from them.
//
// Each operation is one row of bridge/common/rows.def, which lists them in the order of the
// page object's functions and says how a row reads. The render half makes the page object
// from kPageFunctions and runs the LOCAL rows' functions; the browser half's dispatcher
// answers the BROWSER and REQUEST rows; each area's header declares its functions from the
// rows (bridge/common/area_rows.h). The checks at the end of this file keep the rows
// consistent.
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
  std::string_view name;
  int parameters;
  PageFunctionKind kind;
  RowServer server;
  bool onPage;                // a page function sends or runs it (not so for JVAPI_REQUEST)
  std::string_view function;  // "area::function" as the row names it; "" for JVAPI_NEVER
};

inline constexpr OperationRow kOperationRows[] = {
#define JVAPI_BROWSER(area, name, parameters, kind, answer) \
  {#name, parameters, PageFunctionKind::kind, RowServer::kBrowser, true, #area "::" #name},
#define JVAPI_LOCAL(area, name, parameters, function) \
  {#name, parameters, PageFunctionKind::kLocal, RowServer::kWebProcess, true, #area "::" #function},
#define JVAPI_NEVER(name, parameters) \
  {#name, parameters, PageFunctionKind::kNeverAnswered, RowServer::kNobody, true, ""},
#define JVAPI_REQUEST(area, name, answer) \
  {#name, 1, PageFunctionKind::kRequest, RowServer::kBrowser, false, #area "::" #name},
#include "bridge/common/rows.def"
};

struct PageFunction {
  std::string_view name;
  int parameters;  // 0 or 1; every parameter is a string
  PageFunctionKind kind;
  std::string_view operation;  // kLocal only: the name of the function it runs
};

namespace rows {

constexpr size_t Count(bool (*counts)(const OperationRow& row)) {
  size_t count = 0;
  for (const OperationRow& row : kOperationRows) count += counts(row) ? 1 : 0;
  return count;
}

constexpr bool OnPage(const OperationRow& row) { return row.onPage; }
constexpr bool Answered(const OperationRow& row) { return row.server == RowServer::kBrowser; }

// "items::getItem" -> "getItem".
constexpr std::string_view Unqualified(std::string_view function) {
  const size_t colons = function.rfind("::");
  return colons == std::string_view::npos ? function : function.substr(colons + 2);
}

constexpr auto PageFunctionsInOrder() {
  std::array<PageFunction, Count(OnPage)> functions{};
  size_t next = 0;
  for (const OperationRow& row : kOperationRows) {
    if (!row.onPage) continue;
    const std::string_view operation =
        row.kind == PageFunctionKind::kLocal ? Unqualified(row.function) : std::string_view();
    functions[next++] = {row.name, row.parameters, row.kind, operation};
  }
  return functions;
}

constexpr auto AnsweredNames() {
  std::array<std::string_view, Count(Answered)> names{};
  size_t next = 0;
  for (const OperationRow& row : kOperationRows) {
    if (Answered(row)) names[next++] = row.name;
  }
  return names;
}

}  // namespace rows

// In the order the page object lists them: the rows' order.
inline constexpr auto kPageFunctions = rows::PageFunctionsInOrder();
// The requests the dispatcher answers, in the rows' order (it finds them by name: the order
// shows nowhere).
inline constexpr auto kDispatcherNames = rows::AnsweredNames();

// Exact, case-sensitive lookups; null / false when absent.
const PageFunction* FindPageFunction(std::string_view name);
bool IsDispatcherName(std::string_view name);

namespace rows {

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

// A call passes 0 or 1 texts, and a request the browser answers has a request kind (the
// other macros set their kind themselves).
constexpr bool RowIsConsistent(const OperationRow& row) {
  return (row.parameters == 0 || row.parameters == 1) &&
         (row.server != RowServer::kBrowser || IsRequestKind(row.kind));
}

constexpr bool RowsAreConsistent() {
  for (const OperationRow& row : kOperationRows) {
    if (!RowIsConsistent(row)) return false;
  }
  return true;
}

static_assert(NamesAreUnique(), "each name has one row");
static_assert(RowsAreConsistent(), "a row's kind and macro disagree");

}  // namespace rows

}  // namespace wd::bridge
