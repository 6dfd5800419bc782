// Facts of the machine and the process: the machine identity, the disks' serial numbers from
// a fixture tree, the processor signature, the address choice and formats, memory and threads.
#include "platform/os/device_facts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace wd::os {
namespace {

namespace fs = std::filesystem;

// The pattern is a version-4 UUID form: upper-case hex, '4' as the first digit of the third group,
// and 8 to B as the first digit of the fourth.
const std::regex kUuidForm("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");

TEST(MachineUuidTest, DerivedFromTheMachineIdNeverTheIdItself) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "machine-id";
  test::WriteAll(file, "0123456789abcdef0123456789abcdef\n");
  const std::optional<std::string> uuid = MachineUuid(file);
  ASSERT_TRUE(uuid.has_value());
  EXPECT_TRUE(std::regex_match(*uuid, kUuidForm)) << *uuid;
  EXPECT_EQ(MachineUuid(file), uuid) << "the same machine gives the same identity";
  std::string bare = *uuid;
  std::erase(bare, '-');
  // The hyphens are removed and the result is compared with the id in upper case, so a UUID that
  // only reformats the id would fail.
  EXPECT_NE(bare, "0123456789ABCDEF0123456789ABCDEF");

  test::WriteAll(file, "fedcba9876543210fedcba9876543210\n");
  EXPECT_NE(MachineUuid(file), uuid);

  // The wrong ids are empty, too short, hold a 'g' that is not hex, and have 33 digits. The good
  // ids end in a newline, so a trailing newline is accepted.
  for (const char* wrong :
       {"", "0123", "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef0"}) {
    test::WriteAll(file, wrong);
    EXPECT_EQ(MachineUuid(file), std::nullopt) << wrong;
  }
  EXPECT_EQ(MachineUuid((dir.Path() / "none").string()), std::nullopt);
}

TEST(DiskSerialNumbersTest, PhysicalDisksInNameOrder) {
  test::TempDir dir;
  const fs::path block = dir.Path() / "block";
  const fs::path udev = dir.Path() / "udev";
  // udev's record first, the device's own attribute otherwise; devices without a device
  // folder (loop, mapper) and disks without a serial add nothing.
  test::WriteAll(block / "sdb" / "dev", "8:16\n");
  fs::create_directories(block / "sdb" / "device");
  test::WriteAll(udev / "b8:16",
                 "S:disk/by-id/x\nE:ID_SERIAL=Maker_Disk_B42\nE:ID_SERIAL_SHORT=B42\n");
  test::WriteAll(block / "nvme0n1" / "dev", "259:0\n");
  test::WriteAll(block / "nvme0n1" / "device" / "serial", "  S5GXNF0N123456      \n");
  test::WriteAll(block / "sda" / "dev", "8:0\n");
  test::WriteAll(block / "sda" / "device" / "serial", "A1\n");
  // sda has both a udev record and a serial attribute; the udev value "A1-UDEV" wins.
  test::WriteAll(udev / "b8:0", "E:ID_SERIAL_SHORT=A1-UDEV\n");
  test::WriteAll(block / "loop0" / "dev", "7:0\n");
  test::WriteAll(udev / "b7:0", "E:ID_SERIAL_SHORT=LOOP\n");
  test::WriteAll(block / "sdc" / "dev", "8:32\n");
  fs::create_directories(block / "sdc" / "device");

  // The order is by device name (nvme0n1, sda, sdb). The nvme serial is trimmed of spaces, loop0
  // has no device folder and is skipped, and sdc has no serial and adds nothing.
  EXPECT_EQ(DiskSerialNumbers(block, udev),
            (std::vector<std::string>{"S5GXNF0N123456", "A1-UDEV", "B42"}));
  // A missing block folder gives nullopt, not an empty list.
  EXPECT_EQ(DiskSerialNumbers((dir.Path() / "none").string(), udev), std::nullopt);
}

