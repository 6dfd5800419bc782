// The update package against real ZIP archives made here with minizip.
#include "shell/update_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace wd::shell {
namespace {

namespace fs = std::filesystem;

constexpr char kZipName[] = "diVaderud.zip";
constexpr char kRefusedName[] = "diVaderud.zip.refused";

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned unixMode = 0;  // 0: an entry without Unix attributes (as Windows tools write)
  int method = Z_DEFLATED;
};

// Writes the archive with minizip; false on any failure.
bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info{};
    uLong madeBy = 20;  // FAT host
    if (entry.unixMode != 0) {
      info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
      madeBy = (3u << 8) | 20;  // Unix host
    }
    ok = ok && zipOpenNewFileInZip4_64(
                   zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                   entry.method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                   Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, entry.content.data(),
                                   static_cast<unsigned>(entry.content.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Every path under `root`, relative, sorted.
std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root))
    out.push_back(item.path().lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

class UpdatePackageTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    folder_ = dir_ / "app";
    fs::create_directory(folder_);
  }
  std::string Folder() const { return folder_.string() + "/"; }
  std::string Archive() const { return (folder_ / kZipName).string(); }

  // The listing `before` once the archive in it has been moved aside.
  static std::vector<std::string> MovedAside(std::vector<std::string> before) {
    std::erase(before, kZipName);
    if (std::find(before.begin(), before.end(), kRefusedName) == before.end())
      before.push_back(kRefusedName);
    std::sort(before.begin(), before.end());
    return before;
  }

  // Extracts, expecting a refusal whose message holds `why`; the archive then lies aside.
  void ExpectMovedAside(const std::string& why, const UpdateLimits& limits = {}) {
    const std::string archived = test::ReadAll(Archive());
    try {
      ExtractUpdatePackage(Folder(), kZipName, limits);
      ADD_FAILURE() << "no error";
    } catch (const base::Error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(kRefusedName), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(Archive()));
    EXPECT_EQ(test::ReadAll(folder_ / kRefusedName), archived);
    // The next start finds nothing to do.
    EXPECT_FALSE(ExtractUpdatePackage(Folder(), kZipName, limits));
  }

  fs::path folder_;
};

TEST_F(UpdatePackageTest, NoArchiveIsNoUpdate) {
  EXPECT_FALSE(ExtractUpdatePackage(Folder(), kZipName));
  EXPECT_TRUE(Listing(folder_).empty());
}

