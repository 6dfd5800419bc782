/*
 * Runs one multipart upload or one download per call on a single libcurl easy handle that the
 * client reuses, with a Transfer record holding the state that the header, body, progress and read
 * callbacks share. PostFile and Get set the options of their own request and hand the Transfer to
 * Perform, which sets the common options, runs curl_easy_perform and turns a failure into an
 * exception from what the callbacks recorded. OnHeader follows each block of reply headers and
 * stops the transfer at the end of a final block whose status lies outside 200..299, before any
 * body is taken. ReadFileData feeds the upload body from the file descriptor and never goes past
 * the announced size.
 */
#include "http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/file_writer.h"
#include "platform/base/text.h"

namespace wd::core {
namespace {

// Large buffers keep the per-callback work small on fast links.
constexpr long kReceiveBuffer = 256 * 1024;
constexpr long kSendBuffer = 256 * 1024;

// call_once runs curl_global_init at most once per process, however many clients are made; a
// second thread that makes its first client at the same moment waits until that one call is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters for unique_ptr, so the mime body and the header list are freed on every way out of
// PostFile, thrown exceptions included.
struct MimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// An ASCII case-insensitive prefix test; a text shorter than the prefix never matches.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// Header lines reach the callback with their line ending, so "HTTP/1.1 200 OK\r\n" comes back as
// "HTTP/1.1 200 OK", and the blank line that ends a block comes back empty.
std::string_view TrimLine(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string WriteFailure(int error) {
  return std::string("Cannot write the downloaded file: ") + std::strerror(error);
}

}  // namespace

// The state of one request, shared with libcurl's callbacks.
struct HttpClient::Transfer {
  enum class Kind { kUpload, kDownload } kind;
  HttpListener& listener;
  // Upload only: the reply body is refused once it would grow past this many bytes.
  size_t maxReply = 0;

  // Reply headers of the current block.
  long status = 0;
  std::string statusText;  // "HTTP 404 Not Found"
  // -1 when the header is absent or its value is not a plain decimal count.
  int64_t contentLength = -1;
  bool chunked = false;

  // Set when OnBegin has been called, which happens at most once per transfer: OnHeader sets it
  // for a download, OnProgress for an upload.
  bool begun = false;
  bool aborted = false;  // by the listener
  std::string failure;   // a failure of ours (status, file write, reply size)
  // Tells Perform that the failure came from writing the target, so it throws base::FileError and
  // not base::Error.
  bool writeFailed = false;

  // Upload: the file, what is left to send of it and its state when the upload began, and
  // the reply; download: the writer of the target.
  int fd = -1;
  // Counts down from the size given to PostFile; ReadFileData stops sending when it reaches 0.
  int64_t uploadLeft = 0;
  struct stat uploadStart {};
  std::string reply;
  base::FileWriter* target = nullptr;

