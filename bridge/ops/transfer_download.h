// A direct download that the calling operation waits for without stopping its thread's main
// loop.
#pragma once

#include <chrono>
#include <string>

#include "core/transfer/http_client.h"

namespace wd::bridge {

// Downloads `url` into `target` on a thread of its own while the calling thread keeps running
// its thread-default main context, so other handlers of that thread may run meanwhile. The
// main window's page hears downloadWorkBegin, downloadWork (each new byte count; counts that
// pile up while this thread is busy are merged) and downloadWorkEnd, run on the calling
// thread in that order and all before this returns.
//
// The body goes to a hidden temporary file in `tempFolder` (empty: the target's folder),
// which must be on the target's file system; it is renamed over `target` once complete. On
// any failure `target` is untouched and the temporary file is gone. Throws base::Error with
// the transfer's message; when `limit` passes first the transfer is stopped and the error
// says so.
void DownloadWhilePumping(const std::string& url, const std::string& target, std::chrono::milliseconds limit,
                          const std::string& tempFolder = {}, const core::HttpLimits& httpLimits = {});

}  // namespace wd::bridge
