// The outside screenshot tool in <program folder>/plugins/sc2: start it, trigger a capture and
// wait for it, close it.
//
// Threads: any thread. The waits of StartSnipaste and CloseSnipaste block the calling thread
// and run no main loop; every wait is bounded. A capture (StartSnipaste without onlyStart)
// waits for the user: run it on a worker thread, never on the GTK main thread.
#pragma once

#include <chrono>
#include <string>

namespace wd::core {

// The tool's window: found by this class name and title.
inline constexpr char kScreenshotToolWindowClass[] = "Qt5QWindowIcon";
inline constexpr char kScreenshotToolWindowTitle[] = "Snipaste";

// How long the waits of StartSnipaste and CloseSnipaste last at most.
struct ScreenshotToolLimits {
  std::chrono::milliseconds poll{50};
  // A freshly started tool: its window shows and hides again.
  std::chrono::milliseconds start{std::chrono::seconds(10)};
  // The window becomes visible once "snip" has been run.
  std::chrono::milliseconds trigger{std::chrono::seconds(10)};
  // The user finishes or cancels the capture.
  std::chrono::milliseconds capture{std::chrono::minutes(5)};
  // The tool answers WM_CLOSE.
  std::chrono::milliseconds close{std::chrono::seconds(2)};
};

// What StartSnipaste writes to the debug output once it has seen the capture begin.
inline constexpr char kCaptureRunsNote[] = "StartSnipaste: the capture runs";

// ExeDir() + "plugins/sc2/Snipaste.exe".
std::string ScreenshotToolPath();

// Starts the tool when it is not running; unless `onlyStart`, then triggers one capture and
// waits until it has ended. The text result is always empty.
std::string StartSnipaste(bool onlyStart);
std::string StartSnipaste(bool onlyStart, const ScreenshotToolLimits& limits);
// Asks the running tool to close, then ends the processes of its program. Always empty.
std::string CloseSnipaste();
std::string CloseSnipaste(const ScreenshotToolLimits& limits);

}  // namespace wd::core
