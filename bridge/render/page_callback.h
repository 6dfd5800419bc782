// How an answer of the browser process reaches the page: a function of the page's world calls
// "$jvapi.currCallBack" with it. The function is made once per window object; each answer is
// handed to it as a string value, so no answer ever becomes script text (nothing to escape,
// nothing to compile per answer).
//
// Threads: the thread of the context (the web process's main thread).
#pragma once

#include <string_view>

#include "platform/base/glib_ptr.h"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace wd::bridge {

class PageCallback {
 public:
  // Makes the function in `context`, the page's world of one window object.
  explicit PageCallback(JSCContext* context);

  // The context the function belongs to.
  JSCContext* Context() const { return context_.get(); }

  // Calls "$jvapi.currCallBack" with `answer`: a text that is one JSON object as that object
  // (JSON.parse on the page's side), any other text as the string itself, NUL characters
  // included and invalid UTF-8 as U+FFFD. "$jvapi" and JSON are the page's own, looked up at
  // each call. An exception there (also a page without the callback) stays the page's own.
  // False when the function could not be made. `nulFollows`: a NUL follows the answer's end
  // (answer.data()[answer.size()]), so a text without NUL characters is handed over as it is.
  bool Call(std::string_view answer, bool nulFollows = false) const;

 private:
  base::GObjectPtr<JSCContext> context_;
  base::GObjectPtr<JSCValue> function_;
};

}  // namespace wd::bridge
