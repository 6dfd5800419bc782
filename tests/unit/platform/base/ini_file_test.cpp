/*
 * Tests IniFile, which loads INI text or a file into sections and keys matched without regard to
 * case, reads values back as strings, integers or booleans, and edits them; ToText and SaveToFile
 * then give the document with untouched lines kept as they were and every line ended by LF. The
 * tests check that byte-order marks and repeated CRs at line ends are dropped, that names and
 * values which would read back differently are refused by a throw that leaves the content
 * unchanged, and that a save replaces the file whole.
 */
#include "platform/base/ini_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wd::base::IniFile;
using wd::test::ReadAll;

// Loading strips the mark and the CRLF ends, and trims spaces around keys and values. Lines
// starting with ';' or '#', and lines with no '=', give no key. A later "[HOTKEY]" header joins
// the first "[Hotkey]" section, and its "SNIP" does not appear as a second key.
TEST(IniFile, ReadsCrLfBomCommentsAndSpacing) {
  IniFile ini;
  ini.LoadFromText(
      "\xEF\xBB\xBF; leading comment\r\n"
      "[Hotkey]\r\n"
      "  snip  =  F1  \r\n"
      "# snip=F9\r\n"
      "paste=\r\n"
      "no equals sign\r\n"
      "[General]\r\n"
      "language=zh\r\n"
      "[HOTKEY]\r\n"
      "SNIP=F2\r\n"
      "hide=Esc");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Hotkey", "General"}));
  EXPECT_EQ(ini.Keys("hotkey"), (std::vector<std::string>{"snip", "paste", "hide"}));
  EXPECT_EQ(ini.ReadString("hotkey", "SNIP"), "F1");   // the first of two equal keys counts
  EXPECT_EQ(ini.ReadString("Hotkey", "hide"), "Esc");  // no line break at the end
  EXPECT_TRUE(ini.ValueExists("Hotkey", "paste"));
  // An empty value still exists, so the empty string is returned rather than the default.
  EXPECT_EQ(ini.ReadString("Hotkey", "paste", "dflt"), "");
  EXPECT_FALSE(ini.ValueExists("Hotkey", "# snip"));
  EXPECT_FALSE(ini.ValueExists("Hotkey", "no equals sign"));
  EXPECT_EQ(ini.ReadString("General", "language"), "zh");
  EXPECT_EQ(ini.ReadString("Hotkey", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Missing", "snip", "dflt"), "dflt");
}

// Lines above the first header belong to no section. Even the name "" does not reach them, yet
// ToText writes them back unchanged.
TEST(IniFile, LinesBeforeTheFirstSectionAreKeptButNotValues) {
  IniFile ini;
  ini.LoadFromText("orphan=1\n[S]\nk=v\n");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"S"}));
  EXPECT_FALSE(ini.ValueExists("", "orphan"));
  EXPECT_EQ(ini.ToText(), "orphan=1\n[S]\nk=v\n");
}

TEST(IniFile, WritesKeepUntouchedLinesAndTheFirstSpelling) {
  IniFile ini;
  ini.LoadFromText(
      "; settings\r\n"
      "[Hotkey]\r\n"
      "Snip = F1\r\n"
      "; keep me\r\n"
      "hide=Esc\r\n"
      "\r\n"
      "[General]\r\n"
      "language = zh\r\n");
  // A changed line is rewritten as key=value with no spaces, as "Snip=Ctrl+F1" shows.
  ini.WriteString("HOTKEY", "SNIP", "Ctrl+F1");  // existing key: spelling kept
  // The new line goes after the section's last key line, so the blank line still separates the
  // section from "[General]".
  ini.WriteString("hotkey", "paste", "F3");      // new key: before the blank separator
  ini.WriteInteger("New", "count", -12);         // new section: after a blank line
  // Booleans are written as "1" or "0", and integers in decimal.
  ini.WriteBool("New", "enabled", true);
  // Writing the value that is already there keeps "language = zh" with its spaces.
  ini.WriteString("General", "language", "zh");  // same value: line left as it was

  EXPECT_EQ(ini.ToText(),
            "; settings\n"
            "[Hotkey]\n"
            "Snip=Ctrl+F1\n"
            "; keep me\n"
            "hide=Esc\n"
            "paste=F3\n"
            "\n"
            "[General]\n"
            "language = zh\n"
            "\n"
            "[New]\n"
            "count=-12\n"
            "enabled=1\n");
  EXPECT_EQ(ini.Keys("hotkey"), (std::vector<std::string>{"Snip", "hide", "paste"}));
}

