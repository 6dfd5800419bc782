#include "bridge/render/page_callback.h"

#include <jsc/jsc.h>

#include <string>

#include "bridge/render/page_text.h"
#include "platform/base/text.h"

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

PageCallback::PageCallback(JSCContext* context)
    : context_(JSC_CONTEXT(g_object_ref(context))),
      function_(jsc_context_evaluate(context, kFunction, -1)) {
  jsc_context_clear_exception(context);
  if (function_ && !jsc_value_is_function(function_.get())) function_.reset();
}

bool PageCallback::Call(std::string_view answer, bool nulFollows) const {
  if (!function_) return false;
  // The answer writer's texts are valid UTF-8 (and pass a quick look); a plain answer may
  // carry bytes from outside, which the conversion would refuse.
  std::string repaired;
  if (!base::IsValidUtf8(answer)) {
    repaired = base::ToValidUtf8(answer);
    answer = repaired;
    nulFollows = true;
  }
  const gboolean mayBeObject = !answer.empty() && answer.front() == '{' ? TRUE : FALSE;
  // A C string is handed to the engine as it is; a text with NUL characters in it becomes a
  // string value first.
  const bool cString = nulFollows && answer.find('\0') == std::string_view::npos;
  const base::GObjectPtr<JSCValue> text(cString ? nullptr : NewPageString(context_.get(), answer));
  const base::GObjectPtr<JSCValue> result(
      cString ? jsc_value_function_call(function_.get(), G_TYPE_STRING, answer.data(),
                                        G_TYPE_BOOLEAN, mayBeObject, G_TYPE_NONE)
              : jsc_value_function_call(function_.get(), JSC_TYPE_VALUE, text.get(), G_TYPE_BOOLEAN,
                                        mayBeObject, G_TYPE_NONE));
  jsc_context_clear_exception(context_.get());
  return true;
}

}  // namespace wd::bridge
