// The render half of the page bridge, inside every web process: the page object "jvapi" and
// the callback that hands the browser process's answers to the page.
//
// Threads: the web process's main thread, which also runs the page's scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/process_message.h"

typedef struct _JSCValue JSCValue;
typedef struct _WebKitWebPage WebKitWebPage;

namespace wd::engine {
class WebExtensionHost;
}

namespace wd::bridge {

struct PageFunction;

// Defines "jvapi" in every frame of the service's origin (the host's ServiceOrigin) and
// installs the callback, which takes the browser process's reply to a request's message as its
// answer; no other message is one. Once per web process.
void RegisterBridgeExtension(engine::WebExtensionHost& host);

// Runs "$jvapi.currCallBack(...)" with `answer`, a text a NUL follows (the reply to a
// request's message), in the main frame of `page`, when that frame shows the service's
// origin. Answers whether it ran.
bool RunBridgeCallback(const engine::WebExtensionHost& host, WebKitWebPage* page,
                       std::string_view answer);

class TJVApiMsg {
 public:
  TJVApiMsg() = delete;

  // The page's call of a request function (the page's world has checked the call): sends the
  // request with the page's text `text`, whose length in UTF-16 units is `length`.
  static void Send(const PageFunction& function, uint64_t pageId, JSCValue* text, double length);
  // The same with the page's text in UTF-8, whole.
  static void Send(const PageFunction& function, uint64_t pageId, std::string text);
  // The page's call of a local function: its answer (a new reference), or null when the
  // function has no operation here.
  static JSCValue* RunLocal(const PageFunction& function, JSCValue* text, double length);

 private:
  // Sends the request `name` with `argument` from the page to the browser process.
  static std::string SendBridgeMessage(uint64_t pageId, const std::string& name,
                                       std::string argument);
};

}  // namespace wd::bridge
