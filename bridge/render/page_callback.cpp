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

bool PageCallback::Call(std::string_view answer) const {
  if (!function_) return false;
  // The answer writer's texts are valid UTF-8 (and pass a quick look); a plain answer may
  // carry bytes from outside, which the conversion would refuse.
  std::string repaired;
  if (!base::IsValidUtf8(answer)) {
    repaired = base::ToValidUtf8(answer);
    answer = repaired;
  }
  const base::GObjectPtr<JSCValue> text(NewPageString(context_.get(), answer));
  const gboolean mayBeObject = !answer.empty() && answer.front() == '{' ? TRUE : FALSE;
  const base::GObjectPtr<JSCValue> result(jsc_value_function_call(
      function_.get(), JSC_TYPE_VALUE, text.get(), G_TYPE_BOOLEAN, mayBeObject, G_TYPE_NONE));
  jsc_context_clear_exception(context_.get());
  return true;
}

}  // namespace wd::bridge