  Transfer(Kind k, HttpListener& l) : kind(k), listener(l) {}
};

namespace {

// Any return value other than n makes libcurl stop the transfer with an error; Perform then throws
// with the reason left in t.failure.
size_t OnHeader(char* data, size_t size, size_t count, void* arg) {
  auto& t = *static_cast<HttpClient::Transfer*>(arg);
  const size_t n = size * count;
  const std::string_view line(data, n);
  const std::string_view trimmed = TrimLine(line);
  if (StartsWithNoCase(trimmed, "HTTP/")) {
    // A new block: "HTTP/1.1 404 Not Found" or "HTTP/2 404".
    t.status = 0;
    t.contentLength = -1;
    t.chunked = false;
    const size_t sp = trimmed.find(' ');
    std::string_view rest =
        sp == std::string_view::npos ? std::string_view{} : TrimLine(trimmed.substr(sp + 1));
    long code = 0;
    size_t digits = 0;
    // At most three leading digits make the code: "HTTP/1.1 404 Not Found" leaves rest "404 Not
    // Found", code 404 and statusText "HTTP 404 Not Found". A status line without a space gives
    // code 0, which fails at the end of the block.
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
      code = code * 10 + (rest[digits] - '0');
      ++digits;
    }
    t.status = code;
    t.statusText = "HTTP " + base::ToValidUtf8(rest);
    return n;
  }
  if (trimmed.empty()) {
    // The end of a block. Interim replies (1xx) are followed by the real one.
    if (t.status >= 100 && t.status < 200) return n;
    if (t.status < 200 || t.status > 299) {
      // A bare "HTTP " (five characters) carries no reason text, so the number is used instead: a
      // status line of just "HTTP/1.1" fails as "HTTP 0".
      t.failure = t.statusText.size() > 5 ? t.statusText : "HTTP " + std::to_string(t.status);
      return 0;  // stops the transfer; the body of a failure is not wanted
    }
    // The download body begins only after the headers of a final 2xx block. An announced length of
    // 0 is passed on as 0, the same as no length, and so is any length under chunked encoding.
    if (t.kind == HttpClient::Transfer::Kind::kDownload && !t.begun) {
      t.begun = true;
      t.listener.OnBegin(t.chunked || t.contentLength < 0 ? 0 : t.contentLength);
    }
    return n;
  }
  const size_t colon = trimmed.find(':');
  // Lines without a colon carry no name and are skipped.
  if (colon == std::string_view::npos) return n;
  const std::string_view name = trimmed.substr(0, colon);
  const std::string_view value = TrimLine(trimmed.substr(colon + 1));
  if (base::SameTextAscii(name, "Content-Length")) {
    int64_t length = 0;
    bool ok = !value.empty();
    for (const char c : value) {
      // The bound keeps length * 10 + 9 within int64_t; a longer value, a sign or any other
      // non-digit leaves the length unknown (-1).
      if (c < '0' || c > '9' || length > (INT64_MAX - 9) / 10) {
        ok = false;
        break;
      }
      length = length * 10 + (c - '0');
    }
    t.contentLength = ok ? length : -1;
  } else if (base::SameTextAscii(name, "Transfer-Encoding")) {
    // A substring test, so "gzip, chunked" also counts as chunked.
    t.chunked = value.find("chunked") != std::string_view::npos;
  }
  return n;
}

// Returning anything other than n stops the transfer. An upload keeps the reply in memory, while a
// download passes each piece straight to the target writer.
size_t OnReplyBody(char* data, size_t size, size_t count, void* arg) {
  auto& t = *static_cast<HttpClient::Transfer*>(arg);
  const size_t n = size * count;
  if (t.kind == HttpClient::Transfer::Kind::kUpload) {
    // The check comes before the append, so the kept reply never exceeds maxReply; a reply of
    // exactly maxReply bytes is still accepted.
    if (t.reply.size() + n > t.maxReply) {
      t.failure = "The server's reply is larger than " + std::to_string(t.maxReply) + " bytes";
      return 0;
    }
    t.reply.append(data, n);
    return n;
  }
  // A non-zero result is taken as an errno value and shown through strerror.
  if (const int error = t.target->Write(data, n)) {
    t.failure = WriteFailure(error);
    t.writeFailed = true;
    return 0;
  }
  return n;
}

// A non-zero return makes libcurl abort the transfer. The listener is asked first on every call,
// so it can abort before OnBegin too, and aborted lets Perform throw base::AbortError.
int OnProgress(void* arg, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
               curl_off_t ulnow) {
  (void)dltotal;
  auto& t = *static_cast<HttpClient::Transfer*>(arg);
  if (!t.listener.Continue()) {
    t.aborted = true;
    return 1;
  }
  if (t.kind == HttpClient::Transfer::Kind::kUpload) {
    // The upload begins once libcurl knows the total it will send. With a total of 0 this never
    // happens, so such an upload gets no OnBegin and no OnProgress.
    if (!t.begun && ultotal > 0) {
      t.begun = true;
      t.listener.OnBegin(ultotal);
    }
    if (t.begun) t.listener.OnProgress(ulnow);
  } else if (t.begun) {
    t.listener.OnProgress(dlnow);
  }
  return 0;
}

// Whether the file being sent is still as it was when the upload began.
bool Unchanged(const HttpClient::Transfer& t) {
  // The size is compared with the announced size, which PostFile stored in uploadStart, and the
  // modification time to the nanosecond; a failing fstat counts as changed.
  struct stat now {};
  return ::fstat(t.fd, &now) == 0 && now.st_size == t.uploadStart.st_size &&
         now.st_mtim.tv_sec == t.uploadStart.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == t.uploadStart.st_mtim.tv_nsec;
}

// The mime read callback: a return of 0 ends the part and CURL_READFUNC_ABORT stops the transfer.
size_t ReadFileData(char* buffer, size_t size, size_t count, void* arg) {
  auto& t = *static_cast<HttpClient::Transfer*>(arg);
  // The declared length is all the server gets, also from a file that has grown since.
  const size_t want =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size * count), t.uploadLeft));
  // Once uploadLeft reaches 0 the part ends, even when the file has more bytes.
  if (want == 0) return 0;
  for (;;) {
    const ssize_t r = ::read(t.fd, buffer, want);
    // A read broken by a signal is tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      t.failure = std::string("Cannot read the file to upload: ") + std::strerror(errno);
      return CURL_READFUNC_ABORT;
    }
    // The file ended while announced bytes were still owed, so it is shorter than the size given.
    if (r == 0) {
      t.failure = "The file to upload ended before all of it was sent; it was changed meanwhile";
      return CURL_READFUNC_ABORT;
    }
    t.uploadLeft -= r;
    // The last piece goes only when what was sent is the file as it was announced.
    if (t.uploadLeft == 0 && !Unchanged(t)) {
      t.failure = "The file to upload was changed while it was sent";
      return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(r);
  }
}

}  // namespace

