// The hot keys of the screenshot tool: the key codes the dialog stores and shows, and the
// tool's config.ini read and written around its other lines.
#include "core/common/snipaste_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/file.h"
#include "platform/os/virtual_keys.h"
#include "tests/support/temp_dir.h"

namespace wd::core {
namespace {

namespace fs = std::filesystem;

// One row of the key table: the recorded virtual key and modifiers, the shown label, and the
// two-number text written to the tool's config.
struct KeyCase {
  int virtualKey;
  ShiftState shift;
  const char* display;
  const char* stored;
};

// In every row the second stored number equals the virtual key; for example, 'A' (65) stores
// "201326657, 65".
const KeyCase kKeyCases[] = {
    {'A', {true, true, false}, "Ctrl+Alt+A", "201326657, 65"},
    {112, {}, "F1", "16777264, 112"},
    {123, {}, "F12", "16777275, 123"},
    {186, {false, false, true}, "Shift+;", "33554491, 186"},
    {32, {true, false, false}, "Ctrl+空格", "67108896, 32"},
    {'7', {false, true, false}, "Alt+7", "134217783, 55"},
    {'Z', {true, true, true}, "Ctrl+Alt+Shift+Z", "234881114, 90"},
    {187, {}, "=", "61, 187"},
    {188, {}, ",", "44, 188"},
    {189, {}, "-", "45, 189"},
    {190, {}, ".", "46, 190"},
    {191, {false, true, true}, "Alt+Shift+/", "167772207, 191"},
    {192, {}, "`", "96, 192"},
    {219, {}, "[", "91, 219"},
    {220, {true, false, true}, "Ctrl+Shift+\\", "100663388, 220"},
    {221, {}, "]", "93, 221"},
    {222, {}, "'", "39, 222"},
};

TEST(SnipasteKeys, KeyCodesAndTextsFollowTheTable) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.display);
    // The label is built as the modifier prefix plus the key name.
    EXPECT_EQ(ModifierDisplayText(c.shift) + KeyDisplayName(c.virtualKey), c.display);
    EXPECT_EQ(HotkeyValue(c.virtualKey, c.shift), c.stored);
    // What is stored shows again as it was shown.
    EXPECT_EQ(HotkeyValueToDisplayText(c.stored), c.display);
  }
}

TEST(SnipasteKeys, KeysOutsideTheTableShowNothing) {
  // The keys 111 and 124, 185 and 193, and 218 and 223 sit just outside the table's ranges. The
  // rest are not in it at all.
  for (const int key : {0, 8, 16, 17, 18, 27, 111, 124, 185, 193, 218, 223, 255, -1}) {
    EXPECT_EQ(KeyDisplayName(key), "") << key;
    EXPECT_EQ(VirtualKeyToQtOffset(key), 0) << key;
  }
}

TEST(SnipasteKeys, StoredValuesThatAreNotTwoNumbersShowNothing) {
  const struct {
    const char* value;
    const char* display;
  } cases[] = {
      {"", ""},
      {"65", ""},
      {"201326657", ""},
      {"abc, 65", ""},
      {"201326657, A", ""},
      {"201326657,", ""},
      {",65", ""},
      {"201326657, 65, 1", ""},
      {"99999999999999, 65", ""},
      // A Meta flag, or any value that is not a combination of Ctrl, Alt and Shift: no prefix.
      {"268435521, 65", "A"},
      {"335544385, 65", "A"},
      {"2147483647, -2147483648", ""},
      {"-2147483648, 2147483647", ""},
      {"65,65", "A"},
  };
  // The value needs exactly two integers split by one comma, with or without a blank after it. A
  // first number carrying unknown flags still shows the key, just without a modifier prefix.
  for (const auto& c : cases) EXPECT_EQ(HotkeyValueToDisplayText(c.value), c.display) << c.value;
}