TEST(IniFile, ReadsIntegersAndBooleans) {
  struct Case {
    const char* text;
    // The case expects 77 whenever the text is not a whole int32 in decimal, or in hex after "0x"
    // or "$".
    int32_t integer;  // ReadInteger with default 77
    // Nonzero numbers, "true" and "on" read as true, and "0", "no" and "off" as false, in any
    // letter case.
    int boolean;      // ReadBool: 1 true, 0 false, -1 the default
  };
  const Case cases[] = {
      {"42", 42, 1},   {" -7 ", -7, 1}, {"0", 0, 0},       {"0x1F", 31, 1},        {"$10", 16, 1},
      {"abc", 77, -1}, {"", 77, -1},    {"12abc", 77, -1}, {"2147483648", 77, -1}, {"true", 77, 1},
      {"No", 77, 0},   {"ON", 77, 1},   {"off", 77, 0},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.LoadFromText(std::string("[s]\nk=") + c.text + "\n");
    EXPECT_EQ(ini.ReadInteger("s", "k", 77), c.integer) << c.text;
    // For text that does not parse, both defaults are tried. This shows the result is the default
    // and not a fixed false or true.
    if (c.boolean < 0) {
      EXPECT_TRUE(ini.ReadBool("s", "k", true)) << c.text;
      EXPECT_FALSE(ini.ReadBool("s", "k", false)) << c.text;
    } else {
      // The default given is the opposite of the expected result, so a fall back to the default
      // would fail. For example, "0" expects false, so true is passed as the default.
      EXPECT_EQ(ini.ReadBool("s", "k", c.boolean == 0), c.boolean == 1) << c.text;
    }
  }
  IniFile empty;
  EXPECT_EQ(empty.ReadInteger("s", "k", -5), -5);
  EXPECT_TRUE(empty.ReadBool("s", "k", true));
}

TEST(IniFile, EraseSectionAndDeleteKeyRemoveEveryCopy) {
  IniFile ini;
  // Sections "[a]" and "[A]" are one section, and "x" and "X" are one key.
  ini.LoadFromText("[a]\nx=1\ny=2\nX=3\n[b]\nz=1\n[A]\nw=4\n");
  // Both x=1 and X=3 go, while w from the "[A]" block stays. That is why Keys lists "y" then "w".
  ini.DeleteKey("A", "x");
  EXPECT_FALSE(ini.ValueExists("a", "x"));
  EXPECT_EQ(ini.Keys("a"), (std::vector<std::string>{"y", "w"}));

  // Erasing removes both blocks together with their header lines, leaving only "[b]" in the text.
  ini.EraseSection("A");
  EXPECT_FALSE(ini.SectionExists("a"));
  EXPECT_EQ(ini.ReadString("a", "w", "gone"), "gone");
  EXPECT_EQ(ini.ToText(), "[b]\nz=1\n");

  ini.AddSection("Empty");
  // A second AddSection that differs only in case adds nothing.
  ini.AddSection("EMPTY");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"b", "Empty"}));
  EXPECT_TRUE(ini.Keys("empty").empty());
}

TEST(IniFile, RefusesNamesAndValuesThatWouldNotReadBack) {
  struct Case {
    const char* section;
    std::string key;
    std::string value;
  };
  // Each name or value here would parse as something else on the next load. Examples are a key
  // that is empty, holds '=', starts with '[', ';', '#' or a space, a line break, CR or NUL in a
  // key or value, and a section name with ']', a line break or a leading space.
  const Case cases[] = {
      {"s", "", "v"},         {"s", "a=b", "v"},
      {"s", "[x", "v"},       {"s", ";x", "v"},
      {"s", "#x", "v"},       {"s", " k", "v"},
      {"s", "k\n", "v"},      {"s", "k", "line\nbreak"},
      {"s", "k", "cr\rhere"}, {"s", "k", std::string("nul\0", 4)},
      {"a]b", "k", "v"},      {"a\nb", "k", "v"},
      {" s", "k", "v"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.LoadFromText("[s]\nk=old\n");
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), wd::base::Error)
        << c.section << "|" << c.key << "|" << c.value;
    // The text is unchanged after the throw, so nothing is edited before the check fails.
    EXPECT_EQ(ini.ToText(), "[s]\nk=old\n");
  }
}

