// How an answer of the browser process reaches the page: a function of the page's world calls
// "$jvapi.currCallBack" with it. The function is made once per window object; each answer is
// handed to it as a string value, so no answer ever becomes script text (nothing to escape,
// nothing to compile per answer).
//
// Threads: the thread of the context (the web process's main thread).
#pragma once

#include <string_view>

typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef struct OpaqueJSValue* JSObjectRef;

namespace wd::bridge {

class PageCallback {
 public:
  // Makes the function in `context`, the page's world of one window object, and holds the
  // context.
  explicit PageCallback(JSGlobalContextRef context);
  ~PageCallback();
  PageCallback(const PageCallback&) = delete;
  PageCallback& operator=(const PageCallback&) = delete;

  // The context the function belongs to.
  JSGlobalContextRef Context() const { return context_; }

  // Calls "$jvapi.currCallBack" with `answer`: a text that is one JSON object as that object
  // (JSON.parse on the page's side), any other text as the string itself, NUL characters
  // included and invalid UTF-8 as U+FFFD. "$jvapi" and JSON are the page's own, looked up at
  // each call. An exception there (also a page without the callback) stays the page's own.
  // False when the function could not be made.
  bool Call(std::string_view answer) const;

 private:
  JSGlobalContextRef context_;
  JSObjectRef function_ = nullptr;  // protected while this lives
};

}  // namespace wd::bridge
