// What the system tells the program about power and the network.
//
// Resume: logind's org.freedesktop.login1.Manager signal PrepareForSleep(false) on the system
// bus (DBUS_SYSTEM_BUS_ADDRESS, when set, names another bus). Connecting to the bus is
// asynchronous and never holds up the caller; without a system bus the failure is written to
// the debug output and no resume is reported.
// Connectivity: GIO's network monitor.
//
// Threads: create and destroy a ResumeWatch on the thread that runs the default main context
// (the GTK main thread); its callback runs there.
#pragma once

#include <functional>
#include <memory>

namespace wd::os {

// True when the network monitor reports a usable network.
bool NetworkAvailable();

class ResumeWatch {
 public:
  explicit ResumeWatch(std::function<void()> onResume);
  ~ResumeWatch();
  ResumeWatch(const ResumeWatch&) = delete;
  ResumeWatch& operator=(const ResumeWatch&) = delete;

  // True once the signal subscription stands at the bus: a signal sent from now on arrives.
  bool Subscribed() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace wd::os
