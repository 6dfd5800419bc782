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
    GError* error = nullptr;
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!bus_) {
      error_ = error->message;
      g_error_free(error);
      return;
    }
    GVariant* owned = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (owned == nullptr) {
      error_ = error->message;
      g_error_free(error);
      return;
    }
    g_variant_unref(owned);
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
