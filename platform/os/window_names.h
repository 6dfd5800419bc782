// Finding another process's top-level window by its class name and title.
//
// A window that wants to be found registers its message endpoint's handle under
// (class name, title): a WindowName object writes the handle into a file of the private
// runtime folder and removes it again when it dies. FindWindow reads that file and answers
// the handle while an endpoint answers under it. Of two live windows registered under the
// same names the later one is found.
//
// Names are 1 to 64 bytes of UTF-8 without control characters, "/", "#" or NUL, and not "."
// or "..", so that they can be parts of a file name.
//
// Visibility: a window that can be found answers WM_WD_ISVISIBLE with 1 while it is shown
// on the screen and 0 otherwise.
//
// Threads: every function may be called from any thread; a WindowName object is made and
// destroyed by one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/messages.h"

namespace wd::os {

// Asks a window whether it is shown; the answer is 1 (shown) or 0.
inline constexpr uint32_t WM_WD_ISVISIBLE = 0xC001;
inline constexpr std::chrono::milliseconds kVisibilityTimeout{1000};

// True when `name` can be a class name or a title (see above).
bool IsValidWindowName(std::string_view name);

class WindowName {
 public:
  // Registers `handle` under the names. Throws wd::base::Error when a name is not valid, the
  // handle is not positive or the file cannot be written.
  WindowName(std::string_view className, std::string_view title, Handle handle);
  // Removes the registration unless a later window has taken the names over.
  ~WindowName();
  WindowName(const WindowName&) = delete;
  WindowName& operator=(const WindowName&) = delete;

 private:
  std::string path_;
  Handle handle_;
};

// The handle registered under the names while its endpoint answers; 0 when nothing is
// registered, the registered window has gone, or a name is not valid.
Handle FindWindow(std::string_view className, std::string_view title);

// True when the window answers WM_WD_ISVISIBLE with 1 within `timeout`.
bool IsWindowVisible(Handle window, std::chrono::milliseconds timeout = kVisibilityTimeout);

}  // namespace wd::os
