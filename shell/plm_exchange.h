// The main window's exchange with the ZIZ client, without the window: one request through the
// ZIZ client's shared block, the reading of an action the ZIZ client left there, and what such
// an action does to the page.
//
// A request reads the block's entity, adds "wdid", "wdhandle", "actionstr" and "actiondata"
// to what it holds (a previous reply's "errcode" and "errmsg" are dropped first), writes it
// back and sends WM_PLM_MSGDATA to "plmhandle"; the ZIZ client writes its reply into the block
// before that message returns.
//
// Threads: the block has no lock; the exchange relies on turn-taking. A request blocks its
// thread for at most the send's time limit (and answers sent messages of that thread's own
// endpoints meanwhile). Run both on the thread of the window whose handle they name.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entity/ent_clas.h"
#include "platform/os/messages.h"

namespace wd::shell {

inline constexpr char kPlmIsOkAction[] = "WDIsOK";
// How long a request waits for the ZIZ client's reply.
inline constexpr std::chrono::milliseconds kPlmSendTimeout{5000};

// The ZIZ client as the block names it: "plmid" and "plmhandle".
struct PlmPeer {
  int32_t pid = 0;
  os::Handle handle = 0;
  bool operator==(const PlmPeer&) const = default;
};
PlmPeer PlmPeerOf(const core::TEntClas& entity);

// The box text of a failed exchange: "无法获取数据：" + message + " sname: " + name.
std::string PlmNoDataText(std::string_view message, std::string_view sname);

// Turns what the block held into a request: drops "errcode" and "errmsg", then sets "wdid"
// and "wdhandle" (Integer) and "actionstr" and "actiondata" (string). Everything else stays.
void PreparePlmRequest(core::TEntClas& entity, int32_t wdid, os::Handle wdhandle,
                       std::string_view action, std::string_view data);

// The reply's verdict: "errcode" read as an integer (0 when missing or not a number) at most
// 0 is success; otherwise "errmsg" is the text for the user.
struct PlmReply {
  bool ok = true;
  std::string errmsg;
};
PlmReply ReadPlmReply(const core::TEntClas& reply);

struct PlmRequestResult {
  bool ok = false;
  // The ZIZ client the block named when it was read first; empty when it could not be opened.
  std::optional<PlmPeer> peer;
  // The text for the user when the request failed.
  std::string errorText;
};
// One request to the ZIZ client through the block `sname`. Fails with "无法获取数据：..." when
// the block cannot be opened, when the request does not fit it (nothing is sent then) or when
// the ZIZ client's window does not answer within `timeout`; with "errmsg" when the reply's
// "errcode" is above 0. A block without a readable entity sends to handle 0 (nobody) and reads
// the block back as usual. Never throws.
PlmRequestResult SendPlmRequest(std::string_view sname, int32_t wdid, os::Handle wdhandle,
                                std::string_view action, std::string_view data,
                                std::chrono::milliseconds timeout = kPlmSendTimeout);

// An action the ZIZ client left in the block.
struct PlmReceived {
  PlmPeer peer;
  std::string actionstr;
  std::string actiondata;
};
struct PlmReceiveResult {
  std::optional<PlmReceived> received;  // empty when the block cannot be opened
  std::string errorText;                // then the text for the user
};
// Reads the block `sname` (a block without a readable entity reads as empty values). Never
// throws.
PlmReceiveResult ReceivePlmAction(std::string_view sname);

// True for a plain script identifier: an ASCII letter, "_" or "$", then letters, digits, "_"
// or "$".
bool IsPlainIdentifier(std::string_view name);
// True for the empty text or one JSON value of bounded nesting.
bool IsPlmActionData(std::string_view data);

// What a received action does: "toWDPage" (any case) calls the page's PLMToWDPage(data),
// "openWD" (any case) shows the window, any other name calls the page's function of that name
// with data. A call is made only from a plain identifier and data that is empty (no argument)
// or JSON; anything else is refused.
struct PlmAction {
  enum class Kind { kCall, kShow, kRefused };
  Kind kind = Kind::kRefused;
  std::string function;  // for kCall
  std::string argument;  // for kCall: JSON text, or empty for a call without an argument
};
PlmAction PlmActionFor(std::string_view actionstr, std::string_view actiondata);

// The script for the page that calls `function` (a plain identifier) with `argument` (JSON
// text, or empty for no argument), only when the page itself defined that function: a
// built-in of the engine (eval, setTimeout, Function, ...) is never called, so a peer's data
// never becomes code. A name the page does not define calls nothing.
std::string PageFunctionCall(std::string_view function, std::string_view argument);

}  // namespace wd::shell
