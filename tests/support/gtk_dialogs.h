// GTK's own dialogs as a test finds them on the screen.
#pragma once

#include <gtk/gtk.h>

namespace wd::test {

// The first mapped top-level window of `type` (e.g. GTK_TYPE_MESSAGE_DIALOG), or null.
inline GtkWindow* FindShownDialog(GType type) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = windows; l != nullptr && found == nullptr; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      found = GTK_WINDOW(l->data);
  g_list_free(windows);
  return found;
}

inline GtkMessageDialog* FindMessageDialog() {
  return reinterpret_cast<GtkMessageDialog*>(FindShownDialog(GTK_TYPE_MESSAGE_DIALOG));
}

inline GtkWindow* FindFileChooser() { return FindShownDialog(GTK_TYPE_FILE_CHOOSER_DIALOG); }

}  // namespace wd::test