TEST(ProcessorIdTest, SixteenUpperCaseHexDigits) {
#if defined(__x86_64__) || defined(__i386__)
  const std::optional<std::string> id = ProcessorId();
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(std::regex_match(*id, std::regex("^[0-9A-F]{16}$"))) << *id;
  // A second call must give the same id.
  EXPECT_EQ(ProcessorId(), id);
#else
  GTEST_SKIP() << "no CPUID on this processor";
#endif
}

TEST(LocalIPv4Test, LastUpInterfaceThatIsNotLoopback) {
  const struct {
    const char* name;
    std::vector<InterfaceAddress> addresses;
    std::string chosen;
  } cases[] = {
      {"none", {}, ""},
      {"loopback only", {{"lo", true, true, "127.0.0.1"}}, ""},
      {"one",
       {{"lo", true, true, "127.0.0.1"}, {"eth0", true, false, "192.168.1.5"}},
       "192.168.1.5"},
      {"the last of several",
       {{"eth0", true, false, "192.168.1.5"},
        {"lo", true, true, "127.0.0.1"},
        {"wlan0", true, false, "10.0.0.7"},
        {"eth1", false, false, "172.16.0.1"}},
       "10.0.0.7"},
      {"down only", {{"eth0", false, false, "192.168.1.5"}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLocalIPv4(c.addresses), c.chosen) << c.name;
  }
  // Whatever this machine has: a dotted address or nothing.
  const std::string local = LocalIPv4();
  EXPECT_TRUE(local.empty() || std::regex_match(local, std::regex(R"(^(\d{1,3}\.){3}\d{1,3}$)")))
      << local;
}

TEST(HardwareAddressTest, UpperCaseHexJoinedByHyphens) {
  const uint8_t bytes[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_EQ(HardwareAddressText(bytes), "00-1A-2B-3C-4D-5E");

  test::TempDir dir;
  const fs::path arp = dir.Path() / "arp";
  // The fixture has the layout of /proc/net/arp: a header line, then the address, type, flags,
  // hardware address, mask and device per line.
  test::WriteAll(arp,
                 "IP address       HW type     Flags       HW address            Mask     Device\n"
                 "192.0.2.10       0x1         0x2         52:54:00:ab:cd:ef     *        eth0\n"
                 "192.0.2.11       0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                 "192.0.2.1        0x1         0x2         aa:bb:cc:dd:ee:0f     *        eth0\n");
  const struct {
    const char* ip;
    const char* mac;
  } cases[] = {
      {"192.0.2.10", "52-54-00-AB-CD-EF"},
      {"192.0.2.1", "AA-BB-CC-DD-EE-0F"},
      {"192.0.2.11", ""},  // incomplete entry
      {"192.0.2.99", ""},  // no entry
      {"not an address", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HardwareAddressOf(c.ip, arp), c.mac) << c.ip;

  // An address of one of our interfaces gives that interface's address, in the same form.
  for (const InterfaceAddress& address : InterfaceAddresses()) {
    const std::string mac = HardwareAddressOf(address.ipv4, arp);
    // This runs against this machine's interfaces, so only the form is checked; an empty result is
    // allowed.
    EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")))
        << address.name << " " << mac;
  }
}

TEST(ProcessFactsTest, ResidentMemoryAndThreads) {
  // Resident memory is expected above 1 MiB for any running test process.
  EXPECT_GT(ResidentSetBytes(), 1024u * 1024u);

  const int before = ThreadCount();
  EXPECT_GE(before, 1);
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, stop = false;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    // The worker keeps the lock's wait going until stop is set, so it stays alive while the count
    // is taken.
    changed.wait(lock, [&] { return stop; });
  });
  {
    std::unique_lock lock(mutex);
    // The count is taken only after the worker has signalled that it started, so the new thread is
    // surely counted.
    changed.wait(lock, [&] { return started; });
  }
  // Exactly one more thread is expected, so the count must reflect threads live at the call.
  EXPECT_EQ(ThreadCount(), before + 1);
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  worker.join();
}

}  // namespace
}  // namespace wd::os
