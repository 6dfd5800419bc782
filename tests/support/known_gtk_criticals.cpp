// The GUI tests run with G_DEBUG=fatal-warnings: a GLib warning or critical ends the case.
// One critical comes from GTK 3 itself, also with the program's code as it was before any
// change of ours: "gdk_window_thaw_toplevel_updates: assertion
// 'window->update_and_descendants_freeze_count > 0' failed", when a shown toplevel is hidden
// while its frame clock waits for a frame under Xvfb, which has no window manager to answer
// the frame synchronisation. It is printed and does not end the case; everything else does.
#include <glib.h>

#include <cstring>

namespace {

gboolean IsFatal(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
  const bool known =
      domain != nullptr && std::strcmp(domain, "Gdk") == 0 && message != nullptr &&
      std::strstr(message,
                  "gdk_window_thaw_toplevel_updates: assertion "
                  "'window->update_and_descendants_freeze_count > 0' failed") != nullptr;
  return known ? FALSE : TRUE;
}

const bool kInstalled = [] {
  g_test_log_set_fatal_handler(&IsFatal, nullptr);
  return true;
}();

}  // namespace
