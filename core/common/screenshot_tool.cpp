#include "screenshot_tool.h"

#include <glib.h>

#include "core/common/common.h"
#include "platform/base/debug.h"
#include "platform/os/messages.h"
#include "platform/os/process.h"
#include "platform/os/window_names.h"

namespace wd::core {

namespace {

using Clock = std::chrono::steady_clock;

bool ProgramExists(const std::string& program) {
  return g_file_test(program.c_str(), G_FILE_TEST_IS_REGULAR);
}

os::Handle FindScreenshotTool() {
  return os::FindWindow(kScreenshotToolWindowClass, kScreenshotToolWindowTitle);
}

bool IsVisible(os::Handle window) { return window != 0 && os::IsWindowVisible(window); }

// One step of every polling loop. The thread only sleeps: no main loop runs inside the waits.
void Pause(std::chrono::milliseconds poll) { g_usleep(static_cast<gulong>(poll.count()) * 1000); }

}  // namespace

std::string ScreenshotToolPath() { return ExeDir() + "plugins/sc2/Snipaste.exe"; }

std::string StartSnipaste(bool onlyStart) {
  return StartSnipaste(onlyStart, ScreenshotToolLimits{});
}

std::string StartSnipaste(bool onlyStart, const ScreenshotToolLimits& limits) {
  const std::string program = ScreenshotToolPath();
  if (!ProgramExists(program)) return {};

  os::Handle window = FindScreenshotTool();
  if (window == 0) {
    if (!os::StartDetached({program})) return {};
    if (onlyStart) return {};
    // A freshly started tool shows its window once and hides it again.
    bool seenVisible = false;
    bool done = false;
    for (const auto deadline = Clock::now() + limits.start; !done && Clock::now() < deadline;) {
      Pause(limits.poll);
      window = FindScreenshotTool();
      const bool visible = IsVisible(window);
      seenVisible = seenVisible || visible;
      done = seenVisible && !visible;
    }
    if (!done)
      base::DebugOutput("StartSnipaste: the tool did not show and hide its window in time");
    window = FindScreenshotTool();
    if (window == 0) return {};
  } else if (onlyStart) {
    return {};
  }

  // A window already shown (the tool's start notice, or a capture that runs) would be taken
  // for the one triggered here: wait until it is hidden.
  for (const auto deadline = Clock::now() + limits.capture; IsVisible(window);) {
    if (Clock::now() >= deadline) {
      base::DebugOutput("StartSnipaste: the tool's window stays visible");
      return {};
    }
    Pause(limits.poll);
    window = FindScreenshotTool();
  }
  if (window == 0) return {};

  // Trigger the capture until the window shows.
  bool shown = false;
  for (const auto deadline = Clock::now() + limits.trigger; !shown && Clock::now() < deadline;) {
    if (!os::StartDetached({program, "snip"})) return {};
    Pause(limits.poll);
    shown = IsVisible(window);
    window = FindScreenshotTool();
  }
  if (!shown) {
    base::DebugOutput("StartSnipaste: the capture did not start in time");
    return {};
  }
  base::DebugOutput(kCaptureRunsNote);

  // Wait for the end of the capture.
  for (const auto deadline = Clock::now() + limits.capture; IsVisible(window);) {
    if (Clock::now() >= deadline) {
      base::DebugOutput("StartSnipaste: the capture did not end in time");
      break;
    }
    Pause(limits.poll);
  }
  return {};
}

std::string CloseSnipaste() { return CloseSnipaste(ScreenshotToolLimits{}); }

std::string CloseSnipaste(const ScreenshotToolLimits& limits) {
  const std::string program = ScreenshotToolPath();
  if (!ProgramExists(program)) return {};
  const os::Handle window = FindScreenshotTool();
  if (window == 0) return {};
  os::SendMessage(window, os::Message{os::WM_CLOSE, 0, 0, {}}, limits.close);
  KillProcessesByExeName(program);
  return {};
}

}  // namespace wd::core
