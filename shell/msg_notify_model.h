// The notification popup without its window: the chats with unread messages (one entry per
// chat, merged on "realid" ignoring case), the popup's height and placement beside the
// taskbar, where its rows, header and footer lie, which row the pointer marks, and the page
// scripts a click runs.
//
// An entry is the page's JSON object with the popup's own keys added ("disname", "disavatar",
// "_f", "qty" normalised); the page gets it back whole on a click. Entries are shared: an
// avatar download keeps its entry alive until it ends, whether or not the entry is still
// listed.
//
// Threads: GTK main thread only (the popup's). An entry is touched only there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace wd::shell {

using NotifyJson = nlohmann::ordered_json;
using MsgEntry = std::shared_ptr<NotifyJson>;

// The popup is this wide; its height follows the entries.
inline constexpr int kNotifyFormWidth = 322;
inline constexpr int kNotifyHeaderHeight = 32;
inline constexpr int kNotifyRowHeight = 48;
inline constexpr int kNotifyFooterHeight = 32;
// "msgkind" of a recall notice.
inline constexpr int64_t kRecallMsgKind = -10001;
// "objid" of an entry whose picture is never fetched.
inline constexpr int64_t kNoAvatarObjId = -2;

// A screen rectangle: right and bottom are outside it.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  int x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The edge of the screen the taskbar is on; kUnknown when there is none to be found.
enum class TaskbarEdge { kUnknown = -1, kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

struct Taskbar {
  TaskbarEdge edge = TaskbarEdge::kUnknown;
  ScreenRect rect;  // the taskbar's strip of the monitor
};

// The taskbar of a monitor: the side where the work area is inset from the monitor's geometry
// (the widest inset when there are several), and that inset strip. None when the work area is
// the whole monitor.
Taskbar TaskbarFromMonitor(const ScreenRect& geometry, const ScreenRect& workArea);

// 115 for 0 or 1 entries, else 48 per entry and 67.
int CalcFormHeight(size_t entries);
// How many of `entries` rows a popup shows in a work area `workAreaHeight` high with 2 pixels
// clear above and below: all that fit, at least one. The others scroll.
size_t VisibleRowCount(size_t entries, int workAreaHeight);

struct PopupPlacement {
  ScreenRect bounds;
  ScreenPoint showPoint;  // the anchor kept for a later re-placement
};

// Where the popup goes for the anchor `p` beside `taskbar`, `height` high. Without a taskbar
// edge it goes beside `trayIcon` when that is known: below it when the icon is in the upper
// half of `workArea`, else above it (the other side when there is no room, to its left or right
// when neither has room), centred on the anchor's X; with no icon either, to the bottom right of
// `workArea`, 2 pixels inside. In every case the bounds are then moved inside `workArea` (when
// it is not empty).
PopupPlacement PlacePopup(const Taskbar& taskbar, ScreenPoint p, int width, int height,
                          const ScreenRect& workArea,
                          const std::optional<ScreenRect>& trayIcon = std::nullopt);

// The picture files of a row, below the program folder (with its trailing "/").
std::string AvatarCacheFile(const std::string& exeDir, const std::string& url);
std::string AvatarCacheFolder(const std::string& exeDir);
// The default picture by "objtypeid" and "ispro".
std::string DefaultAvatarFile(const std::string& exeDir, const NotifyJson& entry);

// The "qty" of an entry as a count; anything that is no integer counts 0.
int64_t EntryQty(const NotifyJson& entry);
// Text values of an entry as the page's values read: strings as they are, other values as
// their JSON text, a missing member as "".
std::string EntryText(const NotifyJson& entry, const char* key);
// a + b, held at the bounds of int64_t instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b);
// Compares two texts ignoring ASCII letter case.
bool SameText(std::string_view a, std::string_view b);

// What AddMsg did, for the window to follow.
struct AddMsgResult {
  bool ignored = false;   // the open chat of the focused main window: nothing happened
  bool appended = false;  // a new row: the height changes
  // An "http://" picture that is not cached yet: fetch it for this entry.
  std::optional<std::string> fetchUrl;
  MsgEntry entry;  // the notice as the popup read it (not necessarily listed)
};

// Where things are painted for a list of n entries in a W x H popup, given the measured sizes
// of the footer text.
struct FooterLayout {
  double x = 0, y = 0;
  ScreenRect clickRect;  // FAllClickRect
};
FooterLayout LayoutFooter(int width, int height, size_t entries, double textWidth,
                          double textHeight);
// The header text for the total count.
std::string HeaderText(int64_t allQty);

// What a pointer move asks of the window.
struct MouseMoveResult {
  bool invalidate = false;
  bool handCursor = false;
};

// What a click does.
enum class ClickKind { kNone, kOpenRow, kAll };

class MsgNotifyModel {
 public:
  // The program folder, with its trailing "/": cached pictures are looked up below it.
  explicit MsgNotifyModel(std::string exeDir);

