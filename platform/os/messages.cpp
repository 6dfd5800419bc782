#include "messages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/byte_order.h"
#include "platform/base/errors.h"
#include "platform/base/fd.h"
#include "platform/base/guarded.h"
#include "runtime_dir.h"

namespace wd::os {

Message MakeCopyDataMessage(int64_t wParam, uint32_t dwData, std::span<const uint8_t> data) {
  return Message{WM_COPYDATA, wParam, dwData, std::vector<uint8_t>(data.begin(), data.end())};
}

std::optional<CopyDataView> AsCopyData(const Message& message) {
  if (message.msg != WM_COPYDATA) return std::nullopt;
  return CopyDataView{static_cast<uint32_t>(message.lParam), message.payload};
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Wire format, little-endian.
//   request: magic, kind, msg, 0 (4 bytes each), wParam, lParam (8 each), payload size, 0 (4 each),
//            then the payload
//   reply:   magic, status (4 each), value (8); status 1 = handled
constexpr uint32_t kMagic = 0x314D4457;  // "WDM1"
enum Kind : uint32_t { kSend = 1, kPost = 2, kProbe = 3 };
constexpr size_t kRequestHeaderSize = 40;
constexpr size_t kReplySize = 16;
constexpr auto kRequestReadTimeout = 5s;
// Connections whose requests are still arriving, at most.
constexpr size_t kMaxIncoming = 128;
// Payload bytes an endpoint holds at most, arriving and queued together.
constexpr size_t kMaxHeldPayload = 4 * kMaxMessagePayload;
constexpr auto kAckTimeout = 2s;

uint32_t Get32(const uint8_t* p) { return base::LoadLE<uint32_t>(p); }
int64_t Get64(const uint8_t* p) { return base::LoadLE<int64_t>(p); }

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

// Waits until `fd` is ready for `events`, the deadline passes, or `stopFd` (when >= 0) becomes
// readable. True only when `fd` is ready.
bool WaitFd(int fd, short events, Clock::time_point deadline, int stopFd = -1) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int rc = ::poll(fds, stopFd >= 0 ? 2 : 1, RemainingMs(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    if (stopFd >= 0 && (fds[1].revents & POLLIN)) return false;
    return fds[0].revents != 0;
  }
}

// On a non-blocking socket.
bool WriteAll(int fd, const uint8_t* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFd(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size, Clock::time_point deadline, int stopFd = -1) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFd(fd, POLLIN, deadline, stopFd)) return false;
    } else {
      return false;  // closed or failed
    }
  }
  return true;
}

bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

