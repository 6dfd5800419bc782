// A direct download that an operation waits for without holding up its thread: it starts, and
// its end is reported later on the thread that started it.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "core/transfer/http_client.h"

namespace wd::bridge {

// The end of a direct download: null when the file is in place, else the failure.
using DownloadDone = std::function<void(std::exception_ptr error)>;

// Starts downloading `url` into `target` on a thread of its own and returns at once. The main
// window's page hears downloadWorkBegin, downloadWork (each new byte count; counts that pile up
// while the starting thread is busy are merged) and downloadWorkEnd, and then `done` runs:
// all on the starting thread's thread-default main context, in that order.
//
// The body goes to a hidden temporary file in `tempFolder` (empty: the target's folder),
// which must be on the target's file system; it is renamed over `target` once complete. On
// any failure `target` is untouched and the temporary file is gone, and `done` gets a
// base::Error with the transfer's message; when `limit` passes first the transfer is stopped
// and the error says so.
void StartDownload(const std::string& url, const std::string& target,
                   std::chrono::milliseconds limit, DownloadDone done,
                   const std::string& tempFolder = {}, const core::HttpLimits& httpLimits = {});

}  // namespace wd::bridge
