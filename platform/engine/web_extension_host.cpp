#include "platform/engine/web_extension_host.h"

#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>

#include "platform/base/debug.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/engine/sealed_text.h"

namespace wd::engine {

namespace {

// Valid while `message` and `sealed` live. False when the message's file is refused.
bool ViewOf(WebKitUserMessage* message, ProcessMessageView& view,
            std::unique_ptr<SealedText>& sealed) {
  const char* name = webkit_user_message_get_name(message);
  view.name = name != nullptr ? name : "";
  return ReadBody(webkit_user_message_get_parameters(message),
                  webkit_user_message_get_fd_list(message), view.args, sealed);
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

// The frame's window name and its document's origin (an about:blank or srcdoc document has
// its parent's), read in `world`, a world of the host's own: what the page's scripts did to
// their window object does not show there.
struct FrameIdentity {
  std::string name;
  std::string origin;
};
FrameIdentity IdentityOf(WebKitFrame* frame, WebKitScriptWorld* world) {
  const base::GObjectPtr<JSCContext> context(
      webkit_frame_get_js_context_for_script_world(frame, world));
  const base::GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  auto text = [&](const char* property) {
    const base::GObjectPtr<JSCValue> value(jsc_value_object_get_property(global.get(), property));
    std::string out;
    if (jsc_value_is_string(value.get()))
      out = base::GCharPtr(jsc_value_to_string(value.get())).get();
    return out;
  };
  FrameIdentity identity{text("name"), text("origin")};
  jsc_context_clear_exception(context.get());
  return identity;
}

void Evaluate(WebKitFrame* frame, const std::string& script) {
  const base::GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
  const base::GObjectPtr<JSCValue> result(
      jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
  jsc_context_clear_exception(context.get());
}

}  // namespace

// A frame held weakly, with the page it belongs to.
struct WebExtensionHost::SeenFrame {
  SeenFrame(WebKitFrame* frame, uint64_t page) : page(page) { g_weak_ref_init(&ref, frame); }
  ~SeenFrame() { g_weak_ref_clear(&ref); }
  SeenFrame(const SeenFrame&) = delete;
  SeenFrame& operator=(const SeenFrame&) = delete;
  // A new reference, or null once the frame is gone.
  WebKitFrame* Get() { return static_cast<WebKitFrame*>(g_weak_ref_get(&ref)); }

  GWeakRef ref;
  uint64_t page;
};

WebExtensionHost::~WebExtensionHost() = default;

WebExtensionHost::WebExtensionHost(WebKitWebExtension* extension, std::string programFolder,
                                   std::string serviceOrigin)
    : extension_(extension),
      programFolder_(std::move(programFolder)),
      serviceOrigin_(std::move(serviceOrigin)),
      ownWorld_(webkit_script_world_new()) {}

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
  return base::TextOrEmpty(text);
}

void WebExtensionHost::SetWindowObjectClearedHandler(WindowObjectClearedHandler handler) {
  windowObjectCleared_ = std::move(handler);
}

void WebExtensionHost::SetAnswerHandler(AnswerHandler handler) { answer_ = std::move(handler); }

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
  bool known = false;
  std::erase_if(frames_, [&](const std::unique_ptr<SeenFrame>& seen) {
    const base::GObjectPtr<WebKitFrame> alive(seen->Get());
    known = known || alive.get() == frame;
    return !alive;
  });
  if (!known && !webkit_frame_is_main_frame(frame))
    frames_.push_back(std::make_unique<SeenFrame>(frame, webkit_web_page_get_id(page)));
  if (windowObjectCleared_) windowObjectCleared_(page, frame, world);
}

bool WebExtensionHost::PageMessage(WebKitWebPage* page, WebKitUserMessage* message) {
  ProcessMessageView received;
  std::unique_ptr<SealedText> sealed;
  if (!ViewOf(message, received, sealed)) {
    base::DebugOutput("web extension: a message whose file is refused: " +
                      std::string(received.name));
    return true;
  }
  if (received.name == kProbeMessage) {
    Reply(message, ProcessMessage{kProbeMessage, {programFolder_, std::to_string(getpid())}});
    return true;
  }
  if (received.name == kPageScriptMessage) {
    if (!received.args.empty()) RunInMainFrame(page, std::string(received.args[0]));
    return true;
  }
  if (received.name == kFrameScriptMessage) {
    if (received.args.size() == 2)
      RunInNamedFrame(page, std::string(received.args[0]), std::string(received.args[1]));
    return true;
  }
  return false;
}

void WebExtensionHost::Reply(WebKitUserMessage* request, const ProcessMessage& answer) {
  webkit_user_message_send_reply(request, ToUserMessage(answer));
}

WebKitFrame* WebExtensionHost::MainFrame(WebKitWebPage* page) {
  // Still the one way to reach a page's main frame from the web process.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
}

WebKitFrame* WebExtensionHost::ServiceMainFrame(WebKitWebPage* page) const {
  // Still the one way to reach a page's document from the web process. The document is read
  // natively: nothing of the page's scripts is involved.
  WebKitFrame* frame = MainFrame(page);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitDOMDocument* document = webkit_web_page_get_dom_document(page);
  if (frame == nullptr || document == nullptr || serviceOrigin_.empty()) return nullptr;
  const base::GCharPtr url(webkit_dom_document_get_url(document));
#pragma GCC diagnostic pop
  if (url == nullptr) return nullptr;
  // The origin of the address last checked is kept: answers keep coming from one document.
  if (checkedUrl_ != url.get()) {
    checkedUrl_ = url.get();
    checkedIsService_ = base::OriginOf(checkedUrl_) == serviceOrigin_;
  }
  return checkedIsService_ ? frame : nullptr;
}

bool WebExtensionHost::RunInMainFrame(WebKitWebPage* page, const std::string& script) const {
  WebKitFrame* frame = ServiceMainFrame(page);
  if (frame == nullptr) return false;
  Evaluate(frame, script);
  return true;
}

bool WebExtensionHost::RunInNamedFrame(WebKitWebPage* page, const std::string& name,
                                       const std::string& script) const {
  if (ServiceMainFrame(page) == nullptr) return false;
  const uint64_t pageId = webkit_web_page_get_id(page);
  // A frame of another origin may carry the same name: it is passed over.
  for (const std::unique_ptr<SeenFrame>& seen : frames_) {
    if (seen->page != pageId || name.empty()) continue;
    const base::GObjectPtr<WebKitFrame> frame(seen->Get());
    if (!frame) continue;
    const FrameIdentity identity = IdentityOf(frame.get(), ownWorld_.get());
    if (identity.name != name || base::OriginOf(identity.origin) != serviceOrigin_) continue;
    Evaluate(frame.get(), script);
    return true;
  }
  return RunInMainFrame(page, script);
}

void WebExtensionHost::SendRequest(WebKitWebPage* page, const std::string& name,
                                   std::string argument) {
  // The host lives as long as the process.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(name.c_str(), TextToVariant(std::move(argument))), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) noexcept {
        base::Guarded("web extension answer", [&] {
          static_cast<const WebExtensionHost*>(self)->Answered(WEBKIT_WEB_PAGE(source), result);
        });
      },
      this);
}

void WebExtensionHost::Answered(WebKitWebPage* page, GAsyncResult* result) const {
  GError* error = nullptr;
  const base::GObjectPtr<WebKitUserMessage> answer(
      webkit_web_page_send_message_to_view_finish(page, result, &error));
  const base::GErrorPtr errorOwner(error);
  if (!answer || !answer_) return;
  std::unique_ptr<SealedText> sealed;
  if (const std::optional<std::string_view> text =
          ReadTextBody(webkit_user_message_get_parameters(answer.get()),
                       webkit_user_message_get_fd_list(answer.get()), sealed)) {
    answer_(page, *text);
  }
}

}  // namespace wd::engine
