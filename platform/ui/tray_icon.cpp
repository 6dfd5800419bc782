/*
 * Wraps a GtkStatusIcon as a notification-area icon with a tooltip hint and a click callback. It
 * also offers a pointer-move callback fired when the tooltip is queried, a popup menu rebuilt from
 * TrayMenuItem lists, and balloon hints sent through libnotify. The signal handlers in Signals get
 * the TrayIcon as user data; the destructor disconnects them first so none reaches a dying object.
 * The icon and the menu are references owned here and released in the destructor. Each menu item
 * owns a heap copy of its callback, freed by the signal's destroy notify when the item goes.
 */
#include "tray_icon.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include "platform/base/debug.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/text.h"

// GtkStatusIcon is deprecated in GTK 3 but remains the X11 notification-area icon.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace wd::ui {

struct TrayIcon::Signals {
  static void OnActivate(GtkStatusIcon*, gpointer self) {
    base::Guarded("tray click", [&] { static_cast<TrayIcon*>(self)->Click(); });
  }

  static void OnPopupMenu(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    // With no menu set, a right click does nothing.
    if (self->menu_ == nullptr) return;
    // The icon is passed as data to gtk_status_icon_position_menu, which places the menu next to
    // it. The event's button and time are passed on so the menu behaves as opened by that click.
    gtk_menu_popup(GTK_MENU(self->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                   button, time);
  }

  static gboolean OnQueryTooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip*, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    // Without a mouse-move callback the pointer is not queried at all.
    if (!self->onMouseMove_) return FALSE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return FALSE;
    int x = 0, y = 0;
    // The position comes from the default seat's pointer, in screen coordinates, not relative to
    // the icon.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    base::Guarded("tray mouse move", [&] { self->MouseMove(x, y); });
    return FALSE;  // the hint still shows
  }

  static void OnMenuItem(GtkMenuItem*, gpointer data) {
    auto* callback = static_cast<std::function<void()>*>(data);
    base::Guarded("tray menu", [&] {
      // An item created from a TrayMenuItem without onClick holds an empty function, which is
      // skipped.
      if (*callback) (*callback)();
    });
  }
};

namespace {

// icon_ is stored untyped; every use casts it back here.
GtkStatusIcon* AsIcon(void* icon) { return static_cast<GtkStatusIcon*>(icon); }

}  // namespace

TrayIcon::TrayIcon() {
  // The new icon's reference is ours and is released in the destructor.
  GtkStatusIcon* icon = gtk_status_icon_new();
  icon_ = icon;
  g_signal_connect(icon, "activate", G_CALLBACK(&Signals::OnActivate), this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(&Signals::OnPopupMenu), this);
  g_signal_connect(icon, "query-tooltip", G_CALLBACK(&Signals::OnQueryTooltip), this);
  // The icon starts hidden until SetVisible(true).
  gtk_status_icon_set_visible(icon, FALSE);
}

TrayIcon::~TrayIcon() {
  // Handlers are disconnected before hiding and unref, so signals emitted during teardown cannot
  // reach this object.
  g_signal_handlers_disconnect_by_data(AsIcon(icon_), this);
  gtk_status_icon_set_visible(AsIcon(icon_), FALSE);
  g_object_unref(icon_);
  if (menu_ != nullptr) {
    // Destroying the menu removes its items and, through their destroy notifies, their callbacks.
    // The unref then drops the sink reference taken in SetMenu.
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void TrayIcon::SetVisible(bool visible) { gtk_status_icon_set_visible(AsIcon(icon_), visible); }

bool TrayIcon::Visible() const { return gtk_status_icon_get_visible(AsIcon(icon_)); }

bool TrayIcon::Embedded() const { return gtk_status_icon_is_embedded(AsIcon(icon_)); }

std::optional<TrayIcon::Area> TrayIcon::Geometry() const {
  GdkRectangle area{};
  // Returns nullopt when GTK cannot report where the icon is, for example while it is not
  // embedded.
  if (!gtk_status_icon_get_geometry(AsIcon(icon_), nullptr, &area, nullptr)) return std::nullopt;
  return Area{area.x, area.y, area.width, area.height};
}

void TrayIcon::SetIcon(GdkPixbuf* picture) {
  gtk_status_icon_set_from_pixbuf(AsIcon(icon_), picture);
}

void TrayIcon::SetHint(const std::string& hint) {
  // The converted text is kept in hint_, so invalid UTF-8 reaches GTK only as replacement
  // characters.
  hint_ = base::ToValidUtf8(hint);
  gtk_status_icon_set_tooltip_text(AsIcon(icon_), hint_.c_str());
}

void TrayIcon::SetMenu(const std::vector<TrayMenuItem>& items) {
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  // Sinking the floating reference makes it ours, so the menu lives while attached to no widget
  // and SetMenu or the destructor decide its end.
  menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  for (const TrayMenuItem& item : items) {
    GtkWidget* widget = nullptr;
    // A caption of exactly "-" gives a separator, and that item's onClick is ignored.
    if (item.caption == "-") {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(base::ToValidUtf8(item.caption).c_str());
      // The item owns its callback: it goes with the widget.
      auto* callback = new std::function<void()>(item.onClick);
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(&Signals::OnMenuItem), callback,
          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
          GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    // Each item is shown on its own; the menu itself appears only through the popup.
    gtk_widget_show(widget);
  }
}

void TrayIcon::Click() {
  if (onClick_) onClick_();
}

void TrayIcon::MouseMove(int x, int y) {
  if (onMouseMove_) onMouseMove_(x, y);
}

bool TrayIcon::ShowBalloonHint(const std::string& title, const std::string& text,
                               BalloonFlags flags) {
  // libnotify is initialised on the first hint, named after the program when GLib has a name. A
  // failure returns false, and the next hint tries again.
  if (!notify_is_initted() &&
      !notify_init(g_get_prgname() != nullptr ? g_get_prgname() : "wendrel")) {
    base::DebugOutput("balloon hint: no notification service");
    return false;
  }
  const char* iconName = nullptr;
  // kNone sends the notification without an icon.
  switch (flags) {
    case BalloonFlags::kNone:
      break;
    case BalloonFlags::kInfo:
      iconName = "dialog-information";
      break;
    case BalloonFlags::kWarning:
      iconName = "dialog-warning";
      break;
    case BalloonFlags::kError:
      iconName = "dialog-error";
      break;
  }
  const base::GObjectPtr<NotifyNotification> note(notify_notification_new(
      base::ToValidUtf8(title).c_str(), base::ToValidUtf8(text).c_str(), iconName));
  // libnotify takes the timeout in milliseconds.
  notify_notification_set_timeout(note.get(), balloonTimeout_);
  // Error hints also get critical urgency.
  if (flags == BalloonFlags::kError)
    notify_notification_set_urgency(note.get(), NOTIFY_URGENCY_CRITICAL);
  GError* error = nullptr;
  if (!notify_notification_show(note.get(), &error)) {
    const base::GErrorPtr owned(error);
    // A failed show with no GError set is logged as an unknown failure.
    base::DebugOutput(std::string("balloon hint not shown: ") +
                      (owned ? owned->message : "unknown failure"));
    return false;
  }
  return true;
}

}  // namespace wd::ui

// Ends the deprecation suppression opened before the namespace, so only the status-icon code above
// is exempt.
G_GNUC_END_IGNORE_DEPRECATIONS
