#include "bridge/render/page_callback.h"

#include <jsc/jsc.h>

#include "bridge/common/answer_text.h"
#include "bridge/render/page_text.h"
#include "platform/base/text.h"

namespace wd::bridge {

namespace {

constexpr char kFunction[] =
    "(function (answer, isObject) {\n"
    "  $jvapi.currCallBack(isObject ? JSON.parse(answer) : answer);\n"
    "})";

// Only a text that is one JSON object is parsed on the page's side; any other text, also one
// that only begins with "{", arrives as a string.
bool IsObjectAnswer(const std::string& answer) {
  return !answer.empty() && answer.front() == '{' && Json::accept(answer);
}

}  // namespace

PageCallback::PageCallback(JSCContext* context)
    : context_(JSC_CONTEXT(g_object_ref(context))),
      function_(jsc_context_evaluate(context, kFunction, -1)) {
  jsc_context_clear_exception(context);
  if (function_ && !jsc_value_is_function(function_.get())) function_.reset();
}

bool PageCallback::Call(const std::string& answer) const {
  if (!function_) return false;
  const base::GObjectPtr<JSCValue> text(NewPageString(context_.get(), base::ToValidUtf8(answer)));
  const gboolean isObject = IsObjectAnswer(answer) ? TRUE : FALSE;
  const base::GObjectPtr<JSCValue> result(jsc_value_function_call(
      function_.get(), JSC_TYPE_VALUE, text.get(), G_TYPE_BOOLEAN, isObject, G_TYPE_NONE));
  jsc_context_clear_exception(context_.get());
  return true;
}

}  // namespace wd::bridge
