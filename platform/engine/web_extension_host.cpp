#include "platform/engine/web_extension_host.h"

#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/url.h"

namespace wd::engine {

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

ProcessMessage FromUserMessage(WebKitUserMessage* message) {
  return {Text(webkit_user_message_get_name(message)),
          ArgsFromVariant(webkit_user_message_get_parameters(message))};
}

WebKitUserMessage* ToUserMessage(const ProcessMessage& message) {
  return webkit_user_message_new(message.name.c_str(), ArgsToVariant(message.args));
}

// The one host of the web process: WebKit loads the module once and keeps it loaded for the
// life of the process, and its signals need one object to reach.
std::unique_ptr<WebExtensionHost>& TheHost() {
  static std::unique_ptr<WebExtensionHost> host;
  return host;
}

}  // namespace

WebExtensionHost::WebExtensionHost(WebKitWebExtension* extension, std::string programFolder,
                                   std::string serviceOrigin)
    : extension_(extension),
      programFolder_(std::move(programFolder)),
      serviceOrigin_(std::move(serviceOrigin)),
      world_(webkit_script_world_new_with_name("wendrel-host")) {}

WebExtensionHost& WebExtensionHost::Start(WebKitWebExtension* extension, GVariant* userData) {
  std::unique_ptr<WebExtensionHost>& host = TheHost();
  if (host) return *host;
  host.reset(new WebExtensionHost(extension, InitializationText(userData, "programFolder"),
                                  InitializationText(userData, "serviceOrigin")));
  // The host lives as long as the process, so these handlers are never disconnected.
  g_signal_connect(
      extension, "page-created",
      G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer self) noexcept {
        base::Guarded("web extension page-created", FALSE, [&] {
          static_cast<WebExtensionHost*>(self)->PageCreated(page);
          return FALSE;
        });
      }),
      host.get());
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(+[](WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                  gpointer self) noexcept {
                     base::Guarded("web extension window-object-cleared", FALSE, [&] {
                       static_cast<WebExtensionHost*>(self)->WindowObjectCleared(world, page,
                                                                                 frame);
                       return FALSE;
                     });
                   }),
                   host.get());
  return *host;
}

WebExtensionHost* WebExtensionHost::Instance() { return TheHost().get(); }

std::string WebExtensionHost::InitializationText(GVariant* userData, const char* key) {
  if (userData == nullptr || !g_variant_is_of_type(userData, G_VARIANT_TYPE_VARDICT)) return "";
  const gchar* text = nullptr;
  if (!g_variant_lookup(userData, key, "&s", &text)) return "";
  return Text(text);
}

void WebExtensionHost::SetWindowObjectClearedHandler(WindowObjectClearedHandler handler) {
  windowObjectCleared_ = std::move(handler);
}

void WebExtensionHost::SetPageMessageHandler(PageMessageHandler handler) {
  pageMessage_ = std::move(handler);
}

void WebExtensionHost::PageCreated(WebKitWebPage* page) {
  g_signal_connect(
      page, "user-message-received",
      G_CALLBACK(+[](WebKitWebPage* p, WebKitUserMessage* message, gpointer self) noexcept {
        return base::Guarded("web extension user-message-received", FALSE, [&] {
          return static_cast<WebExtensionHost*>(self)->PageMessage(p, message) ? TRUE : FALSE;
        });
      }),
      this);
}

void WebExtensionHost::WindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                           WebKitFrame* frame) {
  if (windowObjectCleared_) windowObjectCleared_(page, frame, world);
}

bool WebExtensionHost::PageMessage(WebKitWebPage* page, WebKitUserMessage* message) {
  const ProcessMessage received = FromUserMessage(message);
  if (received.name == kProbeMessage) {
    Reply(message, ProcessMessage{kProbeMessage, {programFolder_, std::to_string(getpid())}});
    return true;
  }
  if (received.name == kPageScriptMessage) {
    if (!received.args.empty()) RunInMainFrame(page, received.args[0]);
    return true;
  }
  return pageMessage_ && pageMessage_(page, received, message);
}

void WebExtensionHost::Reply(WebKitUserMessage* request, const ProcessMessage& answer) {
  webkit_user_message_send_reply(request, ToUserMessage(answer));
}

std::string WebExtensionHost::DocumentUrl(WebKitFrame* frame) const {
  const base::GObjectPtr<JSCContext> context(
      webkit_frame_get_js_context_for_script_world(frame, world_.get()));
  const base::GObjectPtr<JSCValue> url(jsc_context_evaluate(context.get(), "document.URL", -1));
  jsc_context_clear_exception(context.get());
  if (!url || !jsc_value_is_string(url.get())) return "";
  const base::GCharPtr text(jsc_value_to_string(url.get()));
  return Text(text.get());
}

bool WebExtensionHost::RunInMainFrame(WebKitWebPage* page, const std::string& script) const {
  // Still the one way to reach a page's main frame from the web process.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  if (frame == nullptr || serviceOrigin_.empty() ||
      base::OriginOf(DocumentUrl(frame)) != serviceOrigin_)
    return false;
  const base::GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  const base::GObjectPtr<JSCValue> result(
      jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
  jsc_context_clear_exception(context.get());
  return true;
}

void WebExtensionHost::SendToView(WebKitWebPage* page, const ProcessMessage& message,
                                  ReplyHandler onReply) {
  if (!onReply) {
    webkit_web_page_send_message_to_view(page, ToUserMessage(message), nullptr, nullptr, nullptr);
    return;
  }
  auto* pending = new ReplyHandler(std::move(onReply));
  webkit_web_page_send_message_to_view(
      page, ToUserMessage(message), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<ReplyHandler> handler(static_cast<ReplyHandler*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply =
            webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
        base::GErrorPtr errorOwner(error);
        if (reply != nullptr) g_object_ref_sink(reply);
        base::GObjectPtr<WebKitUserMessage> replyOwner(reply);
        base::Guarded("web extension message reply", FALSE, [&] {
          (*handler)(reply != nullptr,
                     reply != nullptr ? FromUserMessage(reply) : ProcessMessage{});
          return FALSE;
        });
      },
      pending);
}

}  // namespace wd::engine
