// Stored items in a program folder of their own: the files under res/local, their format,
// the page's flags, names that try to leave the folder, and a reader in a second process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/ops/items.h"
#include "core/common/common.h"
#include "core/crypt/qn_crypt.h"
#include "tests/support/child_process.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace wd::bridge {
namespace {

namespace fs = std::filesystem;
using core::TQNCrypt;

// The message answered whenever an item does not exist.
constexpr char kNotSet[] = "键值未设置！";

class ItemStoreTest : public test::TempDirTest {
 protected:
  // The program folder is dir_/app, so dir_/outside lies beyond the items and can serve as the
  // target of escape attempts.
  void SetUp() override {
    test::TempDirTest::SetUp();
    fs::create_directories(dir_ / "app");
    core::SetExeDir((dir_ / "app").string());
  }
  void TearDown() override { core::SetExeDir(""); }

  fs::path Local() const { return dir_ / "app" / "res" / "local"; }

  // The request goes through AnswerText as its text form, and the operation's answer text is
  // parsed back as JSON.
  static Json Run(std::string (*operation)(const std::string&), const Json& request) {
    return Json::parse(operation(AnswerText(request)));
  }
  // lstat reports a link's own mode, not its target's. The mask keeps the permission bits plus
  // setuid, setgid and sticky.
  static unsigned Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  // Every path below `root` with its content ("" for folders), links as "-> target".
  static std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    // recursive_directory_iterator does not follow links to folders by default, so content reached
    // through a link is not listed twice.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string key = entry.path().string();
      if (entry.is_symlink()) {
        out[key] = "-> " + fs::read_symlink(entry.path()).string();
      } else {
        out[key] = entry.is_regular_file() ? test::ReadAll(entry.path()) : "";
      }
    }
    return out;
  }
};

TEST_F(ItemStoreTest, SetItemWritesOneLineOfCipherTextThatGetItemDeciphers) {
  // The values cover empty text, non-ASCII text, every kind of line break and a long value.
  const std::string values[] = {"x", "", "中文 \"引号\" 😀", "two\r\nlines\nand\rmore\n",
                                std::string(5000, 'v')};
  for (const std::string& value : values) {
    Json answer = Run(&items::setItem, {{"key", "a"}, {"val", value}});
    EXPECT_EQ(answer["errcode"], 0) << answer.dump();
    EXPECT_EQ(answer["_data"]["val"], value);
    // The file is one line: the cipher text followed by a single CR-LF.
    EXPECT_EQ(test::ReadAll(Local() / "a"), TQNCrypt::enCryptStr(value) + "\r\n");

    answer = Run(&items::getItem, {{"key", "a"}});
    EXPECT_EQ(answer["errcode"], 0);
    EXPECT_EQ(answer["content"], value);
  }
  // Item files are 0600, and both res and res/local are 0700.
  EXPECT_EQ(Mode(Local() / "a"), 0600u);
  EXPECT_EQ(Mode(Local()), 0700u);
  EXPECT_EQ(Mode(Local().parent_path()), 0700u);

  // A number gives its decimal text, for the key and the value.
  EXPECT_EQ(Run(&items::setItem, {{"key", 12}, {"val", 3.5}})["errcode"], 0);
  // The number key 12 becomes the name "12", and the value 3.5 becomes the text "3.5".
  EXPECT_EQ(Run(&items::getItem, {{"key", "12"}})["content"], "3.5");
  // A key with a "\" names a file in an existing sub-folder.
  fs::create_directory(Local() / "sub");
  EXPECT_EQ(Run(&items::setItem, {{"key", "sub\\k"}, {"val", "in sub"}})["errcode"], 0);
  // A key written with "\" is read back with "/", so both characters separate folder levels.
  EXPECT_EQ(Run(&items::getItem, {{"key", "sub/k"}})["content"], "in sub");
}

