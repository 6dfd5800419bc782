#include "bridge/render/jvapi_msg.h"

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string_view>

#include "bridge/common/jvapi_tables.h"
#include "bridge/ops/file_data.h"
#include "bridge/ops/files.h"
#include "bridge/ops/items.h"
#include "bridge/render/page_callback.h"
#include "bridge/render/page_text.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/json_text.h"
#include "platform/base/url.h"
#include "platform/engine/web_extension_host.h"

namespace wd::bridge {

namespace {

using JSCContextPtr = base::GObjectPtr<JSCContext>;
using JSCValuePtr = base::GObjectPtr<JSCValue>;

// The page's local functions, each with the operation it runs here.
struct LocalFunction {
  std::string_view name;
  std::string (*run)(const std::string& data);
};

constexpr LocalFunction kLocalFunctions[] = {
#define JVAPI_LOCAL(area, name, parameters, function) {#name, &area::function},
#include "bridge/common/rows.def"
};

const LocalFunction* FindLocalFunction(std::string_view name) {
  for (const LocalFunction& function : kLocalFunctions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

// The page's functions are functions of the page's world: each checks its call (the number
// of arguments and that each is a string) and hands the text with its length in UTF-16 units
// to a native function of the window object: `local` for a local function, and for a request
// `sendText`, which takes the engine's plain conversion of a short text when it is whole, or
// else `send`, which reads the string value whole. The length tells whether a text is whole
// without asking the engine again, and a request's "" is the script's own value. No native
// function is reachable from the page: the maker holds them.
constexpr char kPageFunctionMaker[] =
    "(function (sendText, send, local) {\n"
    "  return function (place, parameters, answered, isLocal) {\n"
    "    return function () {\n"
    "      if (arguments.length !== parameters) return undefined;\n"
    "      const text = parameters === 1 ? arguments[0] : '';\n"
    "      if (typeof text !== 'string') return undefined;\n"
    "      if (isLocal) return local(place, text, text.length);\n"
    "      if (text.length > 4096 || !sendText(place, text, text.length))\n"
    "        send(place, text, text.length);\n"
    "      return answered ? '' : undefined;\n"
    "    };\n"
    "  };\n"
    "})";

// The page function at `place` of kPageFunctions; null for any other place.
const PageFunction* FunctionAt(int place) {
  return place >= 0 && static_cast<size_t>(place) < kPageFunctions.size() ? &kPageFunctions[place]
                                                                          : nullptr;
}

// What the native functions of one window object need: the page they belong to.
struct PageBinding {
  uint64_t pageId;
};

bool IsServiceOrigin(const char* uri, const std::string& serviceOrigin) {
  return uri != nullptr && !serviceOrigin.empty() && base::OriginOf(uri) == serviceOrigin;
}

// The callback of a page's main frame, kept on the page (and freed with it) while the main
// frame shows the window object it was made for. It is made only once the document there has
// been found of the service's origin; a document keeps its origin, and a new window object
// drops the kept callback (DefinePageObject), so later answers to the same window object need
// no check of the address. Shared: the page's callback may run anything, so the callback stays
// alive through its own call.
using KeptCallback = std::shared_ptr<const PageCallback>;
constexpr char kPageCallbackKey[] = "wd-bridge-page-callback";

// The callback of the main frame's window object; null while the document there is not of the
// service's origin.
KeptCallback MainFrameCallback(const engine::WebExtensionHost& host, WebKitWebPage* page) {
  WebKitFrame* frame = engine::WebExtensionHost::MainFrame(page);
  if (frame == nullptr) return nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // First the context: making it for a new document clears the window object (and with it the
  // kept callback) before the comparison. The callback uses the engine's C interface, whose
  // strings are made from UTF-16 at once; the frame's context there is still reached this way.
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
#pragma GCC diagnostic pop
  if (context == nullptr) return nullptr;
  const auto* kept =
      static_cast<KeptCallback*>(g_object_get_data(G_OBJECT(page), kPageCallbackKey));
  if (kept != nullptr && (*kept)->Context() == context) return *kept;
  if (host.ServiceMainFrame(page) != frame) return nullptr;
  auto* made = new KeptCallback(std::make_shared<const PageCallback>(context));
  g_object_set_data_full(
      G_OBJECT(page), kPageCallbackKey, made,
      +[](gpointer data) { delete static_cast<KeptCallback*>(data); });
  return *made;
}

void DefinePageObject(WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world,
                      const std::string& serviceOrigin) {
  if (world == webkit_script_world_get_default() && webkit_frame_is_main_frame(frame)) {
    // A new window object in the main frame: the callback of the last one lets it go.
    g_object_set_data(G_OBJECT(page), kPageCallbackKey, nullptr);
  }
  if (world != webkit_script_world_get_default() ||
      !IsServiceOrigin(webkit_frame_get_uri(frame), serviceOrigin)) {
    return;
  }
  JSCContextPtr context(webkit_frame_get_js_context_for_script_world(frame, world));
  const uint64_t pageId = webkit_web_page_get_id(page);
  auto unbind = +[](gpointer data) { delete static_cast<PageBinding*>(data); };
  // The engine converts a short text to UTF-8 itself (a text of up to 4096 units converts
  // to at most 12 KiB); false when the conversion is not the whole text.
  JSCValuePtr sendText(jsc_value_new_function(
      context.get(), nullptr,
      G_CALLBACK(+[](int place, const char* text, double length, gpointer data) noexcept {
        return base::Guarded("jvapi call", gboolean(TRUE), [&] {
          const std::string_view converted = text != nullptr ? text : "";
          if (!IsWholePageText(converted, length)) return gboolean(FALSE);
          if (const PageFunction* function = FunctionAt(place)) {
            TJVApiMsg::Send(*function, static_cast<PageBinding*>(data)->pageId,
                            std::string(converted));
          }
          return gboolean(TRUE);
        });
      }),
      new PageBinding{pageId}, unbind, G_TYPE_BOOLEAN, 3, G_TYPE_INT, G_TYPE_STRING,
      G_TYPE_DOUBLE));
  JSCValuePtr send(jsc_value_new_function(
      context.get(), nullptr,
      G_CALLBACK(+[](int place, JSCValue* text, double length, gpointer data) noexcept {
        base::Guarded("jvapi call", [&] {
          if (const PageFunction* function = FunctionAt(place))
            TJVApiMsg::Send(*function, static_cast<PageBinding*>(data)->pageId, text, length);
        });
      }),
      new PageBinding{pageId}, unbind, G_TYPE_NONE, 3, G_TYPE_INT, JSC_TYPE_VALUE, G_TYPE_DOUBLE));
  JSCValuePtr local(jsc_value_new_function(
      context.get(), nullptr,
      G_CALLBACK(+[](int place, JSCValue* text, double length, gpointer) noexcept -> JSCValue* {
        JSCValue* result = base::Guarded("jvapi call", static_cast<JSCValue*>(nullptr), [&] {
          const PageFunction* function = FunctionAt(place);
          return function != nullptr ? TJVApiMsg::RunLocal(*function, text, length) : nullptr;
        });
        return result != nullptr ? result : jsc_value_new_undefined(jsc_context_get_current());
      }),
      nullptr, nullptr, JSC_TYPE_VALUE, 3, G_TYPE_INT, JSC_TYPE_VALUE, G_TYPE_DOUBLE));
  JSCValuePtr maker(jsc_context_evaluate(context.get(), kPageFunctionMaker, -1));
  JSCValuePtr make(maker ? jsc_value_function_call(maker.get(), JSC_TYPE_VALUE, sendText.get(),
                                                   JSC_TYPE_VALUE, send.get(), JSC_TYPE_VALUE,
                                                   local.get(), G_TYPE_NONE)
                         : nullptr);
  if (!make || !jsc_value_is_function(make.get())) {
    jsc_context_clear_exception(context.get());
    return;
  }
  JSCValuePtr object(jsc_value_new_object(context.get(), nullptr, nullptr));
  for (size_t place = 0; place < kPageFunctions.size(); ++place) {
    const PageFunction& function = kPageFunctions[place];
    const JSCValuePtr value(jsc_value_function_call(
        make.get(), G_TYPE_INT, static_cast<int>(place), G_TYPE_INT, function.parameters,
        G_TYPE_BOOLEAN, function.kind != PageFunctionKind::kRequestNoResult, G_TYPE_BOOLEAN,
        function.kind == PageFunctionKind::kLocal, G_TYPE_NONE));
    jsc_value_object_set_property(object.get(), std::string(function.name).c_str(), value.get());
  }
  jsc_context_set_value(context.get(), "jvapi", object.get());
}

}  // namespace

void TJVApiMsg::Send(const PageFunction& function, uint64_t pageId, JSCValue* text, double length) {
  Send(function, pageId,
       function.kind == PageFunctionKind::kRequestEmptyArgument ? std::string()
                                                                : PageText(text, length));
}

void TJVApiMsg::Send(const PageFunction& function, uint64_t pageId, std::string text) {
  if (function.kind == PageFunctionKind::kRequestEmptyArgument) text.clear();
  SendBridgeMessage(pageId, std::string(function.name), std::move(text));
}

JSCValue* TJVApiMsg::RunLocal(const PageFunction& function, JSCValue* text, double length) {
  const LocalFunction* local = FindLocalFunction(function.name);
  if (local == nullptr) return nullptr;
  // The page gets this answer as text: in plain ASCII, as the bridge has always written it.
  return NewPageString(jsc_context_get_current(),
                       base::AsciiJsonText(local->run(PageText(text, length))));
}

std::string TJVApiMsg::SendBridgeMessage(uint64_t pageId, const std::string& name,
                                         std::string argument) {
  engine::WebExtensionHost* host = engine::WebExtensionHost::Instance();
  WebKitWebPage* page =
      host != nullptr ? webkit_web_extension_get_page(host->Extension(), pageId) : nullptr;
  if (page != nullptr) host->SendRequest(page, name, std::move(argument));
  return "";
}

bool RunBridgeCallback(const engine::WebExtensionHost& host, WebKitWebPage* page,
                       std::string_view answer) {
  const KeptCallback callback = MainFrameCallback(host, page);
  if (!callback) return false;
  return callback->Call(answer);
}

void RegisterBridgeExtension(engine::WebExtensionHost& host) {
  const std::string origin = host.ServiceOrigin();
  host.SetWindowObjectClearedHandler(
      [origin](WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world) {
        DefinePageObject(page, frame, world, origin);
      });
  // The host lives as long as the process. An answer is the reply to its request's own
  // message; no other message from the browser process is one.
  host.SetAnswerHandler([&host](WebKitWebPage* page, std::string_view answer) {
    RunBridgeCallback(host, page, answer);
  });
}

}  // namespace wd::bridge
