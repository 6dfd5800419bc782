#include "bridge/render/page_callback.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "bridge/render/page_text.h"

namespace wd::bridge {

namespace {

// Only a text that is one JSON object is parsed; any other text, also one that only begins
// with "{", arrives as a string. The text is read once, by the page's parser: a text that it
// refuses is no object.
constexpr char kFunction[] =
    "(function (answer, mayBeObject) {\n"
    "  let value = answer;\n"
    "  if (mayBeObject) {\n"
    "    try {\n"
    "      value = JSON.parse(answer);\n"
    "    } catch (e) {\n"
    "    }\n"
    "  }\n"
    "  $jvapi.currCallBack(value);\n"
    "})";

}  // namespace

PageCallback::PageCallback(JSGlobalContextRef context) : context_(JSGlobalContextRetain(context)) {
  JSStringRef script = JSStringCreateWithUTF8CString(kFunction);
  const JSValueRef made = JSEvaluateScript(context_, script, nullptr, nullptr, 1, nullptr);
  JSStringRelease(script);
  if (made != nullptr && JSValueIsObject(context_, made)) {
    const JSObjectRef function = JSValueToObject(context_, made, nullptr);
    if (function != nullptr && JSObjectIsFunction(context_, function)) {
      function_ = function;
      JSValueProtect(context_, function_);
    }
  }
}

PageCallback::~PageCallback() {
  if (function_ != nullptr) JSValueUnprotect(context_, function_);
  JSGlobalContextRelease(context_);
}

bool PageCallback::Call(std::string_view answer) const {
  if (function_ == nullptr) return false;
  const JSValueRef arguments[] = {
      NewPageStringValue(context_, answer),
      JSValueMakeBoolean(context_, !answer.empty() && answer.front() == '{'),
  };
  // An exception of the page's script ends here.
  JSObjectCallAsFunction(context_, function_, nullptr, 2, arguments, nullptr);
  return true;
}

}  // namespace wd::bridge