TEST_F(ItemStoreTest, ExistItemRmItemAndMissingItems) {
  ASSERT_EQ(Run(&items::setItem, {{"key", "a"}, {"val", "x"}})["errcode"], 0);
  fs::create_directory(Local() / "folder");

  Json answer = Run(&items::existItem, {{"key", "a"}});
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["content"], true);
  // A missing name, a folder, and the empty key (which names the item folder itself) all count as
  // no item.
  for (const char* key : {"missing", "folder", ""}) {
    answer = Run(&items::existItem, {{"key", key}});
    EXPECT_EQ(answer["errcode"], 0) << key;
    EXPECT_EQ(answer["content"], false) << key;
    for (auto* operation : {&items::getItem, &items::rmItem}) {
      answer = Run(operation, {{"key", key}});
      EXPECT_EQ(answer["errcode"], 1) << key;
      EXPECT_EQ(answer["errmsg"], kNotSet) << key;
    }
  }

  answer = Run(&items::rmItem, {{"key", "a"}});
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["content"], false);
  EXPECT_FALSE(fs::exists(Local() / "a"));
  answer = Run(&items::rmItem, {{"key", "a"}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], kNotSet);
  // A folder is never removed as if it were an item.
  EXPECT_TRUE(fs::is_directory(Local() / "folder"));
}

TEST_F(ItemStoreTest, FilesThatCannotBeWrittenAnswerTheFileError) {
  fs::create_directories(Local() / "folder");
  struct Case {
    std::string key;
    std::string message;
  };
  // Folders are never made for a key, so a missing subfolder fails. The empty key, a folder's name
  // and a name ending in "\" all name a folder.
  const Case cases[] = {
      {"missing\\k", "No such file or directory"},
      {"folder", "Is a directory"},
      {"", "Is a directory"},
      {"newfolder\\", "Is a directory"},  // names a folder, not a file "newfolder"
  };
  for (const Case& c : cases) {
    const Json answer = Run(&items::setItem, {{"key", c.key}, {"val", "x"}});
    EXPECT_EQ(answer["errcode"], 1) << c.key;
    // The message carries the system's error text.
    EXPECT_NE(answer["errmsg"].get<std::string>().find(c.message), std::string::npos)
        << answer.dump();
  }
  EXPECT_FALSE(fs::exists(Local() / "missing"));
  EXPECT_FALSE(fs::exists(Local() / "newfolder"));
}

TEST_F(ItemStoreTest, OtherItemsChooseWhetherNameAndValueAreEnciphered) {
  const std::string value = "line one\r\nline two 中文";
  const std::string key = "账号 k";
  struct Case {
    bool keyCipher;
    bool textCipher;
  };
  for (const Case c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    const Json request = {{"key", key},
                          {"path", "acc\\"},
                          {"val", value},
                          {"KEY_ENCRYPTION", c.keyCipher},
                          {"TEXT_ENCRYPTION", c.textCipher}};
    const std::string label = request.dump();
    EXPECT_EQ(Run(&items::setOtherItem, request)["errcode"], 0) << label;
    // The enciphered key becomes the file name. The path "acc\" ends with a separator, so the file
    // lies inside the folder acc.
    const fs::path file = Local() / "acc" / (c.keyCipher ? TQNCrypt::enCryptStr(key) : key);
    EXPECT_EQ(test::ReadAll(file),
              c.textCipher ? TQNCrypt::enCryptStr(value) + "\r\n" : value + "\r\n")
        << label;
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(Local() / "acc"), 0700u);

    Json answer = Run(&items::getOtherItem, request);
    EXPECT_EQ(answer["errcode"], 0) << label;
    // Without enciphering the lines come back run together.
    EXPECT_EQ(answer["content"], c.textCipher ? value : "line oneline two 中文") << label;

    answer = Run(&items::rmOtherItem, request);
    EXPECT_EQ(answer["errcode"], 0) << label;
    EXPECT_EQ(answer["content"], false) << label;
    EXPECT_FALSE(fs::exists(file)) << label;
    answer = Run(&items::getOtherItem, request);
    EXPECT_EQ(answer["errcode"], 1) << label;
    EXPECT_EQ(answer["errmsg"], kNotSet) << label;
  }

  // The path is appended as given: without a trailing separator the folder is made and the
  // file lies beside it.
  EXPECT_EQ(Run(&items::setOtherItem, {{"key", "k"}, {"path", "acc2"}, {"val", "v"}})["errcode"],
            0);
  EXPECT_TRUE(fs::is_directory(Local() / "acc2"));
  EXPECT_EQ(test::ReadAll(Local() / "acc2k"), "v\r\n");
  EXPECT_EQ(Run(&items::getOtherItem, {{"key", "k"}, {"path", "acc2"}})["content"], "v");
  // Without a path the file is in the item folder; an empty value gives an empty file.
  EXPECT_EQ(Run(&items::setOtherItem, {{"key", "plain"}, {"val", ""}})["errcode"], 0);
  // An empty value leaves an empty file, with no CR-LF at all.
  EXPECT_EQ(test::ReadAll(Local() / "plain"), "");
  EXPECT_EQ(Run(&items::getOtherItem, {{"key", "plain"}})["content"], "");
  // getItem reads the same file, so an empty file answers empty text there too.
  EXPECT_EQ(Run(&items::getItem, {{"key", "plain"}})["content"], "");
  // Deciphering a text that was stored plainly does not fail.
  const Json answer = Run(&items::getOtherItem, {{"key", "acc2k"}, {"TEXT_ENCRYPTION", true}});
  // Only "no error, and some string" is checked; which string comes back is left open.
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_TRUE(answer["content"].is_string());
}

