// The tool's hot keys taken system-wide: a passive grab of each key on the root window, also
// with Num Lock and Caps Lock on, so that a press reaches the tool whichever window has the
// keyboard. A key that another program already holds is logged and left out.
//
// Threads: the GTK main thread only.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "hotkeys.h"

namespace wd::sc2 {

class KeyGrabs {
 public:
  struct Binding {
    Hotkey key;
    std::function<void()> pressed;  // must not throw
  };

  // Grabs the keys of `bindings` on the default display's root window.
  explicit KeyGrabs(std::vector<Binding> bindings);
  ~KeyGrabs();
  KeyGrabs(const KeyGrabs&) = delete;
  KeyGrabs& operator=(const KeyGrabs&) = delete;

  // How many of the keys were grabbed.
  int Grabbed() const;

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    std::function<void()> pressed;
  };

  bool TryGrab(unsigned keycode, unsigned modifiers);
  void Ungrab(const Grab& grab);
  static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer self);

  GdkDisplay* display_;
  GdkWindow* root_;
  std::vector<Grab> grabs_;
};

}  // namespace wd::sc2