TEST(SnipasteKeys, KeysymsMapToTheirUnshiftedVirtualKey) {
  const struct {
    uint32_t keysym;
    int virtualKey;
  } cases[] = {
      {0x61, 'A'},   {0x41, 'A'}, {0x7a, 'Z'}, {0x30, '0'}, {0x39, '9'}, {0xffbe, 112},
      {0xffc9, 123}, {0x3b, 186}, {0x3d, 187}, {0x2c, 188}, {0x2d, 189}, {0x2e, 190},
      {0x2f, 191},   {0x60, 192}, {0x5b, 219}, {0x5c, 220}, {0x5d, 221}, {0x27, 222},
      {0x20, 32},    {0xff08, 8}, {0xffe3, 0}, {0xffe9, 0}, {0x3a, 0},   {0xffca, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::VirtualKeyFromKeysym(c.keysym), c.virtualKey) << std::hex << c.keysym;
    // Rows mapping to 0 have no key to go back to. Upper-case letter rows share the key of the
    // lower-case rows already checked.
    if (c.virtualKey != 0 && c.keysym != 0x41 && c.keysym != 0x5a) {
      EXPECT_EQ(os::VirtualKeyFromKeysym(os::KeysymFromVirtualKey(c.virtualKey)), c.virtualKey);
    }
  }
  // A virtual key with no keysym gives 0.
  EXPECT_EQ(os::KeysymFromVirtualKey(200), 0u);
}

class SnipasteConfigTest : public test::TempDirTest {
 protected:
  // Raw bytes let the comparisons see exact line breaks and quotes.
  static std::string FileText(const std::string& path) {
    const auto bytes = base::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(SnipasteConfigTest, WritingKeepsTheOtherLinesAndReadsBack) {
  const std::string path = (dir_ / "config.ini").string();
  // The key "other" and the surrounding sections are lines the writer must leave as they are.
  base::WriteFileAtomic(path,
                        "; the tool's settings\n"
                        "[General]\n"
                        "language=zh\n"
                        "[hotkey]\n"
                        "snip=\"1, 2\"\n"
                        "other=kept\n"
                        "[Output]\n"
                        "quality=90\n");
  EXPECT_EQ(ReadShortcutKeyValues(path).snip, "1, 2");
  // The snip value is replaced in place. The missing paste key goes at the end of the existing
  // section, before [Output], and values are written in double quotes that the reader strips.
  WriteShortcutKeyValues(path, {"201326657, 65", ""});
  EXPECT_EQ(FileText(path),
            "; the tool's settings\n"
            "[General]\n"
            "language=zh\n"
            "[hotkey]\n"
            "snip=\"201326657, 65\"\n"
            "other=kept\n"
            "paste=\"\"\n"
            "[Output]\n"
            "quality=90\n");
  const ShortcutKeyValues read = ReadShortcutKeyValues(path);
  EXPECT_EQ(read.snip, "201326657, 65");
  EXPECT_EQ(read.paste, "");
}

TEST_F(SnipasteConfigTest, MissingFileReadsEmptyAndIsMadeOnWrite) {
  const std::string path = (dir_ / "config.ini").string();
  // A missing file gives two empty values rather than an error.
  const ShortcutKeyValues none = ReadShortcutKeyValues(path);
  EXPECT_EQ(none.snip, "");
  EXPECT_EQ(none.paste, "");
  WriteShortcutKeyValues(path, {"16777264, 112", "33554491, 186"});
  // A new file gets [HotKey] with paste before snip. The earlier test reused a lower-case [hotkey]
  // section, so the writer matches section names without regard to case.
  EXPECT_EQ(FileText(path),
            "[HotKey]\n"
            "paste=\"33554491, 186\"\n"
            "snip=\"16777264, 112\"\n");
  // A folder that is not there: the write fails and leaves nothing.
  EXPECT_ANY_THROW(WriteShortcutKeyValues((dir_ / "none/config.ini").string(), {"1, 1", ""}));
  // The writer does not create parent folders.
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

}  // namespace
}  // namespace wd::core
