// The device string: the listings of three facts of the machine, joined and cleaned. Each
// listing is a header word and its value lines, each line ended by CR LF, and one blank line
// at the end; cleaning turns CR and LF into "_" and removes blanks, so the machine identity
// "AB-CD" gives "UUID__AB-CD____". A source that cannot be read adds nothing.
//
// Threads: the sources are set and read on the browser process's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wd::bridge {

struct DeviceSource {
  std::string header;
  // The value lines; nullopt when the fact cannot be read.
  std::function<std::optional<std::vector<std::string>>()> values;
};
using DeviceSources = std::vector<DeviceSource>;

// "UUID" (the machine's identity), "ProcessorId" (the processor signature), "SerialNumber"
// (the disks' serial numbers), read from the system (platform/os/device_facts.h).
DeviceSources SystemDeviceSources();

// The sources the operations read: the system's, unless `sources` replaces them; nullopt goes
// back to the system's.
void UseDeviceSources(std::optional<DeviceSources> sources);

// CR and LF become "_", blanks (spaces) are removed.
std::string CleanDeviceText(std::string_view text);

// The listings of `sources` in order, joined and cleaned.
std::string BuildDeviceString(const DeviceSources& sources);
// BuildDeviceString of the sources in use.
std::string DeviceString();
// The lower-case MD5 digest (Md5Hex) of a text.
std::string LowerMd5(std::string_view text);

// A byte count as the page gets it: an unsigned 32-bit value that stops at its largest value
// instead of wrapping.
uint32_t MemoryUsageValue(uint64_t bytes);

}  // namespace wd::bridge
