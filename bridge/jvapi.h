// The operations of the page bridge, each a request text to an answer text, and the browser
// half that answers the page's requests.
//
// Threads: the browser half and the operations run on the GTK main thread of the browser
// process. The operations that also run inside the web process (its local functions) touch
// only the file system and ExeDir.
#pragma once

#include <string>
#include <vector>

namespace wd::engine {
class Browser;
struct ProcessMessage;
}  // namespace wd::engine

namespace wd::bridge {

class TJVApi {
 public:
  TJVApi() = delete;

  // Answers a request of the page in `browser`: true when the request's name is one the
  // client answers (the answer has then been sent, unless the operation failed without an
  // answer), false for any other name (nothing is sent).
  static bool handleProcessMessageReceived(engine::Browser& browser,
                                           const engine::ProcessMessage& message);
  // Sends a message named `AMsg` with `Args` to the page of `browser`. Always "".
  static std::string sendResultMsg(engine::Browser& browser, const std::string& AMsg,
                                   const std::vector<std::string>& Args);

  // Files (also run inside the web process).
  static std::string localFileIsExists(const std::string& data);
  static std::string GetTypeAddress(const std::string& data);
};

}  // namespace wd::bridge
