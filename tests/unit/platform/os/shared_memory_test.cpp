// Named shared memory on real POSIX blocks: sharing, the names and blocks it refuses, removal
// by the creator only, and a block that a peer shrinks after it was mapped.
#include "platform/os/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/shm_names.h"
#include "tests/support/temp_dir.h"

namespace {

using wd::os::SharedMemory;
using wd::os::SharedMemoryError;
using Step = SharedMemoryError::Step;
using wd::test::UniqueBlockName;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

template <typename F>
void ExpectFailureAt(Step step, F&& f) {
  try {
    f();
    ADD_FAILURE() << "no SharedMemoryError";
  } catch (const SharedMemoryError& e) {
    EXPECT_EQ(e.step(), step) << e.what();
  }
}

TEST(SharedMemoryTest, CreatorAndOpenerShareTheBytes) {
  const std::string name = UniqueBlockName();
  const auto creator = SharedMemory::Create(name, 8192);
  struct stat st {};
  ASSERT_EQ(::fstat(creator->Fd(), &st), 0);
  EXPECT_EQ(st.st_size, 8192);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An opener may map less than the block holds.
  const auto opener = SharedMemory::Open(name, 4096);
  EXPECT_EQ(opener->Name(), name);
  EXPECT_EQ(opener->Size(), 4096u);
  ASSERT_TRUE(opener->Write(4090, Bytes("abcdef")));
  // Written through the opener's descriptor, seen through the creator's mapping.
  EXPECT_EQ(std::memcmp(creator->View().data() + 4090, "abcdef", 6), 0);

  std::memcpy(creator->View().data() + 10, "xyz", 3);
  std::vector<uint8_t> out(3);
  ASSERT_TRUE(opener->Read(10, out));
  EXPECT_EQ(out, Bytes("xyz"));
}

TEST(SharedMemoryTest, RefusesNamesThatAreNotOnePathComponent) {
  const std::string cases[] = {
      "", "a/b", "/lead", "trail/", ".", "..", std::string("a\0b", 3), std::string(256, 'n')};
  for (const std::string& name : cases) {
    SCOPED_TRACE("name \"" + name + "\" of " + std::to_string(name.size()) + " bytes");
    EXPECT_FALSE(SharedMemory::IsValidName(name));
    ExpectFailureAt(Step::kOpen, [&] { SharedMemory::Create(name, 64); });
    ExpectFailureAt(Step::kOpen, [&] { SharedMemory::Open(name, 64); });
  }
  // The longest name that still fits.
  const std::string longest = UniqueBlockName() + std::string(255 - UniqueBlockName().size(), 'x');
  ASSERT_EQ(longest.size(), 255u);
  const auto block = SharedMemory::Create(longest, 64);
  EXPECT_NO_THROW(SharedMemory::Open(longest, 64));
}

TEST(SharedMemoryTest, RefusesMissingAndTooSmallBlocks) {
  const std::string name = UniqueBlockName();
  ExpectFailureAt(Step::kOpen, [&] { SharedMemory::Open(name, 64); });

  const auto creator = SharedMemory::Create(name, 4096);
  ExpectFailureAt(Step::kMap, [&] { SharedMemory::Open(name, 4097); });
  EXPECT_NO_THROW(SharedMemory::Open(name, 4096));
}

TEST(SharedMemoryTest, OnlyTheCreatorRemovesTheBlock) {
  const std::string name = UniqueBlockName();
  auto creator = SharedMemory::Create(name, 64);
  // A second Create of the same name fails and must not remove the first one's block.
  ExpectFailureAt(Step::kOpen, [&] { SharedMemory::Create(name, 64); });
  SharedMemory::Open(name, 64).reset();
  EXPECT_NO_THROW(SharedMemory::Open(name, 64));

  creator.reset();
  ExpectFailureAt(Step::kOpen, [&] { SharedMemory::Open(name, 64); });
}

TEST(SharedMemoryTest, RangesOutsideTheMappingFail) {
  const auto block = SharedMemory::Create(UniqueBlockName(), 64);
  std::vector<uint8_t> four(4), big(65);
  EXPECT_TRUE(block->Read(60, four));
  EXPECT_TRUE(block->Write(60, four));
  EXPECT_FALSE(block->Read(61, four));
  EXPECT_FALSE(block->Write(61, four));
  EXPECT_FALSE(block->Read(0, big));
  EXPECT_FALSE(block->Write(0, big));
  EXPECT_FALSE(block->Read(std::numeric_limits<size_t>::max(), four));
  EXPECT_FALSE(block->Write(std::numeric_limits<size_t>::max() - 1, four));
}

// A peer may shrink the block after we mapped it: touching the lost pages through the mapping
// would raise SIGBUS, so every copy checks first and fails instead.
TEST(SharedMemoryTest, BlockShrunkAfterMappingFailsWithoutSignal) {
  const std::string name = UniqueBlockName();
  const auto creator = SharedMemory::Create(name, 16384);
  const auto opener = SharedMemory::Open(name, 16384);
  std::vector<uint8_t> four(4, 7);
  ASSERT_TRUE(opener->IsWhole());
  ASSERT_TRUE(opener->Write(12000, four));

  ASSERT_EQ(::ftruncate(creator->Fd(), 100), 0);
  EXPECT_FALSE(opener->IsWhole());
  EXPECT_FALSE(opener->Read(12000, four));
  EXPECT_FALSE(opener->Write(12000, four));
  // Even bytes that still exist are refused while the block is short.
  EXPECT_FALSE(opener->Read(0, four));
  EXPECT_FALSE(opener->Write(0, four));
  struct stat st {};
  ASSERT_EQ(::fstat(creator->Fd(), &st), 0);
  EXPECT_EQ(st.st_size, 100) << "a refused write must not grow the block again";

  ASSERT_EQ(::ftruncate(creator->Fd(), 16384), 0);
  EXPECT_TRUE(opener->Read(0, four));
}

// A block's name in the shared folder that is a symbolic link is not followed.
TEST(SharedMemoryTest, RefusesSymbolicLink) {
  const std::filesystem::path shmDir = "/dev/shm";
  if (!std::filesystem::is_directory(shmDir)) GTEST_SKIP() << "no /dev/shm";
  wd::test::TempDir tmp;
  ASSERT_FALSE(tmp.Path().empty());
  const std::filesystem::path target = tmp.Path() / "target";
  std::ofstream(target).put('x');
  std::filesystem::resize_file(target, 4096);
  const std::string name = UniqueBlockName();
  const std::filesystem::path link = shmDir / name;
  std::filesystem::create_symlink(target, link);
  struct RemoveAtEnd {
    const std::filesystem::path& path;
    ~RemoveAtEnd() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } removeAtEnd{link};
  ExpectFailureAt(Step::kOpen, [&] { SharedMemory::Open(name, 64); });
}

}  // namespace
