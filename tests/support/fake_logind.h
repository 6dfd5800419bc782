// A private message bus of the test (its own dbus-daemon) with the test playing logind on it:
// a program under test takes it for its system bus through DBUS_SYSTEM_BUS_ADDRESS=Address().
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/base/glib_ptr.h"
#include "tests/support/child_process.h"
#include "tests/support/main_loop.h"

namespace wd::test {

// A connection of the test's own to the message bus at `address`; null, with `error` set, when
// there is none.
inline base::GObjectPtr<GDBusConnection> ConnectToBus(const std::string& address,
                                                      std::string& error) {
  GError* failure = nullptr;
  base::GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure));
  if (!bus) {
    error = failure->message;
    g_error_free(failure);
  }
  return bus;
}

// Takes the well-known `name` on `bus`; false, with `error` set, when the bus refuses.
inline bool OwnName(GDBusConnection* bus, const char* name, std::string& error) {
  GError* failure = nullptr;
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
  if (owned == nullptr) {
    error = failure->message;
    g_error_free(failure);
    return false;
  }
  g_variant_unref(owned);
  return true;
}

class FakeLogind {
 public:
  FakeLogind() {
    const base::GCharPtr program(g_find_program_in_path("dbus-daemon"));
    if (!program) {
      error_ = "no dbus-daemon";
      return;
    }
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{program.get(), "--session", "--nofork", "--print-address=1"});
    const auto line = daemon_->ReadLine(kHangLimit);
    if (!line || line->empty()) {
      error_ = "dbus-daemon gave no address";
      return;
    }
    address_ = *line;
    bus_ = ConnectToBus(address_, error_);
    if (bus_) OwnName(bus_.get(), "org.freedesktop.login1", error_);
  }
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Empty when the bus runs and the name is ours.
  const std::string& Error() const { return error_; }
  const std::string& Address() const { return address_; }

  // PrepareForSleep(true), then PrepareForSleep(false): one sleep and its resume.
  void SleepAndResume() {
    for (gboolean starting : {gboolean(TRUE), gboolean(FALSE)}) {
      g_dbus_connection_emit_signal(bus_.get(), nullptr, "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "PrepareForSleep",
                                    g_variant_new("(b)", starting), nullptr);
    }
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }

 private:
  std::string error_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
  base::GObjectPtr<GDBusConnection> bus_;
};

}  // namespace wd::test
