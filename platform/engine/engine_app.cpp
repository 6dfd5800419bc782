#include "platform/engine/engine_app.h"

#include <webkit2/webkit2.h>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/engine/engine_detail.h"

namespace wd::engine {

namespace {

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
  base::Guarded("download-started", [&] { detail::HandleDownloadStarted(download); });
}

}  // namespace

struct EngineApp::Impl {
  base::GObjectPtr<WebKitWebContext> context;
  gulong downloadHandler = 0;
};

EngineApp::EngineApp(EngineSettings settings)
    : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {
  // A context of our own: WebKit's default context is shared with anything else in the
  // process and cannot get our extension folder reliably before its first web process.
  impl_->context.reset(webkit_web_context_new());
  WebKitWebContext* context = impl_->context.get();

  // WebKit takes the preferred languages for the Accept-Language header and for its own texts;
  // settings_.locale needs no setting of its own.
  const std::vector<std::string> languages = PreferredLanguages(settings_.acceptLanguageList);
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }

  if (!settings_.extensionFolder.empty()) {
    webkit_web_context_set_web_extensions_directory(context, settings_.extensionFolder.c_str());
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "programFolder", "s", settings_.programFolder.c_str());
    g_variant_dict_insert(&dict, "serviceOrigin", "s", settings_.serviceOrigin.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                   g_variant_dict_end(&dict));
  }

  impl_->downloadHandler =
      g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

EngineApp::~EngineApp() {
  if (impl_->downloadHandler != 0)
    g_signal_handler_disconnect(impl_->context.get(), impl_->downloadHandler);
}

WebKitWebContext* EngineApp::Context() const { return impl_->context.get(); }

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
