// The names of the page bridge: the functions of the page object "jvapi" and the requests the
// browser process answers.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace wd::bridge {

enum class PageFunctionKind {
  // Sends a request named after the function with the page's text; returns "" at once.
  // Three of these names are never answered (the browser process knows no such request).
  kRequest,
  // The same, but the request carries "" whatever the page passed.
  kRequestEmptyArgument,
  // Sends the request and gives the page no value.
  kRequestNoResult,
  // Runs `operation` inside the web process and returns its answer.
  kLocal,
};

struct PageFunction {
  std::string_view name;
  int parameters;  // 0 or 1; every parameter is a string
  PageFunctionKind kind;
  std::string_view operation;  // kLocal only: the operation it runs
};

// In the order the page object lists them.
extern const std::array<PageFunction, 85> kPageFunctions;
// The requests the browser process answers, in the order it compares them.
extern const std::array<std::string_view, 74> kDispatcherNames;

// An operation as the tables that run them hold it: a request text to an answer text.
struct Operation {
  std::string_view name;
  std::string (*run)(const std::string& data);
};

// Exact, case-sensitive lookups; null / false when absent.
const PageFunction* FindPageFunction(std::string_view name);
bool IsDispatcherName(std::string_view name);
const Operation* FindOperation(std::span<const Operation> table, std::string_view name);

}  // namespace wd::bridge