TEST_F(ItemStoreTest, FlagsAreSetByTrueNonZeroNonEmptyObjectsAndArrays) {
  // Any non-zero number and any non-empty string count as set, even "0" and "false", and so do
  // objects and arrays, empty ones included. False, zero, the empty string and null do not count
  // as set.
  const Json set[] = {true, 1, -1, 0.5, "x", "0", "false", Json::object(), Json::array()};
  const Json unset[] = {false, 0, 0.0, "", nullptr};
  const std::string cipherName = TQNCrypt::enCryptStr("k");
  auto check = [&](const Json& flag, bool expected) {
    // Wiping the item folder first means only the file from this call can exist.
    fs::remove_all(Local());
    const Json answer =
        Run(&items::setOtherItem, {{"key", "k"}, {"val", "v"}, {"KEY_ENCRYPTION", flag}});
    EXPECT_EQ(answer["errcode"], 0) << flag.dump();
    EXPECT_EQ(fs::exists(Local() / cipherName), expected) << flag.dump();
    EXPECT_EQ(fs::exists(Local() / "k"), !expected) << flag.dump();
  };
  for (const Json& flag : set) check(flag, true);
  for (const Json& flag : unset) check(flag, false);
  fs::remove_all(Local());
  // With no flag at all, the name is stored plainly, as with an unset flag.
  EXPECT_EQ(Run(&items::setOtherItem, {{"key", "k"}, {"val", "v"}})["errcode"], 0);
  EXPECT_TRUE(fs::exists(Local() / "k"));
}

TEST_F(ItemStoreTest, ReadingDetectsAByteOrderMarkAndAnyLineBreak) {
  fs::create_directories(Local());
  struct Case {
    std::string bytes;
    std::string content;
  };
  // A UTF-8 mark is dropped, and UTF-16 text after its little- or big-endian mark comes back as
  // UTF-8; every CR and LF is removed. Lengths are given where the bytes hold NULs.
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "中文\r\nzwei",
       "中文zwei"},
      {std::string("\xFF\xFE"
                   "-N\x87\x65\n\0x\0",
                   10),
       "中文x"},
      {std::string("\xFE\xFF"
                   "N-e\x87\0\r\0x",
                   10),
       "中文x"},
      {"a\rb\nc\r\n\r\nd", "abcd"},
      {"no line break", "no line break"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The raw bytes are written as the item file and read back without deciphering.
    test::WriteAll(Local() / "f", c.bytes);
    const Json answer = Run(&items::getOtherItem, {{"key", "f"}});
    EXPECT_EQ(answer["errcode"], 0);
    EXPECT_EQ(answer["content"], c.content);
  }
  // A cipher text behind a byte-order mark and with a bare line feed still deciphers.
  test::WriteAll(Local() / "f", "\xEF\xBB\xBF" + TQNCrypt::enCryptStr("值") + "\n");
  EXPECT_EQ(Run(&items::getItem, {{"key", "f"}})["content"], "值");
}