// Throws when no easy handle can be made; otherwise every later call of this client works on that
// one handle.
HttpClient::HttpClient(const HttpLimits& limits) : limits_(limits) {
  GlobalInit();
  curl_ = curl_easy_init();
  if (curl_ == nullptr) throw base::Error("Cannot create an HTTP client");
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// The options are set again on every call, and a handle keeps what earlier calls set. The error
// buffer is a local array, so it is detached after the perform, before the array goes out of
// scope.
void HttpClient::Perform(Transfer& transfer) {
  CURL* curl = static_cast<CURL*>(curl_);
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  // Stops libcurl from using signals, which it would otherwise use for some time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx reply fails in OnHeader as a status outside 200..299.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy's answer to CONNECT is no reply of the server.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits_.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits_.lowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.lowSpeedTime.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kSendBuffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnReplyBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (rc == CURLE_OK) return;
  // An abort by the listener is checked first and outranks anything else recorded. A write failure
  // comes next, so it is thrown as base::FileError.
  if (transfer.aborted) throw base::AbortError();
  if (transfer.writeFailed) throw base::FileError(transfer.failure);
  if (!transfer.failure.empty()) throw base::Error(transfer.failure);
  const std::string detail = base::ToValidUtf8(errors);
  // When libcurl left no detail in the buffer, its generic text for the code is used.
  throw base::Error(detail.empty() ? curl_easy_strerror(rc) : detail);
}

std::string HttpClient::PostFile(const std::string& url, const std::string& field, int fd,
                                 int64_t size, const std::string& fileName,
                                 const std::string& contentType, HttpListener& listener) {
  CURL* curl = static_cast<CURL*>(curl_);
  Transfer transfer(Transfer::Kind::kUpload, listener);
  transfer.fd = fd;
  transfer.maxReply = limits_.maxReplyBytes;
  transfer.uploadLeft = size;
  // The file state is taken before anything is sent. A failing fstat throws before the handle is
  // touched.
  if (::fstat(fd, &transfer.uploadStart) != 0) {
    throw base::FileError(std::string("Cannot read the file to upload: ") + std::strerror(errno));
  }
  // A file that changed between its size being taken and now is caught on the last read.
  transfer.uploadStart.st_size = size;

  const std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(curl));
  if (!mime) throw base::Error("Cannot build the upload");
  curl_mimepart* part = curl_mime_addpart(mime.get());
  // A failure at any step of building the part throws before the handle is given the body.
  if (part == nullptr || curl_mime_name(part, field.c_str()) != CURLE_OK ||
      curl_mime_filename(part, fileName.c_str()) != CURLE_OK ||
      curl_mime_type(part, contentType.c_str()) != CURLE_OK ||
      curl_mime_data_cb(part, size, &ReadFileData, nullptr, nullptr, &transfer) != CURLE_OK) {
    throw base::Error("Cannot build the upload");
  }
  // No "Expect: 100-continue": the body follows the headers at once.
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Expect:"));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // The handle keeps pointers to the mime body and the header list, which are freed when PostFile
  // returns. Both options are therefore cleared on the success path and on the exception path
  // alike.
  try {
    Perform(transfer);
  } catch (...) {
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    throw;
  }
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // The reply bytes are made valid UTF-8 before they go into a report.
  return base::ToValidUtf8(transfer.reply);
}

int64_t HttpClient::Get(const std::string& url, int fd, HttpListener& listener) {
  CURL* curl = static_cast<CURL*>(curl_);
  Transfer transfer(Transfer::Kind::kDownload, listener);
  // The writer lives on this stack frame and the Transfer points to it, so it outlives Perform.
  base::FileWriter target(fd);
  transfer.target = &target;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // This puts the request back to GET after an earlier PostFile on the same handle.
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  Perform(transfer);
  // A failed write-back flush is reported once, here, and not again to the final flush.
  if (const int error = target.Finish()) throw base::FileError(WriteFailure(error));
  // The byte count the writer took, which DownloadTo then passes to Flush as the final progress.
  return target.Written();
}

}  // namespace wd::core
