#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "viewtest/file_scheme.h"

namespace wd::viewtest {
namespace {

struct TextCase {
  std::string in;
  std::string out;
};

TEST(UrlToLocalPath, MapsOneLetterHostsToTheRoot) {
  // Any one-letter host, in either case, maps to "/". "+" decodes to a space, while "%2B" gives a
  // literal plus. One slash, a two-letter or digit host, no host, no path, or a broken escape all
  // give the empty string.
  const TextCase cases[] = {
      {"local://c/", "/"},
      {"local://c/home/x", "/home/x"},
      {"local://D/tmp/a%20b", "/tmp/a b"},
      {"local://c/dir/%E4%B8%AD.txt", "/dir/\xE4\xB8\xAD.txt"},
      {"local://c/a+b", "/a b"},
      {"local://c/a%2Bb", "/a+b"},
      {"local://c/x?y=1", "/x?y=1"},  // the scheme cuts the query before it is called
      // Not the expected form: empty.
      {"local:/c/x", ""},
      {"local//c/x", ""},
      {"local://c", ""},
      {"local://cc/x", ""},
      {"local://1/x", ""},
      {"local:///x", ""},
      {"local://c/x%4", ""},
      {"local://c/x%zz", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(UrlToLocalPath(c.in), c.out) << c.in;
}

TEST(PercentDecodeAnsi, DecodesEscapesAndPlus) {
  // "%%" yields a single "%", and hex digits may be in either case. "%00" yields a real NUL byte,
  // which is why that expected string is built with an explicit length of 2.
  const TextCase cases[] = {
      {"%41", "A"},
      {"a+b", "a b"},
      {"%%", "%"},
      {"100%%", "100%"},
      {"%4a%4A", "JJ"},
      {"plain", "plain"},
      {"%00x", std::string("\0x", 2)},
      // A cut-short escape and one that is not hexadecimal empty the whole result.
      {"abc%4", ""},
      {"abc%", ""},
      {"%G1", ""},
      {"x%1G", ""},
      {"%zz", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(PercentDecodeAnsi(c.in), c.out) << c.in;
}

TEST(EscapeScriptString, EscapesQuotesBackslashesAndWideCharacters) {
  const TextCase cases[] = {
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"\xE4\xB8\xAD", "\\u4E2D"},  // U+4E2D
      {"\xC3\xA9", "\xC3\xA9"},     // U+00E9 passes
      {"plain name.txt", "plain name.txt"},
      {std::string("ab\0cd", 5), "ab"},
      // Nothing in a name ends the script element or the string literal.
      {"</script><b>", "\\u003C/script>\\u003Cb>"},
      {"a\nb", "a\\u000Ab"},
      {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(EscapeScriptString(c.in), c.out) << c.in;
}

TEST(DisplaySize, UsesBinaryUnits) {
  struct SizeCase {
    int64_t size;
    std::string text;
  };
  // Below 1024 the exact byte count is shown. 1536 / 1024 = 1.5 gives "1.5 kB". 1048575 stays in
  // kB and rounds to "1024.0 kB". 1 << 60 is past PB, so it gives "big".
  const SizeCase cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 kB"},
      {1536, "1.5 kB"},
      {1048575, "1024.0 kB"},
      {1048576, "1.0 MB"},
      {int64_t{3} << 30, "3.0 GB"},
      {int64_t{1} << 40, "1.0 TB"},
      {int64_t{5} << 50, "5.0 PB"},
      {int64_t{1} << 60, "big"},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(DisplaySizeText(c.size), c.text) << c.size;
    // The member DisplaySize must give the same text as the free function for every size.
    EXPECT_EQ(TFileInfo("f", c.size, 0, 0).DisplaySize(), c.text) << c.size;
  }
}

TEST(TFileInfo, DisplayIsOneAddRowLine) {
  const TFileInfo file("say \"hi\".txt", 1536, 0, 0);
  const std::string line = file.Display();
  // The row gives the escaped name twice, then 0 for a file, then the size text, then the start of
  // the date string.
  EXPECT_EQ(
      line.rfind("<script>addRow(\"say \\\"hi\\\".txt\",\"say \\\"hi\\\".txt\",0,\"1.5 kB\",\"", 0),
      0u)
      << line;
  EXPECT_TRUE(line.ends_with("\");</script>\r\n")) << line;
  // The directory attribute turns the third argument into 1.
  const TFileInfo folder("sub", 4096, 0, kFileAttributeDirectory);
  EXPECT_NE(folder.Display().find("\"sub\",\"sub\",1,\"4.0 kB\""), std::string::npos);
}

TEST(TFileInfo, DisplayDateLeavesOutMidnight) {
  GDateTime* midnight = g_date_time_new_local(2024, 3, 5, 0, 0, 0);
  GDateTime* afternoon = g_date_time_new_local(2024, 3, 5, 14, 7, 9);
  const TFileInfo atMidnight("a", 0, g_date_time_to_unix(midnight), 0);
  const TFileInfo atAfternoon("a", 0, g_date_time_to_unix(afternoon), 0);
  // The GDateTime objects can be freed here because TFileInfo receives only the Unix seconds.
  g_date_time_unref(midnight);
  g_date_time_unref(afternoon);
  const std::string date = atMidnight.DisplayDate();
  EXPECT_FALSE(date.empty());
  // A midnight time shows only the date, so there is no space in it.
  EXPECT_EQ(date.find(' '), std::string::npos) << date;
  const std::string dateTime = atAfternoon.DisplayDate();
  // Any other time shows the same date, then a space, then the time.
  EXPECT_EQ(dateTime.rfind(date + " ", 0), 0u) << dateTime;
  EXPECT_NE(dateTime.find("14:07:09"), std::string::npos) << dateTime;
}

TEST(CompareFileEntries, FoldersFirstThenNamesWithoutCase) {
  std::vector<TFileInfo> entries = {
      {"b.txt", 1, 0, 0},
      {"Zeta", 0, 0, kFileAttributeDirectory},
      {"A.txt", 1, 0, 0},
      {"..", 0, 0, kFileAttributeDirectory},
      {".hidden", 0, 0, kFileAttributeDirectory | kFileAttributeHidden},
      {"alpha", 0, 0, kFileAttributeDirectory},
      {"a.TXT2", 1, 0, 0},
      {"_x", 1, 0, 0},
      {"\xC3\xA9t\xC3\xA9", 1, 0, 0},
  };
  // CompareFileEntries returns a three-way result, and std::sort needs a strict "less", hence the
  // < 0.
  std::sort(entries.begin(), entries.end(),
            [](const TFileInfo& a, const TFileInfo& b) { return CompareFileEntries(a, b) < 0; });
  std::vector<std::string> names;
  for (const TFileInfo& e : entries) names.push_back(e.name);
  // "_" sorts before the letters, whose case does not count; other characters by code.
  EXPECT_EQ(names, (std::vector<std::string>{"..", ".hidden", "alpha", "Zeta", "_x", "A.txt",
                                             "a.TXT2", "b.txt", "\xC3\xA9t\xC3\xA9"}));
  // Names that differ only in case compare equal, so std::sort gives no fixed order between them.
  EXPECT_EQ(CompareFileEntries({"ABC", 0, 0, 0}, {"abc", 0, 0, 0}), 0);
}

}  // namespace
}  // namespace wd::viewtest
