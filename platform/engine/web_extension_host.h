// The render side of the engine layer, inside every web process: WebKit loads the module in
// <program folder>/webext, whose entry starts this host with the initialization data the
// browser process gave (a{sv} with "programFolder" and "serviceOrigin").
//
// The host answers kProbeMessage and runs kPageScriptMessage and kFrameScriptMessage itself
// (it keeps a weak list of the frames whose window objects it saw cleared), sends a page's
// requests to the browser process, and offers the hooks the JavaScript bridge installs: a
// handler for each cleared window object (to define page objects) and a handler for the
// answers to the requests.
//
// Threads: the web process's main thread only (WebKit runs every extension signal there).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/engine/process_message.h"

typedef struct _WebKitWebExtension WebKitWebExtension;
typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitFrame WebKitFrame;
typedef struct _WebKitScriptWorld WebKitScriptWorld;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _GAsyncResult GAsyncResult;

namespace wd::engine {

class WebExtensionHost {
 public:
  // A frame's window object was (re)made in `world`; page objects are defined here.
  using WindowObjectClearedHandler =
      std::function<void(WebKitWebPage*, WebKitFrame*, WebKitScriptWorld*)>;
  // The browser process's answer to a request `page` sent (SendRequest): its text, read in
  // place (the view ends with the call); a large one from its sealed file (TextBodyOf).
  using AnswerHandler = std::function<void(WebKitWebPage*, std::string_view answer)>;

  // Starts the one host of this web process (the module entry calls it once; later calls
  // return the same host). `userData` is the initialization data; null or another shape
  // leaves the program folder empty.
  static WebExtensionHost& Start(WebKitWebExtension* extension, GVariant* userData);
  // The started host, or nullptr.
  static WebExtensionHost* Instance();

  // A text entry of a{sv} initialization data ("programFolder", "serviceOrigin"); "" when
  // there is none.
  static std::string InitializationText(GVariant* userData, const char* key);

  const std::string& ProgramFolder() const { return programFolder_; }
  const std::string& ServiceOrigin() const { return serviceOrigin_; }
  WebKitWebExtension* Extension() const { return extension_; }

  void SetWindowObjectClearedHandler(WindowObjectClearedHandler handler);
  void SetAnswerHandler(AnswerHandler handler);

  // Sends the request `name` with the text `argument` from `page` to its view in the browser
  // process. Its answer is the browser process's reply to that very message: the answer
  // handler gets it, unless nobody answered (the request was not taken, or its answer was
  // dropped).
  void SendRequest(WebKitWebPage* page, const std::string& name, std::string argument);
  // Answers a message the page received.
  static void Reply(WebKitUserMessage* request, const ProcessMessage& answer);

  // Runs `script` in the main frame of `page` when the document shown there is of the
  // service's origin (checked now, where the document lives); false when nothing ran. An
  // exception of the script stays the page's own.
  bool RunInMainFrame(WebKitWebPage* page, const std::string& script) const;
  // The main frame of `page`; null while it has none.
  static WebKitFrame* MainFrame(WebKitWebPage* page);
  // The main frame of `page` while the document shown there is of the service's origin
  // (checked now, on the document itself: WebKit's frame address is already the next one
  // while a load has not yet replaced the document); null otherwise.
  WebKitFrame* ServiceMainFrame(WebKitWebPage* page) const;
  // Runs `script` in the first frame of `page` whose window is named `name` and whose document
  // is of the service's origin (an about:blank or srcdoc document has its parent's), or in the
  // main frame as RunInMainFrame when the page has no such frame; false when nothing ran.
  bool RunInNamedFrame(WebKitWebPage* page, const std::string& name,
                       const std::string& script) const;

  ~WebExtensionHost();
  WebExtensionHost(const WebExtensionHost&) = delete;
  WebExtensionHost& operator=(const WebExtensionHost&) = delete;

 private:
  WebExtensionHost(WebKitWebExtension* extension, std::string programFolder,
                   std::string serviceOrigin);

  bool PageMessage(WebKitWebPage* page, WebKitUserMessage* message);
  void Answered(WebKitWebPage* page, GAsyncResult* result) const;
  void PageCreated(WebKitWebPage* page);
  void WindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

  WebKitWebExtension* extension_;
  std::string programFolder_;
  std::string serviceOrigin_;
  // The last document address ServiceMainFrame checked, and whether it is of the service's
  // origin.
  mutable std::string checkedUrl_;
  mutable bool checkedIsService_ = false;
  // The frames seen, in the order their window objects were first cleared; dead ones drop out.
  struct SeenFrame;
  mutable std::vector<std::unique_ptr<SeenFrame>> frames_;
  // A script world of the host's own, where frames are read.
  base::GObjectPtr<WebKitScriptWorld> ownWorld_;
  WindowObjectClearedHandler windowObjectCleared_;
  AnswerHandler answer_;
};

}  // namespace wd::engine