  // The steps of a notice from the page (its JSON text). `mainWindowFocused`: the main window
  // is shown and has the keyboard focus. Throws wd::base::Error for a text that is no JSON
  // object; the list is left as it was.
  AddMsgResult AddMsg(const std::string& msg, bool mainWindowFocused);
  // The chat the page opened: its "realid" is kept and its row removed. True when a row was
  // removed (the popup then closes). Throws wd::base::Error for a text that is no JSON object.
  bool AfterOpenChat(const std::string& msg);
  // Removes the row of the chat opened last; true when there was one.
  bool ClearCurrMsgNode();
  const std::string& CurrChatRealId() const { return FCurrChatRealId; }

  const std::vector<MsgEntry>& Entries() const { return FMsgList; }
  size_t Count() const { return FMsgList.size(); }
  // The sum of "qty" over the entries, held at the bounds of int64_t.
  int64_t AllQty() const;

  // The footer text's rectangle, as the last paint measured it.
  void SetAllClickRect(const ScreenRect& rect) { FAllClickRect = rect; }
  const ScreenRect& AllClickRect() const { return FAllClickRect; }
  bool IsInAllClickRect() const { return FIsInAllClickRect; }

  // The rows the popup shows at once (all until it says otherwise); the others scroll.
  void SetVisibleRows(size_t rows);
  // The number of rows shown and the first of them.
  size_t VisibleRows() const { return std::min(visibleRows_, FMsgList.size()); }
  size_t FirstRow() const { return std::min(firstRow_, FMsgList.size() - VisibleRows()); }
  // Scrolls by `rows` (negative: up), held inside the list. True when other rows show.
  bool Scroll(int rows);
  void ScrollToTop() { firstRow_ = 0; }

  // Pointer moves and leaves in a popup `height` high (client coordinates); a row is found
  // among the rows shown.
  MouseMoveResult MouseMove(int x, int y, int height);
  // True when the window needs painting.
  bool MouseLeave();
  // The row under the pointer, or -1.
  int MarkedRow() const;
  ClickKind Click() const;

  // The script that opens row `index` in the page; the row is removed.
  std::string OpenMsgNode(size_t index);
  // One script per entry, in list order; the list is emptied.
  std::vector<std::string> AllMsgNodeClick();

 private:
  MsgEntry* FindByRealId(std::string_view realId);

  std::string exeDir_;
  std::vector<MsgEntry> FMsgList;
  size_t visibleRows_ = SIZE_MAX;
  size_t firstRow_ = 0;
  ScreenRect FAllClickRect;
  bool FIsInAllClickRect = false;
  std::string FCurrChatRealId = "-1";
};

// "MsgNodeClick(<entry>);" and "AllMsgNodeClick(<entry>);": the entry as compact JSON with
// non-ASCII characters as they are.
std::string MsgNodeClickScript(const NotifyJson& entry);
std::string AllMsgNodeClickScript(const NotifyJson& entry);

}  // namespace wd::shell
