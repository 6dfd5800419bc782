// Evaluates scripts in a real browser's page for GUI tests.
#pragma once

#include <string>

#include "platform/engine/browser.h"
#include "tests/support/main_loop.h"

namespace wd::test {

// The script's value as text, waited for while the main loop runs; "<no browser>" without a
// browser, "<error>" when the script fails or gives no value within the hang limit.
inline std::string EvaluateInPage(engine::Browser* browser, const std::string& script) {
  if (browser == nullptr) return "<no browser>";
  bool done = false;
  std::string result = "<error>";
  browser->EvaluateJavaScript(script, [&](bool ok, const std::string& value) {
    if (ok) result = value;
    done = true;
  });
  RunUntil([&] { return done; });
  return result;
}

}  // namespace wd::test
