// registryExit through the real libwdFun.so, linked by name like the client links it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "regprobe/wd_fun.h"
#include "tests/support/xdg_sandbox.h"

namespace {

std::u16string Utf16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

struct ProbeCase {
  std::u16string key;
  bool exists;
};

std::vector<ProbeCase> ProbeCases() {
  const std::u16string scheme = Utf16(wd::test::kRegisteredScheme);
  return {
      {u"", true},
      {u".txt", true},
      {u"\\.txt", true},
      {u".TXT", true},
      {u".zzqq", false},
      {u"\\\\.txt", false},
      {u".txt\\shell", false},
      {scheme, true},
      {u"\\" + scheme, true},
      {u"wd-unregistered", false},
      {std::u16string(u"\xD800.txt"), false},  // unpaired surrogate
      {u"\u6587\u4EF6", false},
  };
}

TEST(RegistryExit, AnswersWhetherTheKeyExists) {
  // A null pointer must answer true, the same as the empty key in the table below.
  EXPECT_TRUE(registryExit(nullptr));  // null stands for the empty path: the root
  for (const ProbeCase& c : ProbeCases()) {
    // The failure message narrows each UTF-16 unit back to char, so non-ASCII keys print garbled.
    EXPECT_EQ(registryExit(c.key.c_str()), c.exists) << std::string(c.key.begin(), c.key.end());
  }
}

TEST(RegistryExit, LeavesTheCallersTextAlone) {
  char16_t key[] = u"\\.txt";
  // The length counts the terminating zero as well, so a write over the terminator would also fail
  // the comparison.
  const std::u16string before(key, sizeof key / sizeof key[0]);
  EXPECT_TRUE(registryExit(key));
  EXPECT_EQ(std::u16string(key, sizeof key / sizeof key[0]), before);
}

// Counts every entry, including "." and ".." and the descriptor of the listing itself; that fixed
// offset cancels in the comparison. Returns 0 when /proc cannot be read, which the ASSERT_GT below
// turns into a failure.
size_t OpenFdCount() {
  size_t n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (::readdir(dir) != nullptr) ++n;
  ::closedir(dir);
  return n;
}

TEST(RegistryExit, KeepsNoHandleOpen) {
  const std::vector<ProbeCase> cases = ProbeCases();
  for (const ProbeCase& c : cases) registryExit(c.key.c_str());  // GIO loads its tables once
  const size_t before = OpenFdCount();
  ASSERT_GT(before, 0u);
  for (int round = 0; round < 20; ++round) {
    for (const ProbeCase& c : cases) registryExit(c.key.c_str());
  }
  EXPECT_EQ(OpenFdCount(), before);
}

TEST(RegistryExit, ServesSeveralThreadsAtOnce) {
  const std::vector<ProbeCase> cases = ProbeCases();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // The index (t + i) % size starts each thread on a different case, and with 100 calls over
        // the 12 cases each thread asks every case several times.
        const ProbeCase& c =
            cases[(static_cast<size_t>(t) + static_cast<size_t>(i)) % cases.size()];
        if (registryExit(c.key.c_str()) != c.exists) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