TEST_F(ItemStoreTest, GetAllFilePathListsTheDecipheredNamesOfPlainFiles) {
  // Three keys, one of them empty, are stored with enciphered names in acc.
  for (const char* key : {"alice", "鲍勃", ""}) {
    ASSERT_EQ(
        Run(&items::setOtherItem,
            {{"key", key}, {"path", "acc\\"}, {"val", "v"}, {"KEY_ENCRYPTION", 1}})["errcode"],
        0);
  }
  // A folder, a link to an item, a dot file and a temporary file are added beside the items.
  fs::create_directory(Local() / "acc" / TQNCrypt::enCryptStr("a folder"));
  fs::create_symlink(Local() / "acc" / TQNCrypt::enCryptStr("alice"),
                     Local() / "acc" / TQNCrypt::enCryptStr("link"));
  test::WriteAll(Local() / "acc" / ".hidden", "");
  test::WriteAll(Local() / "acc" / ".wdtmp-Ab3xYz", "an item being written");  // ours: never listed

  Json answer = Run(&items::getAllFilePath, {{"Folder", "acc"}});
  EXPECT_EQ(answer["errcode"], 0);
  std::vector<std::string> names = answer["AccountRecord"].get<std::vector<std::string>>();
  std::sort(names.begin(), names.end());
  // Only regular files are listed, each name deciphered: the empty key, both names, and the plain
  // ".hidden" run through the decipher too. The folder, the link and the temporary file are left
  // out.
  std::vector<std::string> expected = {"", "alice", "鲍勃", TQNCrypt::deCryptStr(".hidden")};
  // Both sides are sorted, so the order of the listing plays no part.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // A missing folder, at either depth, is no error but an empty list.
  for (const char* folder : {"missing",
                             "acc/"
                             "missing"}) {
    answer = Run(&items::getAllFilePath, {{"Folder", folder}});
    EXPECT_EQ(answer["errcode"], 0);
    EXPECT_EQ(answer["AccountRecord"], Json::array());
  }
  answer = Json::parse(items::getAllFilePath("{broken"));
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_FALSE(answer.contains("AccountRecord"));

  // No item takes the name of a temporary file, which the listing would hide.
  for (const char* key : {".wdtmp-Ab3xYz", ".wdtmp-new"}) {
    // Keys of that form are refused for writing and reading alike, so no item can hide under such
    // a name.
    EXPECT_EQ(Run(&items::setItem, {{"key", key}, {"val", "v"}})["errcode"], 1) << key;
    EXPECT_EQ(Run(&items::setOtherItem, {{"key", key}, {"path", "acc/"}, {"val", "v"}})["errcode"],
              1)
        << key;
    EXPECT_EQ(Run(&items::getOtherItem, {{"key", key}, {"path", "acc/"}})["errcode"], 1) << key;
  }
  EXPECT_FALSE(fs::exists(Local() / "acc" / ".wdtmp-new"));
  EXPECT_FALSE(fs::exists(Local() / ".wdtmp-new"));
}

TEST_F(ItemStoreTest, EveryOperationAnswersARequestThatIsNotJson) {
  for (auto* operation :
       {&items::setItem, &items::getItem, &items::existItem, &items::rmItem, &items::setOtherItem,
        &items::getOtherItem, &items::rmOtherItem, &items::getAllFilePath}) {
    for (const char* request : {"not json", "[\"key\"]", ""}) {
      const Json answer = Json::parse(operation(request));
      EXPECT_EQ(answer["errcode"], 1) << request;
      EXPECT_TRUE(answer.contains("errmsg")) << request;
      // "[\"key\"]" is valid JSON but not an object: it is echoed as "_data" and still refused.
      // Text that does not parse leaves "_data" null.
      EXPECT_EQ(answer["_data"].is_null(), request != std::string("[\"key\"]")) << request;
    }
  }
  // setItem makes the item folder before it reads the key.
  EXPECT_TRUE(fs::is_directory(Local()));
}

