#include "platform/engine/engine_app.h"

#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/thread_then.h"
#include "platform/engine/engine_detail.h"

namespace wd::engine {

namespace {

struct LocalScheme {
  std::string name;
  ResourceHandlerFactory factory;
};

GInputStream* BodyStream(ResourceResponse& response, gint64& length) {
  if (response.file.valid()) {
    length = response.fileLength;
    return g_unix_input_stream_new(response.file.release(), TRUE);
  }
  length = static_cast<gint64>(response.bytes.size());
  auto* bytes = new std::string(std::move(response.bytes));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// One request on its way: the handler works on a thread of its own, the request is finished
// from the main loop. Only the main thread touches `request`.
struct SchemeJob {
  std::unique_ptr<ResourceHandler> handler;
  std::string url;
  std::optional<ResourceResponse> response;  // none when the handler failed
};

void FinishSchemeRequest(WebKitURISchemeRequest* request,
                         std::optional<ResourceResponse>& response) {
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request failed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gint64 length = 0;
  base::GObjectPtr<GInputStream> stream(BodyStream(*response, length));
  base::GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response->status),
                                        response->statusText.c_str());
  webkit_uri_scheme_response_set_content_type(answer.get(), response->mimeType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The handler may read a hung mount or a folder of any size: it never runs on the main thread.
// A request whose page has gone meanwhile is finished all the same; WebKit drops the answer.
void ServeSchemeRequest(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const bool started = base::Guarded("scheme request", false, [&] {
    auto job = std::make_shared<SchemeJob>();
    job->handler = static_cast<LocalScheme*>(data)->factory();
    job->url = webkit_uri_scheme_request_get_uri(request);
    auto held = std::make_shared<base::GObjectPtr<WebKitURISchemeRequest>>(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    base::RunThenComplete(
        "scheme request",
        [job] {
          job->response = base::Guarded("scheme request", std::optional<ResourceResponse>(), [&] {
            job->handler->ProcessRequest(job->url);
            return std::optional<ResourceResponse>(job->handler->TakeResponse());
          });
          return true;
        },
        [job, held] { FinishSchemeRequest(held->get(), job->response); });
    return true;
  });
  if (!started) {
    std::optional<ResourceResponse> none;
    FinishSchemeRequest(request, none);
  }
}

void ApplyLocalScheme(WebKitWebContext* context, LocalScheme& scheme) {
  webkit_web_context_register_uri_scheme(context, scheme.name.c_str(), ServeSchemeRequest, &scheme,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), scheme.name.c_str());
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
  base::Guarded("download-started", [&] { detail::HandleDownloadStarted(download); });
}

}  // namespace

struct EngineApp::Impl {
  void Create(const EngineSettings& settings);

  base::GObjectPtr<WebKitWebsiteDataManager> store;
  base::GObjectPtr<WebKitWebContext> context;
  gulong downloadHandler = 0;
  // Registered with the context when it is made; their addresses stay (WebKit keeps them).
  std::vector<std::unique_ptr<LocalScheme>> schemes;
};

EngineApp::EngineApp(EngineSettings settings)
    : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {}

EngineApp::~EngineApp() {
  if (impl_->downloadHandler != 0)
    g_signal_handler_disconnect(impl_->context.get(), impl_->downloadHandler);
}

WebKitWebContext* EngineApp::Context() const {
  // Not before the first view: the network process it starts is of no use before the display
  // is open and the first window is there, and would only compete with their start.
  if (!impl_->context) impl_->Create(settings_);
  return impl_->context.get();
}

void EngineApp::Impl::Create(const EngineSettings& settings) {
  // A context of our own: WebKit's default context is shared with anything else in the
  // process and cannot get our extension folder reliably before its first web process.
  // It stands on one in-memory data store: every view of the run shares its cookies and
  // storage (a popup needs its opener's session) and its one network process, and nothing
  // of it reaches the disk.
  store.reset(webkit_website_data_manager_new_ephemeral());
  context.reset(webkit_web_context_new_with_website_data_manager(store.get()));

  // WebKit takes the preferred languages for the Accept-Language header and for its own texts;
  // settings.locale needs no setting of its own.
  const std::vector<std::string> languages = PreferredLanguages(settings.acceptLanguageList);
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context.get(), list.data());
  }

  if (!settings.extensionFolder.empty()) {
    webkit_web_context_set_web_extensions_directory(context.get(),
                                                    settings.extensionFolder.c_str());
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "programFolder", "s", settings.programFolder.c_str());
    g_variant_dict_insert(&dict, "serviceOrigin", "s", settings.serviceOrigin.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context.get(),
                                                                   g_variant_dict_end(&dict));
  }

  downloadHandler =
      g_signal_connect(context.get(), "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  for (const auto& scheme : schemes) ApplyLocalScheme(context.get(), *scheme);
}

void EngineApp::RegisterLocalScheme(const std::string& scheme, ResourceHandlerFactory factory) {
  impl_->schemes.push_back(std::make_unique<LocalScheme>(LocalScheme{scheme, std::move(factory)}));
  if (impl_->context) ApplyLocalScheme(impl_->context.get(), *impl_->schemes.back());
}

std::vector<std::string> EngineApp::PreferredLanguages(const std::string& acceptLanguageList) {
  std::vector<std::string> languages;
  std::size_t start = 0;
  while (start <= acceptLanguageList.size()) {
    std::size_t end = acceptLanguageList.find(',', start);
    if (end == std::string::npos) end = acceptLanguageList.size();
    std::string item = acceptLanguageList.substr(start, end - start);
    const std::size_t semicolon = item.find(';');
    if (semicolon != std::string::npos) item.resize(semicolon);
    const std::size_t first = item.find_first_not_of(" \t");
    const std::size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) languages.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return languages;
}

}  // namespace wd::engine
