/*
 * Exchanges requests with the ZIZ client through a named shared block holding a property entity,
 * and turns received actions into page calls. SendPlmRequest reads the block to find the peer's id
 * and window, clears any old reply, writes the request, sends the peer a window message with a
 * timeout, then re-reads the block for its "errcode" and "errmsg". Every failure, including
 * exceptions, becomes a user text with the "无法获取数据：" prefix and the block name. PlmActionFor
 * checks an action name and its data before PageFunctionCall builds a script that calls only a
 * function defined by the page's own script.
 */
#include "shell/plm_exchange.h"

#include <exception>

#include "core/msgdata/msg_data.h"
#include "core/msgdata/plm_messages.h"
#include "platform/base/debug.h"
#include "platform/base/json_text.h"
#include "platform/base/text.h"

namespace wd::shell {

namespace {

constexpr char kNoDataPrefix[] = "无法获取数据：";
constexpr char kNotWritten[] = "The request does not fit the shared block";
constexpr char kNoAnswer[] = "The ZIZ client did not answer in time";

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

PlmPeer PlmPeerOf(const core::TEntClas& entity) {
  // The peer's window handle is stored as an integer property and cast back to a handle.
  return PlmPeer{entity.iGetProp("plmid"), static_cast<os::Handle>(entity.iGetProp("plmhandle"))};
}

std::string PlmNoDataText(std::string_view message, std::string_view sname) {
  return std::string(kNoDataPrefix) + std::string(message) + " sname: " + std::string(sname);
}

void PreparePlmRequest(core::TEntClas& entity, int32_t wdid, os::Handle wdhandle,
                       std::string_view action, std::string_view data) {
  // A reply left from an earlier exchange must not answer this one.
  entity.vRemoveProp("errcode");
  entity.vRemoveProp("errmsg");
  entity.iSetProp("wdid", wdid);
  entity.iSetProp("wdhandle", wdhandle);
  entity.sSetProp("actionstr", action);
  entity.sSetProp("actiondata", data);
}

PlmReply ReadPlmReply(const core::TEntClas& reply) {
  // An "errcode" of zero or below counts as success with no message.
  if (reply.iGetProp("errcode") <= 0) return PlmReply{};
  return PlmReply{false, reply.sGetProp("errmsg")};
}

PlmRequestResult SendPlmRequest(std::string_view sname, int32_t wdid, os::Handle wdhandle,
                                std::string_view action, std::string_view data,
                                std::chrono::milliseconds timeout) {
  PlmRequestResult result;
  try {
    core::TRecvMsgData block(sname);
    core::TEntClas entity;
    // Read first only to learn the peer; the request is then written into this same entity,
    // keeping its other properties.
    block.GetData(entity);  // an unreadable block leaves the entity empty
    const PlmPeer peer = PlmPeerOf(entity);
    result.peer = peer;

    PreparePlmRequest(entity, wdid, wdhandle, action, data);
    if (!block.SetData(entity)) {
      // Nothing was written: the ZIZ client would read an old entity.
      result.errorText = PlmNoDataText(kNotWritten, sname);
      return result;
    }
    const auto answer =
        os::SendMessage(peer.handle, os::Message{core::WM_PLM_MSGDATA, 0, 0, {}}, timeout);
    // A window that exists but did not answer may not have written its reply yet.
    if (!answer && peer.handle > 0 && os::IsWindow(peer.handle)) {
      result.errorText = PlmNoDataText(kNoAnswer, sname);
      return result;
    }

    // Cleared before re-reading, so properties of the request cannot pass for the peer's reply.
    entity.vClear(true);
    block.GetData(entity);
    const PlmReply reply = ReadPlmReply(entity);
    result.ok = reply.ok;
    if (!reply.ok) result.errorText = reply.errmsg;
  } catch (const std::exception& e) {
    result.ok = false;
    result.errorText = PlmNoDataText(e.what(), sname);
  }
  return result;
}

PlmReceiveResult ReceivePlmAction(std::string_view sname) {
  PlmReceiveResult result;
  try {
    core::TRecvMsgData block(sname);
    core::TEntClas entity;
    block.GetData(entity);
    result.received =
        PlmReceived{PlmPeerOf(entity), entity.sGetProp("actionstr"), entity.sGetProp("actiondata")};
  } catch (const std::exception& e) {
    // On failure `received` stays empty and only the error text is set.
    result.received.reset();
    result.errorText = PlmNoDataText(e.what(), sname);
  }
  return result;
}

bool IsPlainIdentifier(std::string_view name) {
  // Allows only ASCII letters, digits, '_' and '$', not starting with a digit: "onData1" passes,
  // "1a", "a.b" and "" do not.
  if (name.empty() || !IsIdentifierStart(name.front())) return false;
  for (const char c : name) {
    if (!IsIdentifierPart(c)) return false;
  }
  return true;
}

bool IsPlmActionData(std::string_view data) {
  // Empty data is allowed and becomes an empty argument; anything else must be exactly one JSON
  // value.
  if (data.empty()) return true;
  return base::IsOneJsonValue(data);
}

PlmAction PlmActionFor(std::string_view actionstr, std::string_view actiondata) {
  // "openWD" ignores its data and only shows the window.
  if (base::SameTextAscii(actionstr, "openWD")) return PlmAction{PlmAction::Kind::kShow, {}, {}};
  const bool toPage = base::SameTextAscii(actionstr, "toWDPage");
  // Any other name must be a plain identifier, since it is written into the script as a function
  // name; failing names and data give a default PlmAction.
  if (!toPage && !IsPlainIdentifier(actionstr)) return PlmAction{};
  if (!IsPlmActionData(actiondata)) return PlmAction{};
  return PlmAction{PlmAction::Kind::kCall, toPage ? "PLMToWDPage" : std::string(actionstr),
                   std::string(actiondata)};
}

std::string PageFunctionCall(std::string_view function, std::string_view argument) {
  // The engine writes its own functions (and bound ones) as "function name() { [native code] }";
  // a function of the page's script shows its source.
  const std::string name(function);
  return R"js((function(f){if(typeof f==='function'&&)js"
         R"js(!/\{\s*\[native code\]\s*\}\s*$/.test(Function.prototype.toString.call(f))))js"
         "f(" +
         std::string(argument) + ");})(typeof " + name + "==='function'?" + name + ":null);";
}

}  // namespace wd::shell
