// Device identity and the login QR code (bridge/ops/device.cpp).
//
// Threads: the GTK main thread of the browser process.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/common/area_rows.h"

namespace wd::bridge::device {

#define JVAPI_AREA_device JVAPI_THIS_AREA
#include "bridge/common/area_rows.def"
#undef JVAPI_AREA_device

// Resident set size in bytes, stopping at 4294967295. Throws wd::base::Error when it cannot
// be read.
uint32_t CurrentMemoryUsage();
int GetProcessThreadCount();
// The local IPv4 address as dotted text; "" when there is none.
std::string GetLocalIP();
// "00-1A-2B-3C-4D-5E" for the IPv4 text `IP`; "" when unknown.
std::string GetMACByIP(const std::string& IP);

}  // namespace wd::bridge::device
