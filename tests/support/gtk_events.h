// Pointer and key events made by the test and handed to GTK widgets, as GTK delivers them to a
// widget's own window.
//
// Threads: the test's main thread.
#pragma once

#include <gtk/gtk.h>

namespace wd::test {

// Distinct, rising event times, as the X server gives them.
inline guint32 EventTime() {
  static guint32 last = 0;
  const auto now = static_cast<guint32>(g_get_monotonic_time() / 1000);
  last = now > last ? now : last + 1;
  return last;
}

// A press or release of `keyval` with `state`'s modifiers in the top-level window, with the
// hardware key code the keymap has for it.
inline void Key(GtkWidget* toplevel, guint keyval, GdkModifierType state, bool press) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.time = EventTime();
  event->key.state = state;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

inline GdkEvent* NewWidgetEvent(GdkEventType type, GtkWidget* widget) {
  GdkEvent* event = gdk_event_new(type);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->any.send_event = TRUE;
  return event;
}

inline GdkDevice* Pointer() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

// The pointer enters (or leaves) the widget.
inline void Cross(GtkWidget* widget, bool enter) {
  GdkEvent* event = NewWidgetEvent(enter ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY, widget);
  event->crossing.mode = GDK_CROSSING_NORMAL;
  event->crossing.detail = GDK_NOTIFY_NONLINEAR;
  event->crossing.x = enter ? 5 : -5;
  event->crossing.y = 5;
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

// A press or release of the first button at (x, y) of the widget.
inline void Button(GtkWidget* widget, GdkEventType type, double x, double y) {
  GdkEvent* event = NewWidgetEvent(type, widget);
  event->button.button = GDK_BUTTON_PRIMARY;
  event->button.x = x;
  event->button.y = y;
  event->button.x_root = x;
  event->button.y_root = y;
  event->button.device = Pointer();
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

// The pointer moves to (x, y) of the widget, with `state`'s buttons down.
inline void Motion(GtkWidget* widget, double x, double y, unsigned state = 0) {
  GdkEvent* event = NewWidgetEvent(GDK_MOTION_NOTIFY, widget);
  event->motion.x = x;
  event->motion.y = y;
  event->motion.state = static_cast<GdkModifierType>(state);
  event->motion.device = Pointer();
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

// One wheel notch over the widget; an event the widget leaves goes on to its parents.
inline void Wheel(GtkWidget* widget, GdkScrollDirection direction) {
  GdkEvent* event = NewWidgetEvent(GDK_SCROLL, widget);
  event->scroll.direction = direction;
  event->scroll.x = 5;
  event->scroll.y = 5;
  event->scroll.device = Pointer();
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace wd::test