TEST_F(UpdatePackageTest, UnpacksSubFoldersOverwritesAndDeletesTheArchive) {
  test::WriteAll(folder_ / "wendrel", "old program");
  fs::permissions(folder_ / "wendrel", fs::perms(0755));
  test::WriteAll(folder_ / "res" / "keep.txt", "untouched");
  const std::string big(300000, 'x');
  ASSERT_TRUE(WriteZip(Archive(), {
                                      {"wendrel", "new program"},
                                      {"plugins/", ""},
                                      {"plugins/sc2/config.ini", "[General]\r\n", 0100644},
                                      {"res\\local\\note.txt", "backslash path"},
                                      {"./big.bin", big, 0, 0},
                                      {"tool", "#!", 0100755},
                                  }));
  ASSERT_TRUE(ExtractUpdatePackage(Folder(), kZipName));

  EXPECT_EQ(test::ReadAll(folder_ / "wendrel"), "new program");
  EXPECT_EQ(fs::status(folder_ / "wendrel").permissions() & fs::perms::all, fs::perms(0755))
      << "a replaced program keeps its mode";
  EXPECT_EQ(test::ReadAll(folder_ / "plugins" / "sc2" / "config.ini"), "[General]\r\n");
  EXPECT_EQ(test::ReadAll(folder_ / "res" / "local" / "note.txt"), "backslash path");
  EXPECT_EQ(test::ReadAll(folder_ / "big.bin"), big);
  EXPECT_EQ(test::ReadAll(folder_ / "res" / "keep.txt"), "untouched");
  EXPECT_TRUE((fs::status(folder_ / "tool").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  EXPECT_FALSE(fs::exists(Archive()));
  // Nothing of the staging is left.
  EXPECT_EQ(Listing(folder_),
            (std::vector<std::string>{"big.bin", "plugins", "plugins/sc2", "plugins/sc2/config.ini",
                                      "res", "res/keep.txt", "res/local", "res/local/note.txt",
                                      "tool", "wendrel"}));
  // The next start finds no archive.
  EXPECT_FALSE(ExtractUpdatePackage(Folder(), kZipName));
}

TEST_F(UpdatePackageTest, HostileArchivesAreRefusedWhole) {
  const fs::path outside = dir_ / "outside";
  fs::create_directory(outside);
  fs::create_directory_symlink(outside, folder_ / "linked");
  test::WriteAll(folder_ / "wendrel", "old program");
  test::WriteAll(folder_ / "afile", "a file");
  struct Case {
    const char* name;
    ZipEntry hostile;
  };
  const Case cases[] = {
      {"parent component", {"../escaped.txt", "x"}},
      {"parent deeper down", {"plugins/../../escaped.txt", "x"}},
      {"parent with backslashes", {"plugins\\..\\..\\escaped.txt", "x"}},
      {"absolute path", {(outside / "escaped.txt").string(), "x"}},
      {"drive prefix", {"C:/escaped.txt", "x"}},
      {"symbolic link entry", {"link", outside.string(), 0120777}},
      {"through a symbolic link in the folder", {"linked/escaped.txt", "x"}},
      {"folder where a file is", {"afile/escaped.txt", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good entry first: it must not be written either.
    ASSERT_TRUE(WriteZip(Archive(), {{"wendrel", "new program"}, c.hostile, {"after.txt", "y"}}));
    const auto before = Listing(folder_);
    ExpectMovedAside("refused");
    EXPECT_EQ(test::ReadAll(folder_ / "wendrel"), "old program");
    EXPECT_EQ(Listing(folder_), MovedAside(before));
    EXPECT_TRUE(Listing(outside).empty());
    EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
  }
}

TEST_F(UpdatePackageTest, DamagedArchivesWriteNothing) {
  test::WriteAll(folder_ / "wendrel", "old program");
  const std::string marker = "THE-SECOND-ENTRY-CONTENT";

  // A stored entry whose bytes were changed after packing: its CRC fails.
  ASSERT_TRUE(WriteZip(Archive(), {{"wendrel", "new program"}, {"second.txt", marker, 0, 0}}));
  std::string bytes = test::ReadAll(Archive());
  const auto at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';
  test::WriteAll(Archive(), bytes);
  ExpectMovedAside("damaged");
  EXPECT_EQ(test::ReadAll(folder_ / "wendrel"), "old program");
  EXPECT_FALSE(fs::exists(folder_ / "second.txt"));
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{kRefusedName, "wendrel"}));

  // A truncated archive, and a file that is no archive at all.
  ASSERT_TRUE(WriteZip(Archive(), {{"wendrel", "new program"}}));
  const std::string whole = test::ReadAll(Archive());
  for (const std::string& text :
       {whole.substr(0, whole.size() / 2), std::string("not a zip file")}) {
    test::WriteAll(Archive(), text);
    ExpectMovedAside("damaged");
    EXPECT_EQ(test::ReadAll(folder_ / "wendrel"), "old program");
    EXPECT_EQ(Listing(folder_), (std::vector<std::string>{kRefusedName, "wendrel"}));
  }
}

// An archive whose files would not fit is refused from its directory, before anything is
// written: what it declares must stay within the bound and leave the spare room free.
TEST_F(UpdatePackageTest, ArchivesTooLargeForTheBoundOrTheDiskAreRefusedBeforeWriting) {
  EXPECT_EQ(UpdateLimits{}.maxUnpackedBytes, uint64_t{256} << 20);
  test::WriteAll(folder_ / "wendrel", "old program");
  const std::string marker = "THE-LAST-ENTRY-CONTENT";
  // Zeros that pack small, then an entry whose CRC fails: unpacking would write all the zeros
  // before it finds the damage.
  ASSERT_TRUE(WriteZip(Archive(), {{"wendrel", "new program"},
                                   {"zeros.bin", std::string(8 << 20, '\0')},
                                   {"last.txt", marker, 0, 0}}));
  std::string bytes = test::ReadAll(Archive());
  ASSERT_LT(bytes.size(), size_t{64} << 10);
  bytes[bytes.find(marker)] = 'X';
  test::WriteAll(Archive(), bytes);

  UpdateLimits limits;
  limits.maxUnpackedBytes = 4 << 20;
  ExpectMovedAside("unpacks to more than 4194304 bytes", limits);
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{kRefusedName, "wendrel"}));

  // Within the bound, but the disk would keep less than the spare room free.
  ASSERT_TRUE(WriteZip(Archive(), {{"wendrel", "new program"}}));
  limits = UpdateLimits{};
  limits.spareBytes = uint64_t{1} << 62;
  ExpectMovedAside("bytes are free", limits);
  EXPECT_EQ(test::ReadAll(folder_ / "wendrel"), "old program");
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{kRefusedName, "wendrel"}));

  // A good archive after a refused one goes in; the refused one stays aside.
  ASSERT_TRUE(WriteZip(Archive(), {{"wendrel", "new program"}}));
  EXPECT_TRUE(ExtractUpdatePackage(Folder(), kZipName));
  EXPECT_EQ(test::ReadAll(folder_ / "wendrel"), "new program");
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{kRefusedName, "wendrel"}));
}

}  // namespace
}  // namespace wd::shell
