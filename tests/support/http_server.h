// A cpp-httplib server on 127.0.0.1 that serves from a thread of its own, for tests and
// benchmarks. Compiled once into the tests' support library; a file that registers routes
// includes <httplib.h> itself.
//
// Threads: register routes, then Start; Stop (or the destructor) on the same thread. Handlers
// run on the server's threads.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace wd::test {

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Register routes here before Start.
  httplib::Server& Routes() { return *server_; }

  // Binds `port` (0: an ephemeral one) and serves in a thread. Returns once the server runs,
  // false when it cannot bind or does not start: a stop before the loop runs would be missed
  // and leave the thread serving.
  bool Start(int port = 0);
  void Stop();

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on: bound, never listening, closed again, so
// connections to it are refused. 0 when no port could be had.
int ClosedPort();

}  // namespace wd::test
