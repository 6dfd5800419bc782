/*
 * Keeps the popup's list of unread chats as shared JSON entries and works out, with no window, the
 * popup's size, placement, row hit-testing and the page scripts a click runs. AddMsg parses a
 * notice, merges it into the entry with the same "realid" or appends it, and subtracts again for a
 * recall. MouseMove sets the "_f" mark that MarkedRow and Click read later, so a click acts on the
 * row the pointer last marked. Scrolling state (visibleRows_, firstRow_) is clamped on every read,
 * so removing entries never leaves FirstRow past the list's end.
 */
#include "shell/msg_notify_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/json_text.h"

namespace wd::shell {

namespace {

constexpr char kAvatarFolder[] = "res/local/locimg/";

// An integer member as the page may write it: a number (a fraction cut off) or an integer
// text; anything else is 0.
int64_t EntryInt(const NotifyJson& entry, const char* key) {
  // A missing member counts 0, like any value that is not a number or an integer text.
  const auto it = entry.find(key);
  if (it == entry.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    if (!std::isfinite(value)) return 0;
    // Bounds a little inside ±2^63, so the cast below never sees a value out of range: 1e19 gives
    // the int64_t maximum, and 12.7 gives 12.
    if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
  }
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    int64_t value = 0;
    // The whole text must be the number: "42" gives 42, but "42x", " 42" and "" give 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return value;
  }
  return 0;
}

bool Marked(const NotifyJson& entry) {
  const auto it = entry.find("_f");
  // Only a JSON true marks a row; a missing "_f" or any other type does not.
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

NotifyJson ParseObject(const std::string& msg) {
  // The depth is checked before parsing, so deeply nested text is refused without being parsed.
  if (!base::JsonDepthWithin(msg)) throw base::Error("The notice nests too deep");
  // With exceptions off, text that does not parse yields a discarded value, which is not an
  // object, so the next line throws for it too.
  NotifyJson value = NotifyJson::parse(msg, nullptr, false);
  if (!value.is_object()) throw base::Error("The notice is not a JSON object: " + msg);
  return value;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // A text shorter than the prefix is returned whole by substr and so cannot compare equal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

int64_t EntryQty(const NotifyJson& entry) { return EntryInt(entry, "qty"); }

std::string EntryText(const NotifyJson& entry, const char* key) {
  return base::JsonMemberText(entry, key);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Overflow can only go in the direction of b's sign, so b decides which bound to return: max + 1
  // gives max, and min + (-2) gives min.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII 'A' to 'Z'; every other byte, including each byte of a UTF-8 character,
    // must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Taskbar TaskbarFromMonitor(const ScreenRect& geometry, const ScreenRect& workArea) {
  // Each inset is how far the work area is pulled in from that side: a 1920x1080 monitor with work
  // area {0,0,1920,1040} has bottom 40 and the others 0, giving the bottom strip
  // {0,1040,1920,1080}.
  const int left = workArea.left - geometry.left;
  const int top = workArea.top - geometry.top;
  const int right = geometry.right - workArea.right;
  const int bottom = geometry.bottom - workArea.bottom;
  // The widest inset; on a tie the bottom wins, then the top, the left and the right.
  const int widest = std::max({left, top, right, bottom});
  Taskbar taskbar;
  // When no side is inset, the default Taskbar keeps edge kUnknown and an empty rect.
  if (widest <= 0) return taskbar;
  if (bottom == widest) {
    taskbar = {TaskbarEdge::kBottom,
               {geometry.left, workArea.bottom, geometry.right, geometry.bottom}};
  } else if (top == widest) {
    taskbar = {TaskbarEdge::kTop, {geometry.left, geometry.top, geometry.right, workArea.top}};
  } else if (left == widest) {
    taskbar = {TaskbarEdge::kLeft, {geometry.left, geometry.top, workArea.left, geometry.bottom}};
  } else {
    taskbar = {TaskbarEdge::kRight,
               {workArea.right, geometry.top, geometry.right, geometry.bottom}};
  }
  return taskbar;
}

int CalcFormHeight(size_t entries) {
  if (entries <= 1) return 115;
  // Capping the count at 2^20 keeps the product inside int (2^20 * 48 is about 50 million); 3
  // entries give 3 * 48 + 67 = 211.
  return static_cast<int>(std::min<size_t>(entries, 1u << 20)) * kNotifyRowHeight + 67;
}

size_t VisibleRowCount(size_t entries, int workAreaHeight) {
  // The header, footer and 3 further pixels are reserved, plus 2 pixels above and below: a work
  // area 1040 high leaves 969, room for 20 rows.
  const int room = workAreaHeight - 4 - (kNotifyHeaderHeight + kNotifyFooterHeight + 3);
  // Even with less room than one row, one row is shown.
  const size_t fit = room >= kNotifyRowHeight ? static_cast<size_t>(room / kNotifyRowHeight) : 1;
  return std::min(entries, fit);
}

namespace {

// A popup without a taskbar edge beside the tray icon's rectangle, centred on `x`.
ScreenPoint BesideTrayIcon(const ScreenRect& icon, int x, int width, int height,
                           const ScreenRect& workArea) {
  constexpr int kGap = 2;
  const int below = icon.bottom + kGap;
  const int above = icon.top - kGap - height;
  const bool fitsBelow = below + height <= workArea.bottom;
  const bool fitsAbove = above >= workArea.top;
  // Compares doubled centres to avoid halving: the icon is in the upper half when its centre lies
  // above the work area's centre.
  const bool upperHalf = icon.top + icon.bottom < workArea.top + workArea.bottom;
  // Below is taken in the upper half, or in the lower half when there is no room above.
  if (fitsBelow && (upperHalf || !fitsAbove)) return {x - width / 2, below};
  if (fitsAbove) return {x - width / 2, above};
  // No room above or below: to the side with room, level with the icon.
  const int top = (icon.top + icon.bottom) / 2 - height / 2;
  if (icon.left - kGap - width >= workArea.left) return {icon.left - kGap - width, top};
  return {icon.right + kGap, top};
}

int HeldInside(int start, int size, int low, int high) {
  // The upper bound is applied first, so a popup larger than the range is pinned at `low`.
  return std::max(low, std::min(start, high - size));
}

}  // namespace

PopupPlacement PlacePopup(const Taskbar& taskbar, ScreenPoint p, int width, int height,
                          const ScreenRect& workArea, const std::optional<ScreenRect>& trayIcon) {
  PopupPlacement placement;
  const ScreenRect& rect = taskbar.rect;
  int left = 0, top = 0;
  switch (taskbar.edge) {
    case TaskbarEdge::kLeft:
      // At a side taskbar the anchor moves to the taskbar's inner edge at the anchor's height, and
      // the popup is centred vertically on it, 2 pixels away.
      placement.showPoint = {rect.right, p.y};
      top = placement.showPoint.y - height / 2;
      left = placement.showPoint.x + 2;
      break;
    case TaskbarEdge::kTop:
      placement.showPoint = p;
      // At a top or bottom taskbar the popup sits 2 pixels clear of the strip and is centred
      // horizontally on the anchor.
      top = rect.bottom + 2;
      left = placement.showPoint.x - width / 2;
      break;
    case TaskbarEdge::kRight:
      placement.showPoint = {rect.left, p.y};
      top = placement.showPoint.y - height / 2;
      left = placement.showPoint.x - width - 2;
      break;
    case TaskbarEdge::kBottom:
      placement.showPoint = p;
      top = rect.top - height - 2;
      left = placement.showPoint.x - width / 2;
      break;
    case TaskbarEdge::kUnknown:
      placement.showPoint = p;
      // A tray icon with no area is treated as unknown, and the bottom-right corner of the work
      // area is used instead.
      if (trayIcon && trayIcon->Width() > 0 && trayIcon->Height() > 0) {
        const ScreenPoint at = BesideTrayIcon(*trayIcon, p.x, width, height, workArea);
        left = at.x;
        top = at.y;
      } else {
        left = workArea.right - width - 2;
        top = workArea.bottom - height - 2;
      }
      break;
  }
  // An empty work area leaves the position unclamped.
  if (workArea.Width() > 0 && workArea.Height() > 0) {
    left = HeldInside(left, width, workArea.left, workArea.right);
    top = HeldInside(top, height, workArea.top, workArea.bottom);
  }
  placement.bounds = {left, top, left + width, top + height};
  return placement;
}

std::string AvatarCacheFolder(const std::string& exeDir) {
  return exeDir + kAvatarFolder + "cache/";
}

std::string AvatarCacheFile(const std::string& exeDir, const std::string& url) {
  // The file name is the MD5 hex of the URL, so each URL maps to one cache file under
  // res/local/locimg/cache/.
  return AvatarCacheFolder(exeDir) + core::Md5HexText(url);
}

std::string DefaultAvatarFile(const std::string& exeDir, const NotifyJson& entry) {
  const int64_t objTypeId = EntryInt(entry, "objtypeid");
  const char* name = "avatar@2x.png";
  if (objTypeId == -15)
    name = EntryInt(entry, "ispro") == 1 ? "kf32new.png" : "kefu1@3.png";
  else if (objTypeId == -27)
    name = "avatar.group.png";
  return exeDir + kAvatarFolder + name;
}

FooterLayout LayoutFooter(int width, int height, size_t entries, double textWidth,
                          double textHeight) {
  FooterLayout layout;
  // The footer area starts below the header and every listed row; `entries` should be the count of
  // rows shown.
  const double y0 = kNotifyHeaderHeight + kNotifyRowHeight * static_cast<double>(entries);
  // The text is right-aligned 10 pixels from the popup's right edge: a 322-wide popup and a
  // 60-wide text put it at x 252.
  layout.x = width - 10 - textWidth;
  // Centred vertically in the space below the rows, then moved 2 pixels down.
  layout.y = y0 + (height - y0 - textHeight) / 2 + 2;
  const int x = static_cast<int>(std::trunc(layout.x));
  const int y = static_cast<int>(std::trunc(layout.y));
  // The click rectangle truncates position and size separately, so it can come out a pixel smaller
  // than the painted text.
  layout.clickRect = {x, y, x + static_cast<int>(std::trunc(textWidth)),
                      y + static_cast<int>(std::trunc(textHeight))};
  return layout;
}

std::string HeaderText(int64_t allQty) {
  // A total of 0 or less shows the bare title without a count.
  if (allQty >= 1) return "新消息（" + std::to_string(allQty) + "）";
  return "新消息";
}

std::string MsgNodeClickScript(const NotifyJson& entry) {
  // The entry is serialised whole, including the popup's own keys, as the call's single argument.
  return "MsgNodeClick(" + base::JsonText(entry, base::JsonEscapes::kMinimal) + ");";
}

std::string AllMsgNodeClickScript(const NotifyJson& entry) {
  return "AllMsgNodeClick(" + base::JsonText(entry, base::JsonEscapes::kMinimal) + ");";
}

MsgNotifyModel::MsgNotifyModel(std::string exeDir) : exeDir_(std::move(exeDir)) {}

MsgEntry* MsgNotifyModel::FindByRealId(std::string_view realId) {
  for (MsgEntry& entry : FMsgList) {
    // Returns a pointer into FMsgList, valid only until the list next changes; the match ignores
    // ASCII case.
    if (SameText(EntryText(*entry, "realid"), realId)) return &entry;
  }
  return nullptr;
}

AddMsgResult MsgNotifyModel::AddMsg(const std::string& msg, bool mainWindowFocused) {
  AddMsgResult result;
  // Parsing throws before anything is changed, so a bad notice leaves the list as it was.
  auto notice = std::make_shared<NotifyJson>(ParseObject(msg));
  NotifyJson& e = *notice;
  // The entry is handed back even when it is ignored or merged, so the caller can still use it,
  // for example for an avatar fetch.
  result.entry = notice;
  const std::string realId = EntryText(e, "realid");
  // A notice for the chat the focused main window already shows is dropped before any counting.
  if (mainWindowFocused && SameText(EntryText(e, "_nodeid"), realId)) {
    result.ignored = true;
    return result;
  }
  // A zero, negative or unreadable count becomes 1.
  if (EntryQty(e) <= 0) e["qty"] = 1;
  e["disname"] = EntryText(e, "_nodename");
  e["disavatar"] = EntryText(e, "_nodeavatar");

  MsgEntry* merged = FindByRealId(realId);
  // A merge adds the new notice's count to the listed entry; the notice itself is not listed.
  if (merged != nullptr) (**merged)["qty"] = SaturatingAdd(EntryQty(**merged), EntryQty(e));

  const std::string avatar = EntryText(e, "disavatar");
  if (EntryInt(e, "objid") != kNoAvatarObjId && StartsWith(avatar, "http://")) {
    const std::string cacheFile = AvatarCacheFile(exeDir_, avatar);
    if (base::IsRegularFile(cacheFile))
      e["disavatar"] = cacheFile;
    else
      result.fetchUrl = avatar;
  }

  const bool recall = EntryInt(e, "msgkind") == kRecallMsgKind;
  if (merged == nullptr) {
    if (!recall) {
      FMsgList.push_back(notice);
      result.appended = true;
    }
  } else if (recall) {
    // A notice counts itself once: one message less than before remains.
    const int64_t qty = SaturatingAdd(EntryQty(**merged), -2);
    if (qty <= 0)
      FMsgList.erase(FMsgList.begin() + (merged - FMsgList.data()));
    else
      (**merged)["qty"] = qty;
  }
  return result;
}

bool MsgNotifyModel::AfterOpenChat(const std::string& msg) {
  // Parsing throws before the stored id changes, so a bad text keeps the previous chat.
  FCurrChatRealId = EntryText(ParseObject(msg), "realid");
  return ClearCurrMsgNode();
}

bool MsgNotifyModel::ClearCurrMsgNode() {
  // Starts as "-1", which matches no entry until a chat has been opened.
  MsgEntry* entry = FindByRealId(FCurrChatRealId);
  if (entry == nullptr) return false;
  FMsgList.erase(FMsgList.begin() + (entry - FMsgList.data()));
  return true;
}

int64_t MsgNotifyModel::AllQty() const {
  int64_t sum = 0;
  for (const MsgEntry& entry : FMsgList) sum = SaturatingAdd(sum, EntryQty(*entry));
  return sum;
}

// Zero is raised to 1, so at least one row is always shown while the list is not empty.
void MsgNotifyModel::SetVisibleRows(size_t rows) { visibleRows_ = std::max<size_t>(rows, 1); }

bool MsgNotifyModel::Scroll(int rows) {
  const size_t before = FirstRow();
  // VisibleRows never exceeds the list size, so this never wraps; an empty list gives 0.
  const size_t last = FMsgList.size() - VisibleRows();
  if (rows < 0)
    firstRow_ = before - std::min(before, static_cast<size_t>(-static_cast<int64_t>(rows)));
  else
    firstRow_ = std::min(last, before + static_cast<size_t>(rows));
  return FirstRow() != before;
}

MouseMoveResult MsgNotifyModel::MouseMove(int x, int y, int height) {
  MouseMoveResult result;
  // The header and footer bands clear every mark, test only the footer's click rectangle and
  // always ask for a repaint.
  if (y <= kNotifyHeaderHeight || y > height - kNotifyFooterHeight) {
    FIsInAllClickRect = FAllClickRect.Contains(x, y);
    result.handCursor = FIsInAllClickRect;
    for (MsgEntry& entry : FMsgList) (*entry)["_f"] = false;
    result.invalidate = true;
    return result;
  }
  FIsInAllClickRect = false;
  // The slot is counted from below the header: y 100 gives (100 - 32) / 48 = slot 1.
  const size_t slot = static_cast<size_t>((y - kNotifyHeaderHeight) / kNotifyRowHeight);
  const size_t row = FirstRow() + slot;
  // Nothing changes when the slot is past the rows shown or its row is already marked, which
  // avoids repainting on each move inside one row.
  if (slot < VisibleRows() && !Marked(*FMsgList[row])) {
    // Marks exactly the row under the pointer and clears all others.
    for (size_t i = 0; i < FMsgList.size(); ++i) (*FMsgList[i])["_f"] = i == row;
    result.invalidate = true;
  }
  return result;
}

bool MsgNotifyModel::MouseLeave() {
  // An empty list has nothing to unmark and needs no repaint.
  if (FMsgList.empty()) return false;
  for (MsgEntry& entry : FMsgList) (*entry)["_f"] = false;
  return true;
}

int MsgNotifyModel::MarkedRow() const {
  for (size_t i = 0; i < FMsgList.size(); ++i) {
    // The first marked row is returned; MouseMove keeps at most one marked.
    if (Marked(*FMsgList[i])) return static_cast<int>(i);
  }
  return -1;
}

ClickKind MsgNotifyModel::Click() const {
  // The footer's rectangle takes precedence over a marked row.
  if (FIsInAllClickRect) return ClickKind::kAll;
  return MarkedRow() >= 0 ? ClickKind::kOpenRow : ClickKind::kNone;
}

std::string MsgNotifyModel::OpenMsgNode(size_t index) {
  if (index >= FMsgList.size()) return {};
  // The script is built before the erase, since it needs the entry; an index past the end gives an
  // empty text and changes nothing.
  std::string script = MsgNodeClickScript(*FMsgList[index]);
  FMsgList.erase(FMsgList.begin() + static_cast<std::ptrdiff_t>(index));
  return script;
}

std::vector<std::string> MsgNotifyModel::AllMsgNodeClick() {
  std::vector<std::string> scripts;
  scripts.reserve(FMsgList.size());
  for (const MsgEntry& entry : FMsgList) scripts.push_back(AllMsgNodeClickScript(*entry));
  FMsgList.clear();
  return scripts;
}

}  // namespace wd::shell
