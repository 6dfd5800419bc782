// Facts about this machine and this process that the client reports to its service: the
// machine's identity, the processor signature, the disks' serial numbers, the host name, the
// local IPv4 address and hardware addresses, and the process's memory and threads. Every call
// reads the system afresh; nothing starts a process. The paths are parameters so that tests can
// read fixtures instead.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wd::os {

// The machine's identity as a UUID text (8-4-4-4-12 upper-case hex digits), the same for every
// user of the machine. systemd's machine id must not leave the machine as it is, so the text
// is derived from it with a keyed hash of our own application id (the way systemd derives
// application-specific ids). nullopt when `machineIdFile` cannot be read or holds no id.
std::optional<std::string> MachineUuid(const std::string& machineIdFile = "/etc/machine-id");

// The processor signature: CPUID leaf 1's EDX then EAX, as 16 upper-case hex digits. nullopt
// on processors without CPUID.
std::optional<std::string> ProcessorId();

// The serial numbers of the physical disks under `sysBlock` (entries with a device; loop, RAM
// and mapper devices have none), in name order, one per disk that has one: udev's
// ID_SERIAL_SHORT from `udevData`/b<major>:<minor>, else the device's "serial" attribute.
// nullopt when `sysBlock` cannot be listed.
std::optional<std::vector<std::string>> DiskSerialNumbers(
    const std::string& sysBlock = "/sys/block", const std::string& udevData = "/run/udev/data");

// The host name; "" when it cannot be read.
std::string HostName();

// An IPv4 address of an interface.
struct InterfaceAddress {
  std::string name;
  bool up = false;
  bool loopback = false;
  std::string ipv4;  // dotted text
};

// The IPv4 addresses of the interfaces, in the kernel's order.
std::vector<InterfaceAddress> InterfaceAddresses();

// The last address of an interface that is up and not loopback; "" when there is none.
std::string ChooseLocalIPv4(std::span<const InterfaceAddress> addresses);

// The local IPv4 address: ChooseLocalIPv4 of the interfaces; only when that finds none, the
// last IPv4 address the host name resolves to; "" when nothing answers.
std::string LocalIPv4();

// "00-1A-2B-3C-4D-5E": each byte as two upper-case hex digits, joined by "-".
std::string HardwareAddressText(std::span<const uint8_t> bytes);

// The hardware address for an IPv4 text: that of the interface holding the address, else the
// complete entry of the kernel's ARP table (`arpTable`); "" when unknown or not an IPv4 text.
std::string HardwareAddressOf(std::string_view ipv4, const std::string& arpTable = "/proc/net/arp");

// The resident set size of this process in bytes. Throws wd::base::Error when it cannot be read.
uint64_t ResidentSetBytes();

// The number of threads of this process; 0 when they cannot be listed.
int ThreadCount();

}  // namespace wd::os
