/*
 * Tests Registry over two roots: CurrentUser, kept in an INI file whose section headers are key
 * paths and whose lines are name=value pairs, and ClassesRoot, answered from the desktop's
 * file-type and scheme associations and never written. For the user root each test gets a fresh
 * temporary folder and a file path under a missing "cfg" folder, so the first write has to create
 * both with private modes. OpenKey sets the current key that ValueExists, Read* and Write* then
 * use, and CloseKey clears it again. ClassesRoot is checked through one table that ties key
 * existence, opening and the "Content Type" value together.
 */
#include "platform/os/registry.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/errors.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xdg_sandbox.h"

namespace {

namespace fs = std::filesystem;
using wd::os::Registry;
using wd::os::RegistryRoot;
using wd::test::ReadAll;
using wd::test::WriteAll;

// Changes only ASCII letters, so multibyte UTF-8 bytes pass through unchanged; used to show that
// scheme keys match regardless of case.
std::string Upper(std::string s) {
  for (char& c : s) c = g_ascii_toupper(c);
  return s;
}

// ---- HKEY_CURRENT_USER: an INI file ----

class UserRegistry : public wd::test::TempDirTest {
 protected:
  // In a folder that does not exist yet: writing has to create it.
  std::string File() const { return (dir_ / "cfg" / "registry.ini").string(); }
  // Two objects made here share nothing but the file, which is what the cross-object checks depend
  // on.
  Registry Make() const { return Registry(RegistryRoot::CurrentUser, File()); }
};

TEST_F(UserRegistry, CreatesKeysAndKeepsValuesAcrossObjects) {
  Registry reg = Make();
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\wendrel\\SETTINGS", false));
  EXPECT_FALSE(fs::exists(dir_ / "cfg"));  // opening without create writes nothing

  // The leading backslash is dropped, as CurrentPath below shows, so "\\A" and "A" name the same
  // key.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\wendrel\\SETTINGS", true));
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\wendrel\\SETTINGS");
  reg.WriteInteger("scale", 2);
  reg.WriteString("名字", "值 with spaces");

  Registry other = Make();
  // Key paths match without regard to case, and value names do the same below ("SCALE", "Scale").
  EXPECT_TRUE(other.KeyExists("software\\WENDREL\\settings"));
  ASSERT_TRUE(other.OpenKey("software\\WENDREL\\settings", false));
  EXPECT_TRUE(other.ValueExists("SCALE"));
  EXPECT_EQ(other.ReadInteger("Scale", 0), 2);
  // An integer is stored as its decimal text, so ReadString sees "2".
  EXPECT_EQ(other.ReadString("scale"), "2");
  EXPECT_EQ(other.ReadString("名字"), "值 with spaces");
  EXPECT_EQ(other.ReadString("missing", "dflt"), "dflt");
  EXPECT_EQ(other.ReadInteger("名字", -1), -1);  // not an integer text

  // Each call reads the file afresh: a change made through one object shows in the other.
  reg.WriteInteger("SCALE", 1);
  EXPECT_EQ(other.ReadInteger("scale", 0), 1);
  // Writing "SCALE" replaced the existing entry and kept the spelling it was first stored with,
  // "scale", in its original place before the second value.
  EXPECT_EQ(ReadAll(File()), "[SOFTWARE\\wendrel\\SETTINGS]\nscale=1\n名字=值 with spaces\n");

  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // The file is readable by its owner only, and the folder created for it is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A key with no section of its own still exists when some section lies beneath it; the prefix has
// to end at a backslash, so "SOFT" and "SOFTWARE\\wend" do not match.
TEST_F(UserRegistry, ParentKeysExistThroughTheirSubkeys) {
  fs::create_directory(dir_ / "cfg");
  const std::string text = "[SOFTWARE\\wendrel\\SETTINGS]\nscale=3\n";
  WriteAll(File(), text);
  Registry reg = Make();
  // The empty path names the root, which always exists.
  EXPECT_TRUE(reg.KeyExists(""));
  EXPECT_TRUE(reg.KeyExists("SOFTWARE"));
  EXPECT_TRUE(reg.KeyExists("software\\wendrel"));
  EXPECT_FALSE(reg.KeyExists("SOFT"));
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\wend"));
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\wendrel\\SETTINGS\\more"));

  // Opening the parent with create finds it and leaves the file alone.
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\wendrel", true));
  // The parent has no section of its own, so it holds no values even though its child does.
  EXPECT_FALSE(reg.ValueExists("scale"));
  EXPECT_EQ(ReadAll(File()), text);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\wendrel\\SETTINGS", false));
  EXPECT_EQ(reg.ReadInteger("scale", 0), 3);
}

TEST_F(UserRegistry, MalformedPathsNameNoKeyAndCreateNothing) {
  // Doubled, trailing or leading-double backslashes, surrounding spaces, ']' and a newline; each
  // would make the path ambiguous or break a section header line.
  const char* paths[] = {"a\\\\b", "a\\", "\\\\a", " a", "a ", "a]b", "a\nb"};
  for (const char* path : paths) {
    Registry reg = Make();
    EXPECT_FALSE(reg.OpenKey(path, true)) << path;
    EXPECT_FALSE(reg.HasCurrentKey()) << path;
    EXPECT_FALSE(reg.KeyExists(path)) << path;
  }
  // No case in the loop created the file, even with create set.
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(UserRegistry, WritesThatCannotBeStoredThrowAndChangeNothing) {
  Registry reg = Make();
  EXPECT_THROW(reg.WriteString("v", "x"), wd::base::Error);  // no key open
  ASSERT_TRUE(reg.OpenKey("Key", true));
  const std::string before = ReadAll(File());
  // A name with '=', an empty name or a value with a newline cannot be written as one name=value
  // line.
  EXPECT_THROW(reg.WriteString("a=b", "x"), wd::base::Error);
  EXPECT_THROW(reg.WriteString("", "x"), wd::base::Error);
  EXPECT_THROW(reg.WriteString("v", "two\nlines"), wd::base::Error);
  EXPECT_EQ(ReadAll(File()), before);

  reg.CloseKey();
  EXPECT_FALSE(reg.ValueExists("v"));
  // With no key open, reads return the default they are given.
  EXPECT_EQ(reg.ReadInteger("v", 9), 9);
  EXPECT_THROW(reg.WriteInteger("v", 1), wd::base::Error);
}

TEST_F(UserRegistry, UnreadableFileIsAnError) {
  fs::create_directories(File());  // a folder where the file should be
  Registry reg = Make();
  // The path is a folder, so even a read-only query fails with the file-specific error instead of
  // treating the key as absent.
  EXPECT_THROW(reg.KeyExists("x"), wd::base::FileError);
  EXPECT_THROW(reg.OpenKey("x", true), wd::base::FileError);
}

TEST(UserRegistryDefault, LivesInTheUserConfigFolder) {
  // Built from XDG_CONFIG_HOME as read from the environment, not from a temporary folder.
  const std::string expected =
      std::string(std::getenv("XDG_CONFIG_HOME")) + "/wendrel/registry.ini";
  EXPECT_EQ(Registry::DefaultUserFile(), expected);
  Registry reg(RegistryRoot::CurrentUser);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\wendrel", true));
  reg.WriteInteger("probe", 5);
  EXPECT_EQ(ReadAll(expected), "[SOFTWARE\\wendrel]\nprobe=5\n");
  // Removed so that a later run starts without this value.
  fs::remove(expected);
}

// ---- HKEY_CLASSES_ROOT: the desktop's association data ----

TEST(ClassesRegistry, KeysAndContentTypes) {
  struct Case {
    std::string path;
    bool exists;
    // Also nullptr for every key that does not exist.
    const char* contentType;  // nullptr: the key has no "Content Type"
  };
  const std::string scheme = wd::test::kRegisteredScheme;
  const Case cases[] = {
      {"", true, nullptr},
      {".txt", true, "text/plain"},
      {"\\.txt", true, "text/plain"},
      {".TXT", true, "text/plain"},
      {".jpg", true, "image/jpeg"},
      {".html", true, "text/html"},  // shared-mime-info lists more than one type here
      {".json", true, "application/json"},
      {".zzqq", false, nullptr},
      {".", false, nullptr},
      {".txt\\shell", false, nullptr},
      {"\\\\.txt", false, nullptr},
      {".a/b.txt", false, nullptr},
      {"txtfile", false, nullptr},
      {scheme, true, nullptr},
      {"\\" + scheme, true, nullptr},
      {Upper(scheme), true, nullptr},
      {"wd-unregistered+x.1", false, nullptr},
      {"1abc", false, nullptr},
      {"a b", false, nullptr},
      {scheme + "\\shell", false, nullptr},
  };
  // Each case uses a fresh Registry; the ASSERT stops the run before values would be read from the
  // wrong key.
  for (const Case& c : cases) {
    Registry reg(RegistryRoot::ClassesRoot);
    EXPECT_EQ(reg.KeyExists(c.path), c.exists) << c.path;
    ASSERT_EQ(reg.OpenKey(c.path, false), c.exists) << c.path;
    // When OpenKey failed there is no current key, so this is false and ReadString falls back to
    // "none".
    EXPECT_EQ(reg.ValueExists("Content Type"), c.contentType != nullptr) << c.path;
    EXPECT_EQ(reg.ReadString("content type", "none"), c.contentType ? c.contentType : "none")
        << c.path;
    // A MIME type is not integer text, so the default comes back every time.
    EXPECT_EQ(reg.ReadInteger("Content Type", -3), -3) << c.path;
    EXPECT_FALSE(reg.ValueExists("")) << c.path;
  }
}

TEST(ClassesRegistry, IsReadOnly) {
  Registry reg(RegistryRoot::ClassesRoot);
  // Create cannot add a missing key here, but it still opens an existing one.
  EXPECT_FALSE(reg.OpenKey(".zzqq", true));
  ASSERT_TRUE(reg.OpenKey(".txt", true));
  EXPECT_THROW(reg.WriteString("Content Type", "text/x-other"), wd::base::Error);
  // The failed write left the value as it was.
  EXPECT_EQ(reg.ReadString("Content Type"), "text/plain");
}

// The extension is given without its dot and matches without regard to case; unknown, empty,
// slash-containing or NUL-containing input gives an empty string.
TEST(MimeTypeForExtension, KnownUnknownAndOdd) {
  EXPECT_EQ(wd::os::MimeTypeForExtension("pdf"), "application/pdf");
  EXPECT_EQ(wd::os::MimeTypeForExtension("JPG"), "image/jpeg");
  EXPECT_EQ(wd::os::MimeTypeForExtension("gz"), "application/gzip");
  EXPECT_EQ(wd::os::MimeTypeForExtension("zzqq"), "");
  EXPECT_EQ(wd::os::MimeTypeForExtension(""), "");
  EXPECT_EQ(wd::os::MimeTypeForExtension("x/y.txt"), "");
  EXPECT_EQ(wd::os::MimeTypeForExtension(std::string("txt\0", 4)), "");
}

}  // namespace