// Loading then saving gives a text that loads to the same content and saves to itself; marks
// repeated at the start and CRs repeated before a line's LF are line-end matter, not text.
TEST(IniFile, WhatLoadsSavesToATextThatLoadsTheSame) {
  struct Case {
    const char* name;
    std::string text;
    std::string saved;
    std::string value;  // of key "k" in section "s"
  };
  const Case cases[] = {
      {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\r\nk=v\r\n", "[s]\nk=v\n", "v"},
      {"three marks before a preamble", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF; c\n[s]\nk=v\n",
       "; c\n[s]\nk=v\n", "v"},
      {"CR CR LF", "[s]\r\r\nk=v\r\r\nx=y\r\r\n", "[s]\nk=v\nx=y\n", "v"},
      {"many CRs and no last LF", "[s]\nk=v\r\r\r\nj=w\r\r", "[s]\nk=v\nj=w\n", "v"},
      {"CR inside a value stays", "[s]\nk=a\rb\r\n", "[s]\nk=a\rb\n", "a\rb"},
      {"a mark after text stays", "[s]\nk=\xEF\xBB\xBFv\n", "[s]\nk=\xEF\xBB\xBFv\n",
       "\xEF\xBB\xBFv"},
  };
  for (const Case& c : cases) {
    IniFile first;
    first.LoadFromText(c.text);
    EXPECT_EQ(first.ToText(), c.saved) << c.name;
    EXPECT_EQ(first.ReadString("s", "k", "(none)"), c.value) << c.name;
    IniFile second;
    // Loading the saved text again must save to the same bytes and give the same sections, keys
    // and value, so a second load and save changes nothing.
    second.LoadFromText(first.ToText());
    EXPECT_EQ(second.ToText(), c.saved) << c.name;
    EXPECT_EQ(second.Sections(), first.Sections()) << c.name;
    EXPECT_EQ(second.Keys("s"), first.Keys("s")) << c.name;
    EXPECT_EQ(second.ReadString("s", "k", "(none)"), c.value) << c.name;
  }
}

class IniFileOnDisk : public wd::test::TempDirTest {};

TEST_F(IniFileOnDisk, AFileWithRepeatedMarksAndCrsSavesAndLoadsTheSame) {
  const fs::path path = dir_ / "config.ini";
  {
    // The file is written as raw bytes, with two marks and CR CR LF line ends.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF\xEF\xBB\xBF[Hotkey]\r\r\nsnip=F1\r\r\n";
  }
  IniFile first;
  ASSERT_TRUE(first.LoadFromFile(path.string()));
  EXPECT_EQ(first.ReadString("Hotkey", "snip"), "F1");
  first.SaveToFile(path.string());
  IniFile second;
  ASSERT_TRUE(second.LoadFromFile(path.string()));
  EXPECT_EQ(second.ReadString("Hotkey", "snip"), "F1");
  second.SaveToFile(path.string());
  EXPECT_EQ(ReadAll(path), "[Hotkey]\nsnip=F1\n");
}

TEST_F(IniFileOnDisk, SavesAndLoadsBack) {
  const std::string path = (dir_ / "config.ini").string();
  IniFile missing;
  missing.LoadFromText("[old]\nk=v\n");
  // A missing file makes LoadFromFile return false, and it also clears what was loaded before.
  EXPECT_FALSE(missing.LoadFromFile(path));
  EXPECT_TRUE(missing.Sections().empty());

  IniFile ini;
  ini.WriteString("Hotkey", "snip", "F1");
  // UTF-8 section names, keys and values must survive the save and load unchanged.
  ini.WriteString("路径", "名字", "值");
  ini.SaveToFile(path);

  IniFile back;
  EXPECT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.ReadString("hotkey", "SNIP"), "F1");
  EXPECT_EQ(back.ReadString("路径", "名字"), "值");
  EXPECT_EQ(back.ToText(), ini.ToText());
}

TEST_F(IniFileOnDisk, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  const fs::path path = dir_ / "config.ini";
  { std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF[Hotkey]\r\nsnip=F1\r\n"; }
  // A reader that opened the old file keeps reading the old content: the new content arrives
  // by rename, never by rewriting the old file in place.
  const int oldFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(oldFd, 0);

  IniFile ini;
  ASSERT_TRUE(ini.LoadFromFile(path.string()));
  ini.WriteString("Hotkey", "snip", "F2");
  ini.SaveToFile(path.string());

  char buf[64] = {};
  // pread reads from offset 0 of the descriptor opened before the save. The old bytes can come
  // back only if the path now names a different file.
  const ssize_t n = ::pread(oldFd, buf, sizeof buf, 0);
  ::close(oldFd);
  // n is -1 when pread fails, so the length is clamped to 0 rather than cast from a negative
  // value.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
            "\xEF\xBB\xBF[Hotkey]\r\nsnip=F1\r\n");
  EXPECT_EQ(ReadAll(path), "[Hotkey]\nsnip=F2\n");
  // A count of one entry in the folder shows that the save left no other file beside the config.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileOnDisk, UnreadablePathThrowsAndMissingFolderFailsToSave) {
  fs::create_directory(dir_ / "folder.ini");
  IniFile ini;
  // A folder at the path throws FileError, unlike a missing file, which only returns false.
  EXPECT_THROW(ini.LoadFromFile((dir_ / "folder.ini").string()), wd::base::FileError);
  ini.WriteString("s", "k", "v");
  EXPECT_THROW(ini.SaveToFile((dir_ / "no/such/folder.ini").string()), wd::base::FileError);
  // A failed save creates none of the missing folders.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

}  // namespace
