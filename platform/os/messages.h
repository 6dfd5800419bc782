// Window handles and the messages other processes send them.
//
// A handle is a positive 31-bit id. Each window that other processes address owns a
// MessageEndpoint: an AF_UNIX socket named after the handle in the private runtime folder.
// A message is {msg, wParam, lParam, payload}. SendMessage is synchronous: it waits, with a
// time limit, for the value the receiver's handler returns. PostMessage only delivers.
// Only peers with our uid are served or believed.
//
// Threads: handlers run on the thread that runs the endpoint's GMainContext (the GTK main
// thread for windows). While that thread waits in SendMessage it still runs the handlers of
// its own endpoints, so two windows that send to each other do not deadlock. Everything here
// may be called from any thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wd::os {

using Handle = int32_t;  // 0: no window

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_COPYDATA = 0x004A;

// The largest payload one message carries.
inline constexpr size_t kMaxMessagePayload = 16u << 20;
inline constexpr std::chrono::milliseconds kDefaultSendTimeout{5000};

struct Message {
  uint32_t msg = WM_NULL;
  int64_t wParam = 0;
  int64_t lParam = 0;
  std::vector<uint8_t> payload;
};

// WM_COPYDATA: the record's dwData travels in lParam, its bytes as the payload.
Message MakeCopyDataMessage(int64_t wParam, uint32_t dwData, std::span<const uint8_t> data);
struct CopyDataView {
  uint32_t dwData = 0;
  std::span<const uint8_t> data;  // valid while the message lives
};
// Empty for any other message.
std::optional<CopyDataView> AsCopyData(const Message& message);

class MessageEndpoint {
 public:
  using Handler = std::function<int64_t(const Message&)>;

  // Listens under a new handle. `context` null: the default main context.
  // Throws wd::base::Error when the socket cannot be made.
  static std::unique_ptr<MessageEndpoint> Create(Handler handler, GMainContext* context = nullptr);
  virtual ~MessageEndpoint() = default;

  virtual Handle GetHandle() const = 0;

 protected:
  MessageEndpoint() = default;
};

// The handler's value, or empty when the window does not exist, is not ours, or does not
// answer within `timeout`.
std::optional<int64_t> SendMessage(Handle target, const Message& message,
                                   std::chrono::milliseconds timeout = kDefaultSendTimeout);
// True once the receiver has queued the message.
bool PostMessage(Handle target, const Message& message);
// True when an endpoint of our uid listens under the handle.
bool IsWindow(Handle target);

}  // namespace wd::os
