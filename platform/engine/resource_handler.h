// The answer to one request of a URL scheme of the client's own (EngineApp::RegisterLocalScheme).
// The engine makes one handler per request with the scheme's factory, has it build the whole
// response at once, then takes the response and streams its body to the page.
//
// Threads: the factory runs on the GTK main thread; ProcessRequest and TakeResponse run on a
// thread of the request's own, so they may block (a slow disk, a large folder) without holding
// the window. A handler shares nothing with the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/fd.h"

namespace wd::engine {

struct ResourceResponse {
  int status = 200;
  std::string statusText;
  std::string mimeType;
  // The body: an open file, read from its current offset for `fileLength` bytes, when `file`
  // is valid; else `bytes`.
  base::UniqueFd file;
  int64_t fileLength = 0;
  std::string bytes;
};

class ResourceHandler {
 public:
  virtual ~ResourceHandler() = default;
  // Builds the response to `url`, the whole address the page asked for.
  virtual void ProcessRequest(const std::string& url) = 0;
  // The response; called once, after ProcessRequest.
  virtual ResourceResponse TakeResponse() = 0;
};

using ResourceHandlerFactory = std::function<std::unique_ptr<ResourceHandler>()>;

}  // namespace wd::engine