sockaddr_un AddressOf(Handle handle) {
  const std::string path = RuntimeDir() + "/" + std::to_string(handle);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) throw base::Error("The runtime folder path is too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

bool WriteReply(int fd, uint32_t status, int64_t value, Clock::time_point deadline) {
  uint8_t reply[kReplySize];
  base::StoreLE<uint32_t>(reply, kMagic);
  base::StoreLE<uint32_t>(reply + 4, status);
  base::StoreLE<int64_t>(reply + 8, value);
  return WriteAll(fd, reply, sizeof reply, deadline);
}

// Reads a reply; the handled value, or empty.
std::optional<int64_t> ReadReply(int fd, Clock::time_point deadline) {
  uint8_t reply[kReplySize];
  if (!ReadAll(fd, reply, sizeof reply, deadline)) return std::nullopt;
  if (Get32(reply) != kMagic || Get32(reply + 4) != 1) return std::nullopt;
  return Get64(reply + 8);
}

// What an endpoint shares with its listener thread and with messages still queued for it.
struct EndpointCore {
  explicit EndpointCore(MessageEndpoint::Handler h) : handler(std::move(h)) {}
  MessageEndpoint::Handler handler;
  std::atomic<bool> alive{true};
  // Payload bytes received and not yet handled: requests still arriving and queued ones.
  std::atomic<size_t> heldBytes{0};
};

// Payload bytes held for an endpoint, counted against its kMaxHeldPayload while this lives.
class PayloadCharge {
 public:
  PayloadCharge() = default;
  explicit PayloadCharge(std::shared_ptr<EndpointCore> endpoint) : endpoint_(std::move(endpoint)) {}
  PayloadCharge(PayloadCharge&& other) noexcept
      : endpoint_(std::move(other.endpoint_)), bytes_(std::exchange(other.bytes_, 0)) {}
  PayloadCharge& operator=(PayloadCharge&& other) noexcept {
    if (this != &other) {
      Release();
      endpoint_ = std::move(other.endpoint_);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~PayloadCharge() { Release(); }

  // Counts `bytes` more; false (and nothing counted) when the endpoint's bound would be passed.
  bool Add(size_t bytes) {
    size_t held = endpoint_->heldBytes.load();
    do {
      if (bytes > kMaxHeldPayload - std::min(held, kMaxHeldPayload)) return false;
    } while (!endpoint_->heldBytes.compare_exchange_weak(held, held + bytes));
    bytes_ += bytes;
    return true;
  }

 private:
  void Release() {
    if (endpoint_ && bytes_ > 0) endpoint_->heldBytes -= bytes_;
    bytes_ = 0;
  }

  std::shared_ptr<EndpointCore> endpoint_;
  size_t bytes_ = 0;
};

struct Pending {
  std::shared_ptr<EndpointCore> endpoint;
  Message message;
  base::UniqueFd replyTo;  // set for sent messages; posted ones need no reply
  PayloadCharge charge;    // released once the message is handled or dropped
};

// The queue of messages for the endpoints of one GMainContext. Any thread enqueues; the
// thread that runs the context dispatches.
class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
 public:
  explicit Dispatcher(GMainContext* context)
      : context_(g_main_context_ref(context)),
        homeThread_(std::this_thread::get_id()),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_.valid())
      throw base::Error(std::string("Cannot create an event. ") + std::strerror(errno));
  }
  ~Dispatcher() { g_main_context_unref(context_); }
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The one dispatcher of `context`; dispatchers live while an endpoint or a queued message
  // needs them.
  static std::shared_ptr<Dispatcher> For(GMainContext* context) {
    const std::lock_guard lock(registryMutex_);
    std::erase_if(registry_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : registry_) {
      if (auto d = weak.lock(); d && d->context_ == context) return d;
    }
    auto d = std::make_shared<Dispatcher>(context);
    registry_.push_back(d);
    return d;
  }

  // The dispatchers whose context the calling thread runs: it owns the context now, or it
  // made the first endpoint of it and can take it. Another thread's free context is never
  // taken, so no handler runs on a worker thread. Each one taken is released by ReleaseAll.
  static std::vector<std::shared_ptr<Dispatcher>> AcquireOwned() {
    std::vector<std::shared_ptr<Dispatcher>> owned;
    const std::lock_guard lock(registryMutex_);
    for (const auto& weak : registry_) {
      auto d = weak.lock();
      if (!d) continue;
      const bool ours =
          g_main_context_is_owner(d->context_) || d->homeThread_ == std::this_thread::get_id();
      if (ours && g_main_context_acquire(d->context_)) {
        owned.push_back(std::move(d));
      }
    }
    return owned;
  }
  static void ReleaseAll(const std::vector<std::shared_ptr<Dispatcher>>& owned) {
    for (const auto& d : owned) g_main_context_release(d->context_);
  }

  void Enqueue(Pending pending) {
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(pending));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    // Always through an idle source: g_main_context_invoke would run the handler right here
    // on the listener thread when nobody owns the context.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source, &Dispatcher::OnIdle, new std::shared_ptr<Dispatcher>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<Dispatcher>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  int WakeFd() const { return wake_.get(); }

  // Runs queued messages in order on the calling thread, which owns the context. With
  // `sentOnly`, posted messages stay queued for the main loop (a thread waiting in
  // SendMessage answers sent messages only).
  void Drain(bool sentOnly) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
    for (;;) {
      Pending pending;
      {
        const std::lock_guard lock(mutex_);
        auto it = sentOnly ? std::find_if(queue_.begin(), queue_.end(),
                                          [](const Pending& p) { return p.replyTo.valid(); })
                           : queue_.begin();
        if (it == queue_.end()) return;
        pending = std::move(*it);
        queue_.erase(it);
      }
      Run(pending);
    }
  }

 private:
  static gboolean OnIdle(gpointer data) {
    (*static_cast<std::shared_ptr<Dispatcher>*>(data))->Drain(false);
    return G_SOURCE_REMOVE;
  }

  static void Run(Pending& pending) {
    uint32_t status = 0;
    int64_t value = 0;
    if (pending.endpoint->alive.load()) {
      status = 1;
      value = base::Guarded("message handler", int64_t{0},
                            [&] { return pending.endpoint->handler(pending.message); });
    }
    if (pending.replyTo.valid())
      WriteReply(pending.replyTo.get(), status, value, Clock::now() + kAckTimeout);
  }

  GMainContext* context_;
  const std::thread::id homeThread_;  // made the context's first endpoint
  base::UniqueFd wake_;
  std::mutex mutex_;
  std::deque<Pending> queue_;

  static inline std::mutex registryMutex_;
  static inline std::vector<std::weak_ptr<Dispatcher>> registry_;
};

