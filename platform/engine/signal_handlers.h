// The signal handlers one object connected: disconnected together, at the latest when the
// holder goes. The instances must outlive the holder (hold a reference to them).
//
// Threads: GTK main thread only.
#pragma once

#include <glib-object.h>

#include <vector>

namespace wd::engine {

class SignalHandlers {
 public:
  SignalHandlers() = default;
  ~SignalHandlers() { DisconnectAll(); }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  void Connect(gpointer instance, const char* signal, GCallback callback, gpointer data) {
    handlers_.push_back({instance, g_signal_connect(instance, signal, callback, data)});
  }

  // Nothing reaches the handlers' data from these signals after this.
  void DisconnectAll() {
    // A widget destroyed with the window that held it has lost its handlers already.
    for (const Handler& handler : handlers_) {
      if (g_signal_handler_is_connected(handler.instance, handler.id))
        g_signal_handler_disconnect(handler.instance, handler.id);
    }
    handlers_.clear();
  }

 private:
  struct Handler {
    gpointer instance;
    gulong id;
  };
  std::vector<Handler> handlers_;
};

}  // namespace wd::engine
