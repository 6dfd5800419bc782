// A small HTTP client over libcurl for the transfer jobs: one multipart file upload or one
// download into an open file per call. Only http and https, no redirects followed, TLS
// verification on, a connect time-out and a low-speed limit. A final reply status outside
// 200..299 is a failure ("HTTP 404 Not Found").
//
// Threads: one client is used by one thread; its listener runs on that thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace wd::core {

struct HttpLimits {
  std::chrono::milliseconds connectTimeout{30000};
  // A transfer slower than lowSpeedLimit bytes per second for lowSpeedTime fails.
  long lowSpeedLimit = 1024;
  std::chrono::seconds lowSpeedTime{60};
  // The largest upload reply kept (it travels inside a report).
  size_t maxReplyBytes = 8u << 20;
};

// What a transfer tells its owner, on the transferring thread. None of these may throw.
class HttpListener {
 public:
  virtual ~HttpListener() = default;
  // Called on every progress callback of the client, from the start of the request; false
  // aborts the transfer (it then throws base::AbortError).
  virtual bool Continue() = 0;
  // The body of the counted direction begins (the request body of an upload, the reply body
  // of a download); `max` is its announced length, 0 when the reply announces none.
  virtual void OnBegin(int64_t max) = 0;
  // Bytes of the counted direction moved so far; called on every progress callback after
  // OnBegin, also when the count did not change.
  virtual void OnProgress(int64_t count) = 0;
};

class HttpClient {
 public:
  explicit HttpClient(const HttpLimits& limits);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs a multipart/form-data body with one file part: field `field`, file name `fileName`
  // (raw UTF-8), type `contentType`, `size` bytes read from `fd` at its current position.
  // Never more than `size` bytes are sent; when the file ends before them, or has changed
  // (its size or modification time) by the time the last of them is read, the body is left
  // incomplete and the call fails. Answers the reply body. Throws base::AbortError when the
  // listener aborted, else base::Error with the reason.
  std::string PostFile(const std::string& url, const std::string& field, int fd, int64_t size,
                       const std::string& fileName, const std::string& contentType,
                       HttpListener& listener);

  // GETs `url` and writes the reply body to `fd` through a base::FileWriter, which has the
  // disk keep up while the body comes, so the caller's final flush is short. Answers the byte
  // count written. Throws as PostFile; a failed write or flush throws base::FileError.
  int64_t Get(const std::string& url, int fd, HttpListener& listener);

  // The state of one request, shared with libcurl's callbacks (http_client.cpp).
  struct Transfer;

 private:
  void Perform(Transfer& transfer);

  HttpLimits limits_;
  void* curl_ = nullptr;  // CURL*
};

}  // namespace wd::core
