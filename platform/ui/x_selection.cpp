/*
 * Reads the CLIPBOARD selection by asking its owner to convert it into a property on a private
 * window, waiting for the SelectionNotify, then fetching and deleting that property. INCR
 * transfers are collected part by part from later PropertyNotify new-value events. Every wait goes
 * through WaitFor, which polls the connection's descriptor in short steps so that both the cancel
 * flag and the deadline are honoured. TakeProperty enforces the byte bound, and Read and Targets
 * build on it.
 */
#include "platform/ui/x_selection.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/errors.h"

namespace wd::ui {

namespace {

// The longest single poll. A cancel flag that is set is seen within about 50 ms, even when the
// deadline is far off.
constexpr auto kCancelCheck = std::chrono::milliseconds(50);

// Frees the reply on every way out, including the throws in TakeProperty. A null reply is
// harmless, because std::free ignores null.
template <typename T>
struct XcbReply {
  T* reply = nullptr;
  ~XcbReply() { std::free(reply); }
};

// The bound is shown in whole MiB, rounded down: 10.5 MiB reads as 10, and anything under 1 MiB
// reads as 0.
std::string TooLarge(size_t bound) {
  return "The clipboard's content is larger than " + std::to_string(bound >> 20) + " MiB";
}

// The 0x7f mask clears the bit X sets on events sent by another client. The owner's
// SelectionNotify arrives that way, so without the mask it would never match.
bool IsSelectionNotify(const xcb_generic_event_t* event, xcb_window_t window) {
  return (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
         reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor == window;
}

// Only new values count. The PROPERTY_DELETE notifies caused by our own deletes in TakeProperty
// and Read are skipped.
bool IsNewValue(const xcb_generic_event_t* event, xcb_window_t window) {
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  return notify->window == window && notify->state == XCB_PROPERTY_NEW_VALUE;
}

}  // namespace

SelectionReader::SelectionReader(const std::string& display, const Limits& limits)
    : limits_(limits) {
  // Passing null lets xcb take the display from $DISPLAY.
  connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  // xcb_connect returns a connection object even when it fails, so it is disconnected before
  // throwing.
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    throw base::Error("Cannot connect to the display for the clipboard");
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // A 1x1 input-only window that is never mapped. It serves as the requestor and receives
  // PropertyNotify through the event mask.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  clipboard_ = Atom("CLIPBOARD");
  property_ = Atom("WENDREL_SELECTION");
  incr_ = Atom("INCR");
}

SelectionReader::~SelectionReader() {
  // The owner's writes to a window that is gone fail: its transfer ends here.
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

bool SelectionReader::Stopped() const {
  return (limits_.cancelled != nullptr && limits_.cancelled->load()) ||
         std::chrono::steady_clock::now() >= limits_.deadline;
}

// only_if_exists is 0, so the atom is created when missing. XCB_ATOM_NONE is returned when there
// is no reply.
xcb_atom_t SelectionReader::Atom(const std::string& name) {
  XcbReply<xcb_intern_atom_reply_t> reply;
  reply.reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()),
      nullptr);
  return reply.reply != nullptr ? reply.reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string SelectionReader::AtomName(xcb_atom_t atom) {
  XcbReply<xcb_get_atom_name_reply_t> reply;
  reply.reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
  if (reply.reply == nullptr) return {};
  return std::string(xcb_get_atom_name_name(reply.reply),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.reply)));
}

xcb_generic_event_t* SelectionReader::WaitFor(bool (*wanted)(const xcb_generic_event_t*,
                                                             xcb_window_t)) {
  // The flush sends queued requests (delete, convert) before the wait, or the owner would never
  // see them. The caller frees the returned event.
  xcb_flush(connection_);
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if (wanted(event, window_)) return event;
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0 || Stopped()) return nullptr;
    // left is clamped to [1, 50] ms. With 3 s left the poll waits 50 ms; with 0.4 ms left the cast
    // gives 0, which becomes 1 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limits_.deadline - std::chrono::steady_clock::now());
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1,
           static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), kCancelCheck).count()));
  }
}

std::optional<std::string> SelectionReader::TakeProperty(xcb_atom_t* type) {
  // One more unit than the bound allows shows that the value is larger.
  const auto units = static_cast<uint32_t>(std::min<size_t>(limits_.maxBytes / 4 + 1, UINT32_MAX));
  XcbReply<xcb_get_property_reply_t> reply;
  reply.reply = xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
      nullptr);
  if (reply.reply == nullptr || reply.reply->type == XCB_ATOM_NONE) return std::nullopt;
  const size_t length = static_cast<size_t>(xcb_get_property_value_length(reply.reply));
  if (reply.reply->bytes_after > 0 || length > limits_.maxBytes)
    throw base::Error(TooLarge(limits_.maxBytes));
  *type = reply.reply->type;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.reply)), length);
}

std::vector<std::string> SelectionReader::Targets() {
  std::vector<std::string> names;
  const std::optional<std::string> atoms = Read("TARGETS");
  if (!atoms) return names;
  // The reply holds 32-bit atoms; trailing bytes that do not fill a whole atom are ignored.
  std::vector<xcb_atom_t> list(atoms->size() / sizeof(xcb_atom_t));
  std::memcpy(list.data(), atoms->data(), list.size() * sizeof(xcb_atom_t));
  for (const xcb_atom_t atom : list) {
    // Each name costs one round trip, so a stop can end the list early and return a partial
    // result.
    if (Stopped()) break;
    names.push_back(AtomName(atom));
  }
  return names;
}

std::optional<std::string> SelectionReader::Read(const std::string& target) {
  if (Stopped()) return std::nullopt;
  // Cleared first, so a value left by an earlier read cannot pass for this conversion's answer.
  xcb_delete_property(connection_, window_, property_);
  xcb_convert_selection(connection_, window_, clipboard_, Atom(target), property_,
                        XCB_CURRENT_TIME);
  xcb_generic_event_t* event = WaitFor(&IsSelectionNotify);
  if (event == nullptr) return std::nullopt;
  const auto property = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
  std::free(event);
  if (property == XCB_ATOM_NONE) return std::nullopt;  // refused
  xcb_atom_t type = XCB_ATOM_NONE;
  std::optional<std::string> value = TakeProperty(&type);
  // A plain value, or none, is returned directly; only the INCR type goes on to the part loop.
  if (!value || type != incr_) return value;
  uint32_t declared = 0;  // a lower bound of the whole size
  if (value->size() >= sizeof declared) std::memcpy(&declared, value->data(), sizeof declared);
  // The declared size is checked before any part is fetched, so an oversized transfer is refused
  // at once.
  if (declared > limits_.maxBytes) throw base::Error(TooLarge(limits_.maxBytes));
  // In parts: each new value of the property is the next part, an empty one the end. Taking
  // a part (deleting the property) asks for the next.
  std::string whole;
  for (;;) {
    xcb_flush(connection_);
    event = WaitFor(&IsNewValue);
    if (event == nullptr) return std::nullopt;
    std::free(event);
    const std::optional<std::string> part = TakeProperty(&type);
    // A new-value notify whose property is already gone is skipped.
    if (!part) continue;
    if (part->empty()) return whole;
    // Subtracting avoids overflow in whole.size() + part->size(). whole never exceeds maxBytes
    // here, so the subtraction cannot wrap.
    if (part->size() > limits_.maxBytes - whole.size())
      throw base::Error(TooLarge(limits_.maxBytes));
    whole += *part;
  }
}

}  // namespace wd::ui