// Connects to the endpoint of `target`; invalid when it does not exist or is not ours.
base::UniqueFd Connect(Handle target, Clock::time_point deadline) {
  if (target <= 0) return {};
  sockaddr_un addr{};
  try {
    addr = AddressOf(target);
  } catch (const base::Error&) {
    return {};
  }
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return {};
  // A full backlog makes a non-blocking connect fail with EAGAIN: retry until the deadline.
  int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && (errno == EAGAIN || errno == EINTR) && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0 && errno != EISCONN) return {};
  if (!PeerIsUs(fd.get())) return {};
  return fd;
}

bool WriteRequest(int fd, Kind kind, const Message& message, Clock::time_point deadline) {
  if (message.payload.size() > kMaxMessagePayload) return false;
  uint8_t header[kRequestHeaderSize] = {};
  base::StoreLE<uint32_t>(header, kMagic);
  base::StoreLE<uint32_t>(header + 4, kind);
  base::StoreLE<uint32_t>(header + 8, message.msg);
  base::StoreLE<int64_t>(header + 16, message.wParam);
  base::StoreLE<int64_t>(header + 24, message.lParam);
  base::StoreLE<uint32_t>(header + 32, static_cast<uint32_t>(message.payload.size()));
  return WriteAll(fd, header, sizeof header, deadline) &&
         WriteAll(fd, message.payload.data(), message.payload.size(), deadline);
}

// Delivers a post or probe and waits for the receiver's acknowledgement.
bool Deliver(Handle target, Kind kind, const Message& message) {
  const auto deadline = Clock::now() + kAckTimeout;
  const base::UniqueFd fd = Connect(target, deadline);
  return fd.valid() && WriteRequest(fd.get(), kind, message, deadline) &&
         ReadReply(fd.get(), deadline).has_value();
}

