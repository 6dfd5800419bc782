/*
 * Takes each configured hot key on the X root window and routes its presses to the binding's
 * callback. The constructor maps the virtual-key code to a keysym and then a keycode, turns the Qt
 * flags into X modifier masks, and keeps a Grab only when TryGrab succeeds for all four lock
 * combinations. Filter is installed after all grabs and matches key events against grabs_ by
 * keycode and lock-free modifiers. The destructor removes the filter before it releases every
 * grab.
 */
#include "key_grabs.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <array>
#include <string>

#include "platform/base/debug.h"
#include "platform/os/virtual_keys.h"

namespace wd::sc2 {

namespace {

// Qt's modifier flags in a stored key code.
constexpr int32_t kQtShift = 0x02000000;
constexpr int32_t kQtControl = 0x04000000;
constexpr int32_t kQtAlt = 0x08000000;
constexpr int32_t kQtMeta = 0x10000000;

// The modifiers a key is held with; Num Lock (Mod2) and Caps Lock do not count.
constexpr unsigned kKeyModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Each grab is repeated with these bits added, so the key still matches with Caps Lock (LockMask),
// Num Lock (Mod2Mask) or both on.
constexpr std::array<unsigned, 4> kLockCombinations{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Only the four flag bits count; e.g. a code with kQtControl and kQtShift set gives ControlMask |
// ShiftMask, and the key part of the code is ignored.
unsigned XModifiers(int32_t qtCode) {
  unsigned modifiers = 0;
  if ((qtCode & kQtShift) != 0) modifiers |= ShiftMask;
  if ((qtCode & kQtControl) != 0) modifiers |= ControlMask;
  if ((qtCode & kQtAlt) != 0) modifiers |= Mod1Mask;
  if ((qtCode & kQtMeta) != 0) modifiers |= Mod4Mask;
  return modifiers;
}

std::string KeyText(const Hotkey& key) {
  return std::to_string(key.qtCode) + ", " + std::to_string(key.virtualKey);
}

}  // namespace

KeyGrabs::KeyGrabs(std::vector<Binding> bindings)
    : display_(gdk_display_get_default()), root_(gdk_get_default_root_window()) {
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  for (Binding& binding : bindings) {
    const uint32_t keysym = os::KeysymFromVirtualKey(binding.key.virtualKey);
    // A zero keysym (no mapping) skips the lookup; a zero keycode from either step means the key
    // is not on this keyboard, so the binding is dropped.
    const KeyCode keycode = keysym == 0 ? 0 : XKeysymToKeycode(x, keysym);
    if (keycode == 0) {
      base::DebugOutput("Snipaste: no key for hot key " + KeyText(binding.key));
      continue;
    }
    const unsigned modifiers = XModifiers(binding.key.qtCode);
    if (!TryGrab(keycode, modifiers)) {
      base::DebugOutput("Snipaste: hot key " + KeyText(binding.key) +
                        " is held by another program; skipped");
      continue;
    }
    // The callback moves into the grab; grabs_ keeps the order of the bindings that succeeded.
    grabs_.push_back(Grab{keycode, modifiers, std::move(binding.pressed)});
  }
  // `this` is the filter's data, so the filter must be removed (in the destructor) before the
  // object goes.
  gdk_window_add_filter(root_, Filter, this);
}

KeyGrabs::~KeyGrabs() {
  gdk_window_remove_filter(root_, Filter, this);
  for (const Grab& grab : grabs_) Ungrab(grab);
  gdk_display_flush(display_);
}

int KeyGrabs::Grabbed() const { return static_cast<int>(grabs_.size()); }

// All four lock combinations or none: a key grabbed only in part would work only sometimes.
bool KeyGrabs::TryGrab(unsigned keycode, unsigned modifiers) {
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  const Window root = GDK_WINDOW_XID(root_);
  // A failed grab, e.g. when another client holds the key, comes back as an asynchronous X error.
  // The trap with XSync collects the errors of all four requests before they are checked.
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned locks : kLockCombinations)
    XGrabKey(x, static_cast<int>(keycode), modifiers | locks, root, False, GrabModeAsync,
             GrabModeAsync);
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display_) == 0) return true;
  // Any error undoes all four combinations, so no partial grab stays behind; Ungrab does not use
  // the empty callback.
  Ungrab(Grab{keycode, modifiers, {}});
  return false;
}

void KeyGrabs::Ungrab(const Grab& grab) {
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned locks : kLockCombinations)
    XUngrabKey(x, static_cast<int>(grab.keycode), grab.modifiers | locks, GDK_WINDOW_XID(root_));
  XSync(x, False);
  // Errors are ignored because some of the four combinations may never have been grabbed.
  gdk_x11_display_error_trap_pop_ignored(display_);
}

GdkFilterReturn KeyGrabs::Filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* grabs = static_cast<KeyGrabs*>(self);
  // The lock bits drop out here; e.g. Ctrl plus the key with Num Lock on has state ControlMask |
  // Mod2Mask, which becomes ControlMask and matches the grab.
  const unsigned modifiers = event->xkey.state & kKeyModifiers;
  for (const Grab& grab : grabs->grabs_) {
    if (grab.keycode != event->xkey.keycode || grab.modifiers != modifiers) continue;
    // Both the press and the release of a grabbed key are removed from GDK's stream, but only a
    // press runs the callback, and only when one is set.
    if (event->type == KeyPress && grab.pressed) grab.pressed();
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace wd::sc2
