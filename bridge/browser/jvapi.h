// The browser half of the page bridge: the dispatcher that answers the page's requests with
// the operations of the rows (bridge/common/rows.def), each declared in its area's header
// (bridge/ops/*.h, and bridge/browser/*.h for those with windows). An operation that waits (a
// transfer, a dialog) takes the request's Reply, returns at once and answers through it later;
// it never runs a main loop of its own. Only the browser process includes this header.
//
// Threads: the dispatcher and the operations run on the GTK main thread of the browser process;
// the message store's statements run on the data module's connection thread, and operations
// that answer on a worker run on a worker thread.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bridge/common/area_rows.h"
#include "platform/os/sealed_file.h"

namespace wd::engine {
class Browser;
class ProcessMessageReply;
struct ProcessMessage;
}  // namespace wd::engine

namespace wd::bridge {

class Reply;

// The largest request text the dispatcher reads: a longer one is answered "errcode" 1 without
// being read or run.
inline constexpr size_t kMaxRequestBytes = size_t{64} << 20;

class TJVApi {
 public:
  TJVApi() = delete;

  // Answers a request of the page in `browser` through `reply`, the reply to its message:
  // true when the request's name is one the client answers (the answer has then been sent, or
  // will be once the operation's wait ends, unless the operation failed without an answer),
  // false for any other name (nothing is sent). An answer that comes after `browser` or its
  // document is gone is dropped.
  static bool handleProcessMessageReceived(engine::Browser& browser,
                                           const engine::ProcessMessage& message,
                                           std::unique_ptr<engine::ProcessMessageReply> reply);
  // The dispatcher's part after the message: answers the request `name` with `argument`
  // through `reply`. False for a name it does not answer.
  static bool Dispatch(std::string_view name, const std::string& argument, const Reply& reply);
  // Answers a request through `reply` with a message named `AMsg` that carries `answer`.
  // Always "".
  static std::string sendResultMsg(engine::ProcessMessageReply& reply, const std::string& AMsg,
                                   os::TextOrFile answer);
};

// The bridge's own operation: MD5, the digest of the request text.
namespace protocol {

#define JVAPI_AREA_protocol JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_protocol

}  // namespace protocol

// A request the dispatcher answers: its name and the function that answers it, at once
// (`run`; on a worker thread when `onWorker`), or later through the request's reply for an
// operation that waits (`start` returns at once). A row sets exactly one of the two functions.
struct Operation {
  std::string_view name;
  std::string (*run)(const std::string& data) = nullptr;
  void (*start)(const std::string& data, const Reply& reply) = nullptr;
  bool onWorker = false;
};

// The requests the dispatcher answers (the JVAPI_BROWSER and JVAPI_REQUEST rows), in the rows'
// order.
std::span<const Operation> AnsweredRequests();

}  // namespace wd::bridge
