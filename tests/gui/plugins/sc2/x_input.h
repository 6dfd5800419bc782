// Real X input played through XTest on a display connection of its own (Xlib's macros stay
// out of the test sources).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace wd::test {

class XInput {
 public:
  // Opens the display of $DISPLAY.
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  // Presses and releases the key of a keysym name ("Return", "Escape").
  void PressKey(const std::string& keysymName);
  // Presses the keys in order and releases them in reverse order ({"Control_L", "a"}).
  void PressChord(const std::vector<std::string>& keysymNames);
  // Presses the keys in order, then releases them in the order `releaseOrder` gives.
  void PressThenRelease(const std::vector<std::string>& keysymNames,
                        const std::vector<std::string>& releaseOrder);
  // Whether a window named `name` is on the screen (viewable), among the root's children.
  bool ViewableWindowNamed(const std::string& name);
  // Takes the key with Ctrl and Alt on the root window for this connection, as another
  // program holding that hot key would. False when it cannot.
  bool GrabCtrlAltKey(const std::string& keysymName);
  // Presses and releases a pointer button where the pointer is (1 the left one, 4 and 5 the
  // wheel up and down), without moving it.
  void Click(int button);
  // Moves the pointer to (x0, y0), holds the first button while moving to (x1, y1), releases.
  void Drag(int x0, int y0, int x1, int y1);
  // The same in `steps` moves with a pause before each move and before the release, so the
  // programs on the way (a drag and drop) can answer between them.
  void DragSlowly(int x0, int y0, int x1, int y1, int steps, std::chrono::milliseconds pause);
  // Waits until the server has handled everything sent.
  void Sync();

 private:
  void* display_;  // Display*
};

}  // namespace wd::test
