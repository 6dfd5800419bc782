/*
 * Registers the local HTTP server's routes that the transfer tests run against. A pre-routing
 * handler counts each request by path in hits_ before its route answers. /upload stores every
 * multipart part in uploads_ and picks its reply from the "reply" query value. The other routes
 * serve body_ whole, chunked, slowly, cut in half, stalled or one byte at a time. Handlers run on
 * server threads and share hits_, uploads_, slowReceived_ and stopping_ with the test thread, and
 * the slow routes poll stopping_ so TearDown can end them quickly.
 */
#include "tests/unit/core/transfer/transfer_test_fixture.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace wd::core::transfer_test {

void TransferTest::AddRoutes() {
  auto& s = server_.Routes();
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    const std::lock_guard lock(mutex_);
    ++hits_[req.path];
    // Unhandled lets the request go on to its route, so counting never changes an answer.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
    {
      const std::lock_guard lock(mutex_);
      // Each form part becomes one Upload keyed by its field name; the test thread reads uploads_,
      // hence the lock.
      for (const auto& [name, file] : req.files)
        uploads_.push_back({name, file.filename, file.content_type, file.content});
    }
    // With no reply value the route sets no content, so the client gets an empty body.
    const std::string reply = req.has_param("reply") ? req.get_param_value("reply") : "";
    if (reply == "object") res.set_content(R"({"code":0,"id":"f1"})", "application/json");
    if (reply == "text") res.set_content("stored ok", "text/plain");
    // Truncated JSON under a JSON content type, so the reply cannot be parsed.
    if (reply == "broken") res.set_content("{\"code\":", "application/json");
  });
  s.Post("/slow-upload", [this](const httplib::Request&, httplib::Response& res,
                                const httplib::ContentReader& read) {
    // Part headers are ignored and only the bytes are counted. The 1 ms sleep per chunk slows the
    // upload enough to cancel or kill it midway; once stopping_ is set, the rest is drained
    // without sleeping.
    read([](const httplib::MultipartFormData&) { return true; },
         [this](const char*, size_t n) {
           slowReceived_ += n;
           if (!stopping_) std::this_thread::sleep_for(1ms);
           return true;
         });
    res.set_content("{}", "application/json");
  });
  s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(body_, "application/octet-stream");
  });
  s.Get("/other", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("other content", "text/plain");
  });
  s.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
          // Past the end, done() closes the chunked stream; an empty body_ would end on the first
          // call.
          if (offset >= body_.size()) {
            sink.done();
            return true;
          }
          // At most 64 KiB per call, so the 1 MiB body_ goes out in 16 chunks.
          return sink.write(body_.data() + offset, std::min<size_t>(65536, body_.size() - offset));
        });
  });
  s.Get("/slow-chunked", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
          if (offset >= body_.size()) {
            sink.done();
            return true;
          }
          // 20 ms before each of the 16 chunks, about 320 ms in all, so progress reports arrive
          // while the download is still running.
          std::this_thread::sleep_for(20ms);
          return sink.write(body_.data() + offset, std::min<size_t>(65536, body_.size() - offset));
        });
  });
  s.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body_.size(), "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               // The declared length is the whole body, but only the first half
                               // (524288 bytes of 1 MiB) is ever written.
                               if (offset >= body_.size() / 2)
                                 return false;  // drops the connection
                               // The first call writes the whole half at once, whatever length was
                               // asked for.
                               return sink.write(body_.data() + offset, body_.size() / 2);
                             });
  });
  s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
    // The headers go out, then nothing until the client gives up (or the test ends).
    res.set_content_provider(body_.size(), "application/octet-stream",
                             [this](size_t, size_t, httplib::DataSink&) {
                               // At most 60000 × 10 ms = 600 s, checking stopping_ every 10 ms.
                               for (int i = 0; i < 60000 && !stopping_; ++i)
                                 std::this_thread::sleep_for(10ms);
                               return false;
                             });
  });
  s.Get("/redirect",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
  s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
    // One byte every 100 ms: the transfer moves, but far below any useful rate, for far longer
    // than the client's low-speed limit, however slowly the client runs.
    res.set_content_provider(6000, "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               // 10 × 10 ms = 100 ms per byte, about 10 bytes/s against the 1024
                               // bytes/s minimum; 6000 bytes would take 600 s.
                               for (int i = 0; i < 10 && !stopping_; ++i)
                                 std::this_thread::sleep_for(10ms);
                               // Once stopping_ is set, the provider returns false instead of
                               // writing.
                               return !stopping_ && sink.write(body_.data() + offset, 1);
                             });
  });
}

}  // namespace wd::core::transfer_test
