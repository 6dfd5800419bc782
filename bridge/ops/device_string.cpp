// The device string and its sources.
#include "bridge/ops/device_string.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/common/common.h"
#include "platform/base/text.h"
#include "platform/os/device_facts.h"

namespace wd::bridge {

namespace {

std::optional<std::vector<std::string>> OneLine(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::vector<std::string>{*value};
}

std::optional<DeviceSources>& SourcesInUse() {
  static std::optional<DeviceSources> sources;
  return sources;
}

}  // namespace

DeviceSources SystemDeviceSources() {
  return {
      {"UUID", [] { return OneLine(os::MachineUuid()); }},
      {"ProcessorId", [] { return OneLine(os::ProcessorId()); }},
      {"SerialNumber", [] { return os::DiskSerialNumbers(); }},
  };
}

void UseDeviceSources(std::optional<DeviceSources> sources) { SourcesInUse() = std::move(sources); }

std::string CleanDeviceText(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c == '\r' || c == '\n')
      clean.push_back('_');
    else if (c != ' ')
      clean.push_back(c);
  }
  return clean;
}

std::string BuildDeviceString(const DeviceSources& sources) {
  std::string listing;
  for (const DeviceSource& source : sources) {
    const std::optional<std::vector<std::string>> values = source.values();
    if (!values) continue;
    listing += source.header + "\r\n";
    for (const std::string& value : *values) listing += value + "\r\n";
    listing += "\r\n";
  }
  return CleanDeviceText(listing);
}

std::string DeviceString() {
  const std::optional<DeviceSources>& sources = SourcesInUse();
  return BuildDeviceString(sources ? *sources : SystemDeviceSources());
}

std::string LowerMd5(std::string_view text) { return base::AsciiLower(core::Md5Hex(text)); }

uint32_t MemoryUsageValue(uint64_t bytes) {
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}

}  // namespace wd::bridge
