/*
 * Sends synthetic key, button and pointer events through XTest on the display connection each
 * XInput opens in its constructor and closes in its destructor. Every method returns early, or
 * answers false, when that connection did not open, and the input methods end in Sync so the
 * server has handled the events before the caller goes on. Keys are named by keysym strings and
 * turned into keycodes at each call.
 */
#include "x_input.h"

#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace wd::test {

namespace {
// Turns the untyped pointer the header keeps back into Xlib's type.
Display* D(void* display) { return static_cast<Display*>(display); }
}  // namespace

XInput::XInput() : display_(XOpenDisplay(nullptr)) {}

XInput::~XInput() {
  if (display_ != nullptr) XCloseDisplay(D(display_));
}

void XInput::PressKey(const std::string& keysymName) {
  if (display_ == nullptr) return;
  const KeyCode code = XKeysymToKeycode(D(display_), XStringToKeysym(keysymName.c_str()));
  XTestFakeKeyEvent(D(display_), code, True, 0);
  XTestFakeKeyEvent(D(display_), code, False, 0);
  Sync();
}

void XInput::PressChord(const std::vector<std::string>& keysymNames) {
  // The release order is the press order reversed: {"Control_L", "a"} releases "a" first, then
  // "Control_L".
  PressThenRelease(keysymNames, {keysymNames.rbegin(), keysymNames.rend()});
}

void XInput::PressThenRelease(const std::vector<std::string>& keysymNames,
                              const std::vector<std::string>& releaseOrder) {
  if (display_ == nullptr) return;
  const auto code = [this](const std::string& name) {
    return XKeysymToKeycode(D(display_), XStringToKeysym(name.c_str()));
  };
  // Every press goes out before any release, so the keys are held down together.
  for (const std::string& name : keysymNames) XTestFakeKeyEvent(D(display_), code(name), True, 0);
  for (const std::string& name : releaseOrder) XTestFakeKeyEvent(D(display_), code(name), False, 0);
  Sync();
}

bool XInput::ViewableWindowNamed(const std::string& name) {
  if (display_ == nullptr) return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // When XQueryTree fails, nothing was handed back, so nothing is freed.
  if (XQueryTree(D(display_), DefaultRootWindow(D(display_)), &root, &parent, &children, &count) ==
      0)
    return false;
  bool found = false;
  // Only the root's direct children are checked, and the loop stops at the first match.
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    XWindowAttributes attributes{};
    // The title is freed only when XFetchName returned one.
    if (XFetchName(D(display_), children[i], &title) != 0 && title != nullptr) {
      found = name == title && XGetWindowAttributes(D(display_), children[i], &attributes) != 0 &&
              attributes.map_state == IsViewable;
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool XInput::GrabCtrlAltKey(const std::string& keysymName) {
  if (display_ == nullptr) return false;
  const KeyCode code = XKeysymToKeycode(D(display_), XStringToKeysym(keysymName.c_str()));
  // The grab covers exactly Ctrl plus Alt. XSync makes it take effect before returning, and the
  // answer is true whenever the display is open.
  XGrabKey(D(display_), code, ControlMask | Mod1Mask, DefaultRootWindow(D(display_)), False,
           GrabModeAsync, GrabModeAsync);
  XSync(D(display_), False);
  return true;
}

void XInput::Click(int button) {
  if (display_ == nullptr) return;
  XTestFakeButtonEvent(D(display_), static_cast<unsigned>(button), True, 0);
  XTestFakeButtonEvent(D(display_), static_cast<unsigned>(button), False, 0);
  Sync();
}

void XInput::Drag(int x0, int y0, int x1, int y1) {
  if (display_ == nullptr) return;
  XTestFakeMotionEvent(D(display_), -1, x0, y0, 0);
  XTestFakeButtonEvent(D(display_), 1, True, 0);
  // There are four equal steps with integer division: from x 0 to 10 the pointer goes to 2, 5, 7,
  // then 10.
  for (int step = 1; step <= 4; ++step) {
    XTestFakeMotionEvent(D(display_), -1, x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4, 0);
  }
  XTestFakeButtonEvent(D(display_), 1, False, 0);
  Sync();
}

void XInput::DragSlowly(int x0, int y0, int x1, int y1, int steps,
                        std::chrono::milliseconds pause) {
  if (display_ == nullptr) return;
  XTestFakeMotionEvent(D(display_), -1, x0, y0, 0);
  XTestFakeButtonEvent(D(display_), 1, True, 0);
  Sync();
  // With zero steps nothing moves, and the button is pressed and released at the start point after
  // one pause.
  for (int step = 1; step <= steps; ++step) {
    std::this_thread::sleep_for(pause);
    XTestFakeMotionEvent(D(display_), -1, x0 + (x1 - x0) * step / steps,
                         y0 + (y1 - y0) * step / steps, 0);
    Sync();
  }
  std::this_thread::sleep_for(pause);
  XTestFakeButtonEvent(D(display_), 1, False, 0);
  Sync();
}

void XInput::Sync() {
  if (display_ != nullptr) XSync(D(display_), False);
}

}  // namespace wd::test
