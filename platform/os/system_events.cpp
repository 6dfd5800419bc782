#include "system_events.h"

#include <gio/gio.h>

#include <string>

#include "platform/base/debug.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"

namespace wd::os {

bool NetworkAvailable() {
  GNetworkMonitor* monitor = g_network_monitor_get_default();  // owned by GIO
  return monitor != nullptr && g_network_monitor_get_network_available(monitor);
}

// Lives as long as the watch, an outstanding bus request or the subscription, whichever is
// longest (GDBus may still dispatch a signal after the unsubscription until it lets go).
struct ResumeWatch::State {
  std::function<void()> onResume;
  bool alive = true;
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* bus = nullptr;  // our reference
  guint subscription = 0;
  bool standing = false;  // the bus has taken the subscription's match rule

  ~State() {
    if (bus != nullptr) g_object_unref(bus);
    g_object_unref(cancellable);
  }

  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
    auto* self = static_cast<std::shared_ptr<State>*>(data)->get();
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = TRUE;
    g_variant_get(parameters, "(b)", &starting);
    if (starting || !self->alive || !self->onResume) return;
    base::Guarded("resume", [&] { self->onResume(); });
  }

  static void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    // The request holds the state alive until here.
    std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
    State& self = **holder;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
      const base::GErrorPtr owned(error);
      if (!g_error_matches(owned.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        base::DebugOutput(std::string("no system bus, resume is not watched: ") + owned->message);
      return;
    }
    if (!self.alive) {
      g_object_unref(bus);
      return;
    }
    // A restarted system bus must not end the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    self.bus = bus;
    self.subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::OnSignal,
        new std::shared_ptr<State>(*holder),
        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    // The bus handles one connection's messages in order: once it answers a call sent after the
    // subscription's match rule, the rule stands.
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, self.cancellable, &State::OnStanding,
                           new std::shared_ptr<State>(*holder));
  }

  static void OnStanding(GObject* bus, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<State>> holder(
        static_cast<std::shared_ptr<State>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    const base::GErrorPtr owned(error);
    if (reply == nullptr) return;
    g_variant_unref(reply);
    (*holder)->standing = (*holder)->alive;
  }
};

ResumeWatch::ResumeWatch(std::function<void()> onResume) : state_(std::make_shared<State>()) {
  state_->onResume = std::move(onResume);
  g_bus_get(G_BUS_TYPE_SYSTEM, state_->cancellable, &State::OnBus,
            new std::shared_ptr<State>(state_));
}

ResumeWatch::~ResumeWatch() {
  state_->alive = false;
  state_->onResume = nullptr;
  g_cancellable_cancel(state_->cancellable);
  // The subscription goes now; an outstanding request frees the state when it ends.
  if (state_->subscription != 0) {
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
    state_->subscription = 0;
  }
}

bool ResumeWatch::Subscribed() const { return state_->subscription != 0 && state_->standing; }

}  // namespace wd::os
