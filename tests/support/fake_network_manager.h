// The test plays NetworkManager on a private message bus (FakeLogind's): GIO's network monitor
// of a process whose system bus is that bus (DBUS_SYSTEM_BUS_ADDRESS) reports the state the
// test sets. The service answers on a thread of its own, since the monitor reads its properties
// synchronously from the thread that asks first.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/base/glib_ptr.h"
#include "tests/support/fake_logind.h"

namespace wd::test {

class FakeNetworkManager {
 public:
  // Connects to the bus at `address` and takes NetworkManager's name; Error() says why not.
  explicit FakeNetworkManager(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> ready;
    const std::future<void> served = ready.get_future();
    thread_ = std::thread([this, address, &ready] {
      g_main_context_push_thread_default(context_);
      Serve(address);
      const bool serving = error_.empty();
      ready.set_value();
      if (serving) g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    served.wait();
  }
  ~FakeNetworkManager() {
    // From the loop itself, so that it ends even when it has not begun yet.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    bus_.reset();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakeNetworkManager(const FakeNetworkManager&) = delete;
  FakeNetworkManager& operator=(const FakeNetworkManager&) = delete;

  // Empty when the name is ours.
  const std::string& Error() const { return error_; }

  // Connected to the internet (NetworkManager's state "connected, global") or to nothing
  // ("disconnected"); the monitor hears of it through PropertiesChanged.
  void SetConnected(bool connected) {
    state_ = connected ? kConnectedGlobal : kDisconnected;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "State", g_variant_new_uint32(state_));
    g_variant_builder_add(&changed, "{sv}", "Connectivity", g_variant_new_uint32(Connectivity()));
    g_dbus_connection_emit_signal(
        bus_.get(), nullptr, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", kInterface, &changed, nullptr), nullptr);
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }

 private:
  static constexpr char kPath[] = "/org/freedesktop/NetworkManager";
  static constexpr char kInterface[] = "org.freedesktop.NetworkManager";
  // NMState and NMConnectivityState values.
  static constexpr guint32 kDisconnected = 20, kConnectedGlobal = 70;
  static constexpr guint32 kConnectivityNone = 1, kConnectivityFull = 4;

  guint32 Connectivity() const {
    return state_ == kConnectedGlobal ? kConnectivityFull : kConnectivityNone;
  }

  // On the service's thread: the object, then the name that leads the monitor to it.
  void Serve(const std::string& address) {
    bus_ = ConnectToBus(address, error_);
    if (!bus_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.NetworkManager'>"
        "<property name='State' type='u' access='read'/>"
        "<property name='Connectivity' type='u' access='read'/>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        nullptr, &FakeNetworkManager::GetProperty, nullptr, {}};
    GError* error = nullptr;
    const guint id = g_dbus_connection_register_object(bus_.get(), kPath, node->interfaces[0],
                                                       &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (id == 0) {
      error_ = error->message;
      g_error_free(error);
      return;
    }
    OwnName(bus_.get(), kInterface, error_);
  }

  static GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer data) {
    const auto* self = static_cast<FakeNetworkManager*>(data);
    return g_variant_new_uint32(g_str_equal(name, "State") ? self->state_.load()
                                                           : self->Connectivity());
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::string error_;
  base::GObjectPtr<GDBusConnection> bus_;
  std::atomic<guint32> state_{kConnectedGlobal};
};

}  // namespace wd::test
