// Device identity and the login QR code. Nothing is cached: each call reads the system again.
// Only getLoginQRCode answers its failures; a failure of the others ends the request without
// an answer.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/ops/device.h"
#include "bridge/ops/device_string.h"
#include "bridge/ops/qr_image.h"
#include "core/common/common.h"
#include "platform/os/device_facts.h"

namespace wd::bridge {

// Each call rebuilds the device string from the system; the request's text is ignored.
std::string device::getDeviceStr(const std::string& /*data*/) { return DeviceString(); }

// The id is LowerMd5 of the device string; getJVDeviceId applies LowerMd5 once more to that id.
std::string device::getDeviceId(const std::string& /*data*/) { return LowerMd5(DeviceString()); }

std::string device::getJVDeviceId(const std::string& /*data*/) {
  return LowerMd5(LowerMd5(DeviceString()));
}

std::string device::getJVDeviceInfo(const std::string& data) {
  // Echoes the leniently read request under "_data", beside fixed client facts.
  Json info = Json::object();
  info["_data"] = ReadLenient(data);
  info["supportSyncMethod"] = true;
  info["useWKWebView"] = false;
  info["jailbreak"] = false;
  info["channel"] = "PC Desktop";
  info["debug"] = false;
  info["appParam"] = "";
  info["appId"] = "Wendrel_PC_Client";
  info["developVersion"] = "1.0.1";
  info["version"] = "1.0.1";
  info["appVersion"] = "1.0.1";
  info["appName"] = "Wendrel";
  info["systemType"] = "pc";
  info["systemVersion"] = "0.0";
  info["deviceToken"] = DeviceString();
  // Derived from the deviceToken just stored, so both come from the same reading of the device
  // string.
  info["deviceId"] = LowerMd5(info["deviceToken"].get_ref<const std::string&>());
  info["deviceModel"] = "pc";
  info["deviceName"] = os::HostName();
  info["uiMode"] = "pc";
  info["operator"] = "PC Network";
  info["iOS7StatusBarAppearance"] = false;
  info["statusBarAppearance"] = true;
  return AnswerText(info);
}

std::string device::singleDeviceInfo(const std::string& data) {
  const Json request = ReadLenient(data);
  // Each fact is added only when MemberBool reports its flag; for example, {"DEVICE_ID":true}
  // gives an answer with just "_data" and "deviceId".
  Json facts = Json::object();
  facts["_data"] = request;
  // MemberBool refuses a request that is no object: the request then gets no answer.
  if (MemberBool(request, "DEVICE_IP")) facts["ipv4"] = GetLocalIP();
  // The MAC is looked up for the local IPv4 address, which is read again rather than taken from
  // the ipv4 entry.
  if (MemberBool(request, "DEVICE_MAC")) facts["mac"] = GetMACByIP(GetLocalIP());
  if (MemberBool(request, "MEMORY_USAGE")) facts["CurrentMemoryUsage"] = CurrentMemoryUsage();
  if (MemberBool(request, "PROCESS_THREAD_COUNT"))
    facts["ProcessThreadCount"] = GetProcessThreadCount();
  if (MemberBool(request, "DEVICE_ID")) facts["deviceId"] = LowerMd5(DeviceString());
  if (MemberBool(request, "DEVICE_NAME")) facts["deviceName"] = os::HostName();
  return AnswerText(facts);
}

std::string device::getLoginQRCode(const std::string& data) {
  // The login id is the MD5 hex of a fresh GUID text, and the QR image encodes that same id, so
  // each call gives a new code.
  return ResultObject(data, [](Json& result, const Json& /*request*/) {
    result["errcode"] = 0;
    result["loginid"] = core::Md5Hex(core::NewGuidText());
    result["base64"] = TQRCodeEncoder::getQRImageInfoJson(
        result["loginid"].get_ref<const std::string&>(), TQRCodeEncoder::Encoding::kAuto);
  });
}

// Passes the resident set size in bytes through MemoryUsageValue to get the 32-bit value reported.
uint32_t device::CurrentMemoryUsage() { return MemoryUsageValue(os::ResidentSetBytes()); }

int device::GetProcessThreadCount() { return os::ThreadCount(); }

std::string device::GetLocalIP() { return os::LocalIPv4(); }

std::string device::GetMACByIP(const std::string& IP) { return os::HardwareAddressOf(IP); }

}  // namespace wd::bridge
