/*
 * Connects GTK key signals on the page's view and on the browser's container to a KeyRouter, which
 * uses this class's Target methods to decide what the client and the page see. Each GDK event
 * becomes two values: a KeyStroke with the raw event fields, and a KeyEvent in engine terms built
 * by KeyEventFromGdk. The Target methods forward to the client's OnPreKeyEvent and OnKeyEvent.
 * AfterPageAnswers waits for a round trip to the page before the router goes on.
 */
#include "platform/engine/browser_keys.h"

#include <gdk/gdkkeysyms.h>

#include <utility>

#include "platform/base/guarded.h"
#include "platform/engine/engine_detail.h"

namespace wd::engine {

namespace {

// The raw GDK fields, passed to the router beside the engine-level KeyEvent.
KeyStroke StrokeOf(const GdkEventKey* event) {
  return {event->type == GDK_KEY_PRESS, event->keyval, event->hardware_keycode, event->state,
          event->time};
}

KeyEvent KeyOf(const GdkEventKey* event) {
  return detail::KeyEventFromGdk(event->type == GDK_KEY_PRESS, event->keyval, event->state);
}

}  // namespace

BrowserKeys::BrowserKeys(Browser& browser, BrowserClient& client, WebKitWebView* view,
                         GtkWidget* container, PostFn post)
    : browser_(browser), client_(client), post_(std::move(post)) {
  // Handlers run before WebKit's own key handling (a class handler that runs last).
  handlers_.Connect(view, "key-press-event", G_CALLBACK(OnViewKey), this);
  handlers_.Connect(view, "key-release-event", G_CALLBACK(OnViewKey), this);
  // Keys the page did not use come back to the view's ancestors.
  handlers_.Connect(container, "key-press-event", G_CALLBACK(OnContainerKey), this);
  handlers_.Connect(container, "key-release-event", G_CALLBACK(OnContainerKey), this);
}

bool BrowserKeys::PreKey(const KeyEvent& key, bool& isKeyboardShortcut) {
  return client_.OnPreKeyEvent(browser_, key, isKeyboardShortcut);
}

bool BrowserKeys::Key(const KeyEvent& key) { return client_.OnKeyEvent(browser_, key); }

// Sends a probe message to the page and runs `then` when the reply comes. The reply's success flag
// and content are ignored; only its arrival matters.
void BrowserKeys::AfterPageAnswers(std::function<void()> then) {
  browser_.SendProcessMessage(ProcessMessage{kProbeMessage, {}},
                              [then = std::move(then)](bool, const ProcessMessage&) { then(); });
}

// TRUE from the router stops GTK from passing the key on to later handlers, WebKit's own among
// them.
gboolean BrowserKeys::OnViewKey(GtkWidget*, GdkEventKey* event, gpointer self) noexcept {
  return base::Guarded("engine key", gboolean(FALSE), [&] {
    return static_cast<BrowserKeys*>(self)->router_.ViewKey(StrokeOf(event), KeyOf(event))
               ? gboolean(TRUE)
               : gboolean(FALSE);
  });
}

gboolean BrowserKeys::OnContainerKey(GtkWidget*, GdkEventKey* event, gpointer self) noexcept {
  return base::Guarded("engine key", gboolean(FALSE), [&] {
    return static_cast<BrowserKeys*>(self)->router_.ContainerKey(StrokeOf(event), KeyOf(event))
               ? gboolean(TRUE)
               : gboolean(FALSE);
  });
}

namespace detail {

// Maps GDK keyvals to Windows virtual-key codes. Ranges go by offset, e.g. GDK_KEY_F5 gives 112 +
// 4 = 116. Both 'a' and 'A' give 65, so case reaches the client only through the shift flag. A
// keyval not listed gives 0.
int WindowsKeyCode(guint keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
    return 112 + static_cast<int>(keyval - GDK_KEY_F1);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return 48 + static_cast<int>(keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 65 + static_cast<int>(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 65 + static_cast<int>(keyval - GDK_KEY_A);
  switch (keyval) {
    case GDK_KEY_Escape:
      return 27;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return 13;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return 9;
    case GDK_KEY_BackSpace:
      return 8;
    case GDK_KEY_space:
      return 32;
    case GDK_KEY_Page_Up:
      return 33;
    case GDK_KEY_Page_Down:
      return 34;
    case GDK_KEY_End:
      return 35;
    case GDK_KEY_Home:
      return 36;
    case GDK_KEY_Left:
      return 37;
    case GDK_KEY_Up:
      return 38;
    case GDK_KEY_Right:
      return 39;
    case GDK_KEY_Down:
      return 40;
    case GDK_KEY_Insert:
      return 45;
    case GDK_KEY_Delete:
      return 46;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return 16;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return 17;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      return 18;
    default:
      return 0;
  }
}

// Only press or release, the key code, and shift, control and alt (GDK's MOD1) are carried; other
// modifiers and the character are dropped.
KeyEvent KeyEventFromGdk(bool press, guint keyval, guint gdkModifierState) {
  KeyEvent key;
  key.type = press ? KeyEventType::kRawKeyDown : KeyEventType::kKeyUp;
  key.windowsKeyCode = WindowsKeyCode(keyval);
  key.shift = (gdkModifierState & GDK_SHIFT_MASK) != 0;
  key.control = (gdkModifierState & GDK_CONTROL_MASK) != 0;
  key.alt = (gdkModifierState & GDK_MOD1_MASK) != 0;
  return key;
}

}  // namespace detail
}  // namespace wd::engine
