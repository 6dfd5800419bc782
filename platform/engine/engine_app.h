// The browser engine of the process: one WebKitWebContext with the process-wide settings, the
// web-process extension folder and the data every web process receives when the extension
// starts. The context stands on one in-memory website data store that all its views share.
//
// Threads: GTK main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/resource_handler.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace wd::engine {

class Browser;
class ProcessMessageReply;
struct ProcessMessage;

struct EngineSettings {
  // Language of the engine's own texts, e.g. "zh-CN".
  std::string locale;
  // Accept-Language header as a list with q values, e.g. "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7".
  std::string acceptLanguageList;
  // Folder of the web-process extension module ("<program folder>/webext"); empty: none.
  std::string extensionFolder;
  // Program folder handed to the extension as its initialization data.
  std::string programFolder;
  // The origin ("scheme://host:port") whose pages the extension serves; also handed over.
  std::string serviceOrigin;
};

class EngineApp {
 public:
  explicit EngineApp(EngineSettings settings);
  ~EngineApp();
  EngineApp(const EngineApp&) = delete;
  EngineApp& operator=(const EngineApp&) = delete;

  const EngineSettings& Settings() const { return settings_; }
  // The web process is WebKit's own executable, so this process is always the browser process.
  bool StartMainProcess() const { return true; }

  // Made on the first call (for the first view): making it starts WebKit's network process.
  WebKitWebContext* Context() const;

  // What the browser windows hand a page's messages to (the page bridge), with the reply to
  // each; none at first.
  using MessageDispatcher =
      std::function<bool(Browser&, const ProcessMessage&, std::unique_ptr<ProcessMessageReply>)>;
  void SetMessageDispatcher(MessageDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }
  const MessageDispatcher& Dispatcher() const { return dispatcher_; }

  // Serves the URLs of `scheme` with handlers from `factory`, one per request, each building
  // its answer on a thread of its own (resource_handler.h). The scheme is a local one: pages of
  // other schemes (http, https) can neither show, frame nor fetch its URLs.
  void RegisterLocalScheme(const std::string& scheme, ResourceHandlerFactory factory);

  // The languages WebKit is given, in order ("zh-CN", "zh", "en-US", "en" for the list above).
  static std::vector<std::string> PreferredLanguages(const std::string& acceptLanguageList);

 private:
  EngineSettings settings_;
  MessageDispatcher dispatcher_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wd::engine
