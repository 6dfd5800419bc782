// The engine's floor for a page -> native -> page round trip, beside the bridge in the same web
// process: a minimal web-process extension that gives the page floorMD5(text, callback), sends
// the text as a user message of the extension to the browser process and calls `callback`
// with the reply. bridge_bench answers the message on the web context (the digest, as the
// bridge's MD5 does). Nothing else: no checks, no copies beyond what WebKit makes.
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr char kMessage[] = "bench.FloorMD5";

void Replied(GObject* source, GAsyncResult* result, gpointer data) {
  auto* callback = static_cast<JSCValue*>(data);
  WebKitUserMessage* reply = webkit_web_extension_send_message_to_context_finish(
      WEBKIT_WEB_EXTENSION(source), result, nullptr);
  if (reply != nullptr) {
    const char* digest = g_variant_get_string(webkit_user_message_get_parameters(reply), nullptr);
    JSCValue* value = jsc_value_function_call(callback, G_TYPE_STRING, digest, G_TYPE_NONE);
    if (value != nullptr) g_object_unref(value);
    g_object_unref(reply);
  }
  g_object_unref(callback);
}

void Call(const char* text, JSCValue* callback, gpointer extension) {
  webkit_web_extension_send_message_to_context(
      WEBKIT_WEB_EXTENSION(extension),
      webkit_user_message_new(kMessage, g_variant_new_string(text)), nullptr, Replied,
      g_object_ref(callback));
}

void WindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                         gpointer extension) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function =
      jsc_value_new_function(context, "floorMD5", G_CALLBACK(Call), extension, nullptr, G_TYPE_NONE,
                             2, G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(context, "floorMD5", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(
    WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(WindowObjectCleared), extension);
}
