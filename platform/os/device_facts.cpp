/*
 * Gathers facts about the machine and the running process. MachineUuid turns the machine id file
 * into an application-specific UUID with HMAC-SHA256; DiskSerialNumbers walks a sysfs block
 * directory and reads each physical disk's serial from udev data or sysfs. LocalIPv4 picks an
 * address from the interface list, falling back to resolving the host name, and HardwareAddressOf
 * finds the link address for an IPv4 address from the interfaces, falling back to an ARP table
 * file. File reads share ReadSmallFile, and hex output uses uppercase digits.
 */
#include "device_facts.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/errors.h"
#include "platform/base/fd.h"

namespace wd::os {

namespace {

// Our application id: the key input that makes our machine identity differ from every other
// program's view of the same machine id.
constexpr std::array<uint8_t, 16> kApplicationId = {0x09, 0x8a, 0xe4, 0x99, 0x58, 0x75, 0x4e, 0xe3,
                                                    0x81, 0x94, 0xd0, 0xd7, 0x40, 0x4c, 0x1c, 0x9c};
// Files read here are small; anything longer is not what we look for.
constexpr size_t kMaxFactFile = 64 * 1024;

// Reads 4 KiB chunks and stops once at least kMaxFactFile bytes are held, so the result can pass
// the cap by less than one chunk; nullopt when open or any read fails, empty text for an empty
// file.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxFactFile) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// Only space, tab, LF and CR are stripped, from both ends.
std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Returns -1 for a character that is not a hex digit; MachineUuid treats that as a malformed id.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits, high nibble first: 0x0a gives "0A".
void AppendHex(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};
using IfAddrsPtr = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

// Null when getifaddrs fails; the loops over it then see an empty list.
IfAddrsPtr ReadInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return nullptr;
  return IfAddrsPtr(list);
}

// The buffer starts zeroed, so a failed conversion yields "".
std::string DottedText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// The last IPv4 address the host name resolves to; "" when it does not resolve.
std::string ResolvedHostAddress() {
  const std::string host = HostName();
  if (host.empty()) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return "";
  std::string last;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    if (at->ai_family == AF_INET)
      last = DottedText(reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr);
  }
  ::freeaddrinfo(found);
  return last;
}

// Two passes over one list: the first finds the name of the interface holding the IPv4 address,
// the second that interface's AF_PACKET entry with a 6-byte link address. "" when no interface
// holds the address or it has no such entry.
std::string InterfaceHardwareAddress(const in_addr& wanted) {
  const IfAddrsPtr list = ReadInterfaces();
  std::string owner;
  for (const ifaddrs* at = list.get(); at != nullptr && owner.empty(); at = at->ifa_next) {
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr.s_addr == wanted.s_addr)
      owner = at->ifa_name;
  }
  if (owner.empty()) return "";
  for (const ifaddrs* at = list.get(); at != nullptr; at = at->ifa_next) {
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_PACKET || owner != at->ifa_name)
      continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(at->ifa_addr);
    if (link->sll_halen == 6) return HardwareAddressText({link->sll_addr, 6});
  }
  return "";
}

// "IP address  HW type  Flags  HW address  Mask  Device", one line per entry after the header;
// flag 0x2 marks a complete entry.
std::string ArpTableAddress(std::string_view ipv4, const std::string& arpTable) {
  const std::optional<std::string> table = ReadSmallFile(arpTable);
  if (!table) return "";
  // Starting at the first newline skips the header line; on the last line find gives npos and
  // substr stops at the end of the text.
  size_t start = table->find('\n');
  while (start != std::string::npos && start + 1 < table->size()) {
    const size_t end = table->find('\n', start + 1);
    const std::string line = table->substr(start + 1, end - start - 1);
    start = end;
    char ip[64] = {}, flags[16] = {}, hardware[64] = {};
    // %*s skips the HW type column; the widths keep each field within its buffer.
    if (std::sscanf(line.c_str(), "%63s %*s %15s %63s", ip, flags, hardware) != 3) continue;
    // Flags are read as hex: "0x2" gives 2, a complete entry, while "0x0" is passed over.
    if (ipv4 != ip || (std::strtoul(flags, nullptr, 16) & 0x2U) == 0) continue;
    std::array<uint8_t, 6> bytes{};
    unsigned parts[6] = {};
    // A matching complete entry whose hardware text is malformed ends the search with "" without
    // looking at later lines.
    if (std::sscanf(hardware, "%2x:%2x:%2x:%2x:%2x:%2x", &parts[0], &parts[1], &parts[2], &parts[3],
                    &parts[4], &parts[5]) != 6)
      return "";
    std::transform(std::begin(parts), std::end(parts), bytes.begin(),
                   [](unsigned part) { return static_cast<uint8_t>(part); });
    return HardwareAddressText(bytes);
  }
  return "";
}

