// A cpp-httplib server on 127.0.0.1 that serves from a thread of its own, for tests and
// benchmarks.
//
// Threads: register routes, then Start; Stop (or the destructor) on the same thread. Handlers
// run on the server's threads.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace wd::test {

class LocalHttpServer {
 public:
  LocalHttpServer() {
    // SO_REUSEADDR and not httplib's default SO_REUSEPORT: a fixed port is free again at once
    // after an earlier server (its connections in TIME_WAIT), but a second live server on it
    // fails to bind instead of sharing the port's connections.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Stop waits for idle kept-alive connections to time out: keep that short.
    server_.set_keep_alive_timeout(1);
  }
  ~LocalHttpServer() { Stop(); }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Register routes here before Start.
  httplib::Server& Routes() { return server_; }

  // Binds `port` (0: an ephemeral one) and serves in a thread. Returns once the server runs,
  // false when it cannot bind or does not start: a stop before the loop runs would be missed
  // and leave the thread serving.
  bool Start(int port = 0) {
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
      if (port_ <= 0) return false;
    } else {
      if (!server_.bind_to_port("127.0.0.1", port)) return false;
      port_ = port;
    }
    // The socket listens from here on; connections wait in its queue until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_.is_running();
  }

  void Stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on: bound, never listening, closed again, so
// connections to it are refused. 0 when no port could be had.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

}  // namespace wd::test
