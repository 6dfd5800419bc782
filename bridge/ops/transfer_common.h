// What the file and transfer operations share: page paths and file names, the page events
// that run in the main window's page, the download-to-a-path jobs and the bounded wait of a
// direct download.
//
// Threads: GTK main thread (the dispatcher's), unless a function says otherwise.
#pragma once

#include <chrono>
#include <string>

#include "bridge/common/answer_text.h"

namespace wd::bridge {

// How long an operation waits for a transfer before it gives up.
inline constexpr std::chrono::milliseconds kTransferWaitLimit{300000};

// True when the text is empty after trimming blanks and control characters.
bool IsBlank(const std::string& text);

// The main window's handle (0 while there is none). Any thread.
int32_t MainWindowHandle();

// Runs "<function>(<argument as compact ASCII JSON>);" in the main window's page; nothing
// while there is none.
void RunPageEvent(const char* function, const Json& argument);

// "ExecutiveFunction" with {"ExecutiveType": executiveType}.
void callExecutiveFunction(const std::string& executiveType);

// Queues a download-to-a-path job on the transfer pool: "handle" the main window, "url",
// "Storage" = target, "number", "completeExecution", "ExecutiveType", "data" when `data` is
// given, and "coverage" 1 when `replace` (the user agreed to replace a file at the target).
// The pool reports it through downloadFileCopyCallback. Any thread.
void QueueDownloadCopy(const std::string* data, const std::string& url, const std::string& target,
                       int32_t number, int32_t completeExecution, const std::string& executiveType,
                       bool replace = false);

}  // namespace wd::bridge
