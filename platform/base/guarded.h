// Code that GLib, GTK or WebKit calls back: no C++ exception may cross their C frames.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/base/debug.h"

namespace wd::base {

// Runs `body` and answers its value. An exception is written to the debug output as
// "<where>: <message>", and `fallback` is answered instead.
template <typename R, typename F>
R Guarded(std::string_view where, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    DebugOutput(std::string(where) + ": " + e.what());
  } catch (...) {
    DebugOutput(std::string(where) + ": unknown failure");
  }
  return fallback;
}

// The same for a body without a value.
template <typename F>
void Guarded(std::string_view where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    DebugOutput(std::string(where) + ": " + e.what());
  } catch (...) {
    DebugOutput(std::string(where) + ": unknown failure");
  }
}

}  // namespace wd::base