TEST_F(ItemStoreTest, NamesThatLeaveTheItemFolderAreRefusedAndTouchNothing) {
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside / "deeper");
  test::WriteAll(outside / "victim", "precious");
  test::WriteAll(outside / "deeper" / "victim", "precious");
  ASSERT_EQ(Run(&items::setItem, {{"key", "inside"}, {"val", "x"}})["errcode"], 0);
  // A link to the outside folder and a link to the outside file sit inside the item folder, so
  // escape can be tried through links as well as through names.
  fs::create_directory_symlink(outside, Local() / "out");
  fs::create_symlink(outside / "victim", Local() / "victimlink");
  const auto before = Snapshot(dir_);

  const std::string absolute = (outside / "victim").string();
  // The names climb with "/" or "\", climb after a step down, pass through the folder link, are
  // absolute, are absolute with a leading "\", or hold a NUL.
  const std::string refused[] = {
      "../../outside/victim", "..\\..\\outside\\victim", "a/../../x", "..",
      "out/victim",           "out\\deeper\\victim",     absolute,    "\\" + absolute.substr(1),
      std::string("a\0b", 3)};
  for (const std::string& name : refused) {
    // Every operation is tried with the name as its key and, where it takes one, as its path or
    // folder.
    std::vector<std::pair<std::string (*)(const std::string&), Json>> calls = {
        {&items::setItem, {{"key", name}, {"val", "evil"}}},
        {&items::getItem, {{"key", name}}},
        {&items::existItem, {{"key", name}}},
        {&items::rmItem, {{"key", name}}},
        {&items::setOtherItem, {{"key", "k"}, {"path", name + "/"}, {"val", "evil"}}},
        {&items::setOtherItem, {{"key", name}, {"val", "evil"}}},
        {&items::getOtherItem, {{"key", name}}},
        {&items::getOtherItem, {{"key", "victim"}, {"path", name + "\\"}}},
        {&items::rmOtherItem, {{"key", name}}},
        {&items::getAllFilePath, {{"Folder", name}}},
    };
    for (const auto& [operation, request] : calls) {
      const Json answer = Run(operation, request);
      EXPECT_EQ(answer["errcode"], 1) << request.dump();
      EXPECT_TRUE(answer["errmsg"].get<std::string>().starts_with("Invalid item path"))
          << answer.dump();
    }
  }
  // Nothing under dir_ changed: no file, link or folder was made, altered or removed.
  EXPECT_EQ(Snapshot(dir_), before);

  // A link as the item's own name is never followed: it is no item, and writing replaces it.
  Json answer = Run(&items::getItem, {{"key", "victimlink"}});
  // Reading, testing and removing all treat the link as no item and leave it in place.
  EXPECT_EQ(answer["errmsg"], kNotSet);
  EXPECT_EQ(Run(&items::existItem, {{"key", "victimlink"}})["content"], false);
  EXPECT_EQ(Run(&items::rmItem, {{"key", "victimlink"}})["errmsg"], kNotSet);
  EXPECT_EQ(Snapshot(dir_), before);
  EXPECT_EQ(Run(&items::setItem, {{"key", "victimlink"}, {"val", "mine"}})["errcode"], 0);
  EXPECT_FALSE(fs::is_symlink(Local() / "victimlink"));
  // The outside file keeps its content, so the write did not go through the link.
  EXPECT_EQ(test::ReadAll(outside / "victim"), "precious");
  EXPECT_EQ(Run(&items::getItem, {{"key", "victimlink"}})["content"], "mine");
}

TEST_F(ItemStoreTest, AReaderInAnotherProcessNeverSeesAHalfWrittenItem) {
  // One long value and one short value with non-ASCII text, so a read that caught a write halfway
  // would differ from both.
  const std::string values[] = {std::string(20000, 'a'), "短 " + std::string(3000, 'b')};
  ASSERT_EQ(Run(&items::setItem, {{"key", "shared"}, {"val", values[0]}})["errcode"], 0);
  // The reader reads without pause; each value is written once it has seen the one before,
  // so its reads overlap every write.
  constexpr int kChanges = 50;
  // The reader gets the program folder, the key, both values and the number of changes;
  // WD_FIXTURE_DIR gives the folder of its program.
  test::ChildProcess reader({std::string(WD_FIXTURE_DIR) + "/item_peer", (dir_ / "app").string(),
                             "shared", values[0], values[1], std::to_string(kChanges)});
  ASSERT_TRUE(reader.Started()) << reader.Error();
  ASSERT_EQ(reader.ReadLine(), "ready");
  // The reader first reports that it is ready, then that it has seen the first value.
  ASSERT_EQ(reader.ReadLine(), "seen 0");
  for (int i = 1; i <= kChanges; ++i) {
    // The values alternate, so each write changes the content, and the next write waits until the
    // reader reports the new value.
    ASSERT_EQ(Run(&items::setItem, {{"key", "shared"}, {"val", values[i % 2]}})["errcode"], 0);
    ASSERT_EQ(reader.ReadLine(), "seen " + std::to_string(i % 2)) << "write " << i;
  }
  const auto summary = reader.ReadLine();
  // The last line starts with "reads=", and the test passes only if the reader then exits with 0.
  EXPECT_EQ(summary.value_or("").rfind("reads=", 0), 0u) << summary.value_or("(no line)");
  EXPECT_EQ(reader.Wait(), 0);
}

}  // namespace
}  // namespace wd::bridge
