#include "bridge/render/jvapi_msg.h"

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string_view>

#include "bridge/common/jvapi_tables.h"
#include "bridge/ops/local_operations.h"
#include "bridge/render/page_callback.h"
#include "bridge/render/page_text.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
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
#define JVAPI_LOCAL(page, dispatcher, name, parameters, kind, function) {name, &function},
#include "bridge/common/rows/all.def"
};

const LocalFunction* FindLocalFunction(std::string_view name) {
  for (const LocalFunction& function : kLocalFunctions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

// What one page function of one page needs when the page calls it.
struct FunctionBinding {
  const PageFunction* function;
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
  // First the context: making it for a new document clears the window object (and with it the
  // kept callback) before the comparison.
  const JSCContextPtr context(webkit_frame_get_js_context(frame));
  const auto* kept =
      static_cast<KeptCallback*>(g_object_get_data(G_OBJECT(page), kPageCallbackKey));
  if (kept != nullptr && (*kept)->Context() == context.get()) return *kept;
  if (host.ServiceMainFrame(page) != frame) return nullptr;
  auto* made = new KeptCallback(std::make_shared<const PageCallback>(context.get()));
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
  JSCValuePtr object(jsc_value_new_object(context.get(), nullptr, nullptr));
  const uint64_t pageId = webkit_web_page_get_id(page);
  for (const PageFunction& function : kPageFunctions) {
    const std::string name(function.name);
    auto* binding = new FunctionBinding{&function, pageId};
    JSCValuePtr value(jsc_value_new_function_variadic(
        context.get(), name.c_str(),
        G_CALLBACK(+[](GPtrArray* args, gpointer data) noexcept -> JSCValue* {
          auto* bound = static_cast<FunctionBinding*>(data);
          JSCValue* result = base::Guarded("jvapi call", static_cast<JSCValue*>(nullptr), [&] {
            return TJVApiMsg::Call(*bound->function, bound->pageId, args);
          });
          return result != nullptr ? result : jsc_value_new_undefined(jsc_context_get_current());
        }),
        binding, +[](gpointer data) { delete static_cast<FunctionBinding*>(data); },
        JSC_TYPE_VALUE));
    jsc_value_object_set_property(object.get(), name.c_str(), value.get());
  }
  jsc_context_set_value(context.get(), "jvapi", object.get());
}

}  // namespace

JSCValue* TJVApiMsg::Call(const PageFunction& function, uint64_t pageId, GPtrArray* args) {
  JSCContext* context = jsc_context_get_current();
  const guint count = args != nullptr ? args->len : 0;
  bool valid = count == static_cast<guint>(function.parameters);
  for (guint i = 0; valid && i < count; ++i) {
    valid = jsc_value_is_string(static_cast<JSCValue*>(g_ptr_array_index(args, i)));
  }
  if (!valid) return jsc_value_new_undefined(context);

  const std::string argument =
      count == 1 ? PageText(static_cast<JSCValue*>(g_ptr_array_index(args, 0))) : std::string();
  if (function.kind == PageFunctionKind::kLocal) {
    const LocalFunction* local = FindLocalFunction(function.name);
    if (local == nullptr) return jsc_value_new_undefined(context);
    return NewPageString(context, local->run(argument));
  }
  SendBridgeMessage(
      pageId, std::string(function.name),
      function.kind == PageFunctionKind::kRequestEmptyArgument ? std::string() : argument);
  return function.kind == PageFunctionKind::kRequestNoResult ? jsc_value_new_undefined(context)
                                                             : jsc_value_new_string(context, "");
}

std::string TJVApiMsg::SendBridgeMessage(uint64_t pageId, const std::string& name,
                                         const std::string& argument) {
  engine::WebExtensionHost* host = engine::WebExtensionHost::Instance();
  WebKitWebPage* page =
      host != nullptr ? webkit_web_extension_get_page(host->Extension(), pageId) : nullptr;
  if (page != nullptr) engine::WebExtensionHost::SendToView(page, {name, {argument}});
  return "";
}

bool RunBridgeCallback(const engine::WebExtensionHost& host, WebKitWebPage* page,
                       const engine::ProcessMessage& message) {
  const KeptCallback callback = MainFrameCallback(host, page);
  if (!callback) return false;
  return callback->Call(message.args.empty() ? std::string() : message.args[0]);
}

void RegisterBridgeExtension(engine::WebExtensionHost& host) {
  const std::string origin = host.ServiceOrigin();
  host.SetWindowObjectClearedHandler(
      [origin](WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world) {
        DefinePageObject(page, frame, world, origin);
      });
  // The host lives as long as the process.
  // Answers come back named after their request; a message of any other name is not one.
  host.SetPageMessageHandler(
      [&host](WebKitWebPage* page, const engine::ProcessMessage& message, WebKitUserMessage*) {
        if (!IsDispatcherName(message.name)) return false;
        RunBridgeCallback(host, page, message);
        return true;
      });
}

}  // namespace wd::bridge