std::optional<std::string> DiskSerial(const std::string& disk, const std::string& udevData) {
  if (const auto dev = ReadSmallFile(disk + "/dev")) {
    // The dev file holds "major:minor" and the udev record is named "b" plus that, e.g. "8:0"
    // gives udevData/b8:0; the first E:ID_SERIAL_SHORT= line supplies the serial.
    if (const auto record = ReadSmallFile(udevData + "/b" + Trimmed(*dev))) {
      static constexpr std::string_view kKey = "E:ID_SERIAL_SHORT=";
      for (size_t at = 0; at < record->size();) {
        const size_t end = std::min(record->find('\n', at), record->size());
        const std::string_view line = std::string_view(*record).substr(at, end - at);
        if (line.starts_with(kKey)) return Trimmed(line.substr(kKey.size()));
        at = end + 1;
      }
    }
  }
  // Reached when there is no dev file, no udev record or no key line; an empty sysfs serial counts
  // as none.
  if (const auto serial = ReadSmallFile(disk + "/device/serial")) {
    std::string text = Trimmed(*serial);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MachineUuid(const std::string& machineIdFile) {
  const std::optional<std::string> text = ReadSmallFile(machineIdFile);
  if (!text) return std::nullopt;
  const std::string id = Trimmed(*text);
  // After trimming the id must be exactly 32 hex characters, read pairwise into the 16 key bytes.
  if (id.size() != 32) return std::nullopt;
  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < key.size(); ++i) {
    const int high = HexValue(id[2 * i]);
    const int low = HexValue(id[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  // The machine id bytes are the HMAC key and the application id is the message, so the same
  // machine id gives each application a different result.
  GHmac* hmac = g_hmac_new(G_CHECKSUM_SHA256, key.data(), key.size());
  g_hmac_update(hmac, kApplicationId.data(), kApplicationId.size());
  std::array<uint8_t, 32> digest{};
  gsize length = digest.size();
  g_hmac_get_digest(hmac, digest.data(), &length);
  g_hmac_unref(hmac);
  // A version-4 UUID, as systemd makes its application-specific ids.
  digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x40);
  // Keeps the low six bits of byte 8 under the variant bits 10: 0xFF becomes 0xBF; with 6, 0xAB
  // becomes 0x4B. Only the first 16 of the 32 digest bytes are used.
  digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
  std::string uuid;
  for (size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout.
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid.push_back('-');
    AppendHex(uuid, digest[i]);
  }
  return uuid;
}

std::optional<std::string> ProcessorId() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid gives 0 when leaf 1 is not supported.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return std::nullopt;
  std::string id;
  // EDX first, then EAX, each most significant byte first: EDX 0xBFEBFBFF and EAX 0x000306C3 give
  // "BFEBFBFF000306C3".
  for (const unsigned word : {edx, eax}) {
    for (int shift = 24; shift >= 0; shift -= 8) AppendHex(id, static_cast<uint8_t>(word >> shift));
  }
  return id;
#else
  // On other architectures there is no processor id.
  return std::nullopt;
#endif
}

std::optional<std::vector<std::string>> DiskSerialNumbers(const std::string& sysBlock,
                                                          const std::string& udevData) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(sysBlock.c_str()), &::closedir);
  // Nullopt only when the directory cannot be opened; a directory without disks gives an empty
  // list.
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Only physical disks have a device below them.
    if (::access((sysBlock + "/" + name + "/device").c_str(), F_OK) == 0) names.push_back(name);
  }
  // Sorting makes the order independent of readdir's; disks without a serial are left out.
  std::sort(names.begin(), names.end());
  std::vector<std::string> serials;
  for (const std::string& name : names) {
    if (auto serial = DiskSerial(sysBlock + "/" + name, udevData)) serials.push_back(*serial);
  }
  return serials;
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps a terminating zero even if the name is truncated.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::vector<InterfaceAddress> InterfaceAddresses() {
  std::vector<InterfaceAddress> addresses;
  const IfAddrsPtr list = ReadInterfaces();
  for (const ifaddrs* at = list.get(); at != nullptr; at = at->ifa_next) {
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    // One entry per IPv4 address, so an interface with several addresses appears several times.
    addresses.push_back({at->ifa_name, (at->ifa_flags & IFF_UP) != 0,
                         (at->ifa_flags & IFF_LOOPBACK) != 0,
                         DottedText(reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr)});
  }
  return addresses;
}

// The last interface that is up and not loopback wins; "" when there is none.
std::string ChooseLocalIPv4(std::span<const InterfaceAddress> addresses) {
  std::string last;
  for (const InterfaceAddress& address : addresses) {
    if (address.up && !address.loopback) last = address.ipv4;
  }
  return last;
}

std::string LocalIPv4() {
  std::string address = ChooseLocalIPv4(InterfaceAddresses());
  // Only when no interface qualifies is the host name resolved.
  return address.empty() ? ResolvedHostAddress() : address;
}

std::string HardwareAddressText(std::span<const uint8_t> bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    // Dash-separated pairs: {0x00, 0x1a, 0x2b} gives "00-1A-2B".
    if (!text.empty()) text.push_back('-');
    AppendHex(text, byte);
  }
  return text;
}

std::string HardwareAddressOf(std::string_view ipv4, const std::string& arpTable) {
  in_addr address{};
  const std::string text(ipv4);
  // Text that is not a dotted IPv4 address gives ""; the interface list is tried before the ARP
  // table.
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return "";
  std::string found = InterfaceHardwareAddress(address);
  return found.empty() ? ArpTableAddress(text, arpTable) : found;
}

uint64_t ResidentSetBytes() {
  const std::optional<std::string> statm = ReadSmallFile("/proc/self/statm");
  unsigned long long size = 0, resident = 0;
  if (!statm || std::sscanf(statm->c_str(), "%llu %llu", &size, &resident) != 2)
    throw base::Error("Cannot read the memory use of the process");
  // The second statm field counts resident pages, so it is scaled by the page size; an unreadable
  // or malformed statm throws.
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

int ThreadCount() {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/task"), &::closedir);
  if (!dir) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(dir.get())) count += entry->d_name[0] != '.' ? 1 : 0;
  return count;
}

}  // namespace wd::os