class EndpointImpl final : public MessageEndpoint {
 public:
  EndpointImpl(Handler handler, GMainContext* context)
      : core_(std::make_shared<EndpointCore>(std::move(handler))),
        dispatcher_(Dispatcher::For(context != nullptr ? context : g_main_context_default())),
        stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!stop_.valid())
      throw base::Error(std::string("Cannot create an event. ") + std::strerror(errno));
    Listen();
    thread_ = std::thread(&EndpointImpl::Serve, this);
  }

  ~EndpointImpl() override {
    core_->alive = false;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
    ::unlink(address_.sun_path);
  }

  Handle GetHandle() const override { return handle_; }

 private:
  // Binds a socket under a random free handle. A socket file that nobody listens on is left
  // over from a dead process and is taken over.
  void Listen() {
    for (int attempt = 0; attempt < 64; ++attempt) {
      const Handle handle = g_random_int_range(1, G_MAXINT32);
      const sockaddr_un addr = AddressOf(handle);
      base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!fd.valid()) break;
      if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EADDRINUSE) break;
        if (Connect(handle, Clock::now() + 100ms).valid()) continue;
        ::unlink(addr.sun_path);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) continue;
      }
      if (::listen(fd.get(), 64) != 0) break;
      listen_ = std::move(fd);
      address_ = addr;
      handle_ = handle;
      return;
    }
    throw base::Error(std::string("Cannot create a message endpoint. ") + std::strerror(errno));
  }

  // A connection whose request is still arriving.
  struct Incoming {
    base::UniqueFd fd;  // invalid once the connection is done with
    Clock::time_point deadline;
    uint8_t header[kRequestHeaderSize] = {};
    size_t headerRead = 0;
    uint32_t kind = 0;
    uint32_t payloadSize = 0;
    Message message;  // the payload grows with what arrives, not with what the header claims
    PayloadCharge charge;
  };

  // Listener thread: accepts connections and reads their requests side by side, so a peer
  // that connects and sends nothing (or part of a request) holds up no other; each complete
  // request is queued for the context's thread.
  void Serve() {
    std::vector<Incoming> incoming;
    for (;;) {
      std::vector<pollfd> fds{{stop_.get(), POLLIN, 0}, {listen_.get(), POLLIN, 0}};
      Clock::time_point next = Clock::time_point::max();
      for (const Incoming& in : incoming) {
        fds.push_back({in.fd.get(), POLLIN, 0});
        next = std::min(next, in.deadline);
      }
      const int wait = next == Clock::time_point::max() ? -1 : std::max(RemainingMs(next), 1);
      if (::poll(fds.data(), fds.size(), wait) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents != 0) ReadSome(incoming[i - 2]);
      }
      const auto now = Clock::now();
      std::erase_if(incoming,
                    [now](const Incoming& in) { return !in.fd.valid() || now >= in.deadline; });
      if (fds[1].revents != 0) AcceptAll(incoming);
    }
  }

  void AcceptAll(std::vector<Incoming>& incoming) {
    for (;;) {
      base::UniqueFd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn.valid()) return;
      if (!PeerIsUs(conn.get())) continue;
      Incoming in;
      in.charge = PayloadCharge(core_);
      in.fd = std::move(conn);
      in.deadline = Clock::now() + kRequestReadTimeout;
      ReadSome(in);  // most requests are there at once
      if (!in.fd.valid()) continue;
      // At the bound, the connection that has waited longest makes room.
      if (incoming.size() >= kMaxIncoming) incoming.erase(incoming.begin());
      incoming.push_back(std::move(in));
    }
  }

  // Reads what has arrived of the request; once it is complete, queues it. A connection that
  // closes early or sends a malformed request is dropped.
  void ReadSome(Incoming& in) {
    uint8_t buffer[64 * 1024];
    for (;;) {
      const bool inHeader = in.headerRead < kRequestHeaderSize;
      const size_t want = inHeader
                              ? kRequestHeaderSize - in.headerRead
                              : std::min(sizeof buffer, in.payloadSize - in.message.payload.size());
      if (want == 0) break;
      uint8_t* to = inHeader ? in.header + in.headerRead : buffer;
      const ssize_t n = ::recv(in.fd.get(), to, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        in.fd.reset();
        return;
      }
      if (!inHeader) {
        // Past the endpoint's bound the request is dropped; its sender learns it failed.
        if (!in.charge.Add(static_cast<size_t>(n))) {
          in.fd.reset();
          return;
        }
        in.message.payload.insert(in.message.payload.end(), buffer, buffer + n);
      } else if ((in.headerRead += static_cast<size_t>(n)) == kRequestHeaderSize &&
                 !ReadHeader(in)) {
        in.fd.reset();
        return;
      }
    }
    Finish(in);
  }

  static bool ReadHeader(Incoming& in) {
    const uint8_t* header = in.header;
    in.kind = Get32(header + 4);
    in.payloadSize = Get32(header + 32);
    if (Get32(header) != kMagic || in.kind < kSend || in.kind > kProbe ||
        in.payloadSize > kMaxMessagePayload) {
      return false;
    }
    in.message = Message{Get32(header + 8), Get64(header + 16), Get64(header + 24), {}};
    return true;
  }

  void Finish(Incoming& in) {
    base::UniqueFd conn = std::move(in.fd);
    Pending pending{core_, std::move(in.message), {}, std::move(in.charge)};
    if (in.kind == kSend) {
      pending.replyTo = std::move(conn);
      dispatcher_->Enqueue(std::move(pending));
      return;
    }
    if (in.kind == kPost) dispatcher_->Enqueue(std::move(pending));
    WriteReply(conn.get(), 1, 0, Clock::now() + kAckTimeout);
  }

  std::shared_ptr<EndpointCore> core_;
  std::shared_ptr<Dispatcher> dispatcher_;
  base::UniqueFd stop_;
  base::UniqueFd listen_;
  sockaddr_un address_{};
  Handle handle_ = 0;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<MessageEndpoint> MessageEndpoint::Create(Handler handler, GMainContext* context) {
  return std::make_unique<EndpointImpl>(std::move(handler), context);
}

std::optional<int64_t> SendMessage(Handle target, const Message& message,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const base::UniqueFd fd = Connect(target, deadline);
  if (!fd.valid() || !WriteRequest(fd.get(), kSend, message, deadline)) return std::nullopt;

  // Wait for the answer; meanwhile answer what is sent to this thread's own endpoints.
  const auto owned = Dispatcher::AcquireOwned();
  std::optional<int64_t> result;
  for (;;) {
    std::vector<pollfd> fds{{fd.get(), POLLIN, 0}};
    for (const auto& d : owned) fds.push_back({d->WakeFd(), POLLIN, 0});
    const int rc = ::poll(fds.data(), fds.size(), RemainingMs(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents != 0) owned[i - 1]->Drain(true);
    }
    if (fds[0].revents != 0) {
      result = ReadReply(fd.get(), deadline);
      break;
    }
  }
  Dispatcher::ReleaseAll(owned);
  return result;
}

bool PostMessage(Handle target, const Message& message) { return Deliver(target, kPost, message); }

bool IsWindow(Handle target) { return Deliver(target, kProbe, Message{}); }

}  // namespace wd::os
