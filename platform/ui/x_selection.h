// Reads the X CLIPBOARD selection over a connection of its own, so that it can run on a worker
// thread and stop at any time: the owner's transfer (INCR too) ends when the connection goes.
// Every read is bounded in bytes and time.
//
// Threads: any one thread per object; no GTK.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wd::ui {

class SelectionReader {
 public:
  struct Limits {
    std::chrono::steady_clock::time_point deadline;
    size_t maxBytes;
    const std::atomic<bool>* cancelled = nullptr;
  };

  // Connects to `display` (empty: $DISPLAY). Throws wd::base::Error when it cannot.
  SelectionReader(const std::string& display, const Limits& limits);
  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  // The names of the targets the owner offers; empty when there is no owner or it does not
  // answer in time.
  std::vector<std::string> Targets();
  // The content of `target`: none when the owner refuses it or does not answer in time.
  // Throws wd::base::Error when it is larger than the bound.
  std::optional<std::string> Read(const std::string& target);
  // Whether the deadline passed or the read was cancelled.
  bool Stopped() const;

 private:
  xcb_atom_t Atom(const std::string& name);
  std::string AtomName(xcb_atom_t atom);
  // The next event for which `wanted` holds, or null when the time is up.
  xcb_generic_event_t* WaitFor(bool (*wanted)(const xcb_generic_event_t*, xcb_window_t));
  // The property's value, deleted on the server; none when it is missing.
  std::optional<std::string> TakeProperty(xcb_atom_t* type);

  Limits limits_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, property_ = 0, incr_ = 0;
};

}  // namespace wd::ui
