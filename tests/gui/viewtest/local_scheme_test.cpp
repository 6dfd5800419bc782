// The "local" scheme through the real engine: listings, files, the "not found" page, and the
// wall between http pages and local addresses.
#include <sys/stat.h>

#include <string>

#include "tests/gui/viewtest/viewtest_test_support.h"
#include "tests/support/file_data.h"

namespace wd::viewtest::test {
namespace {

using namespace std::chrono_literals;
using wd::test::RunUntil;

// Joins the first cell's text of every row in the #rows table with '|', so one string comparison
// checks the whole listing and its order.
constexpr char kRowsScript[] =
    "Array.from(document.querySelectorAll('#rows tr')).map(function (r) {"
    "  return r.cells[0].textContent; }).join('|')";

using LocalSchemeTest = ViewtestWindowTest;

// Folders, including the hidden one, come before files. Within each group, ".hidden" before "Sub"
// and "A.txt" before "b.txt" hold in both byte order and case-blind order, so this test does not
// tell those two orders apart.
TEST_F(LocalSchemeTest, ListsAFolderFoldersFirstWithItsParentAndHiddenFolders) {
  wd::test::WriteAll(dir_ / "b.txt", "b");
  wd::test::WriteAll(dir_ / "A.txt", "a");
  ::mkdir((dir_ / "Sub").c_str(), 0755);
  ::mkdir((dir_ / ".hidden").c_str(), 0755);
  // A file inside the hidden folder, so that folder's own listing has a row besides its parent.
  wd::test::WriteAll(dir_ / ".hidden/inner.txt", "inner");

  ASSERT_TRUE(LoadFromAddressBar(folderUrl_));
  EXPECT_EQ(Evaluate(kRowsScript), "[Parent directory]|.hidden/|Sub/|A.txt|b.txt");
  const std::string location = dir_.Path().string() + "/";
  EXPECT_EQ(Evaluate("document.title"), "Index of " + location);
  EXPECT_EQ(Evaluate("document.querySelector('h1').textContent"), "Index of " + location);
  EXPECT_EQ(Evaluate("Array.from(document.querySelectorAll('th')).map(function (h) {"
                     "  return h.textContent; }).join('|')"),
            "Name|Size|Last Modified");
  EXPECT_EQ(Evaluate("document.querySelectorAll('#rows tr')[0].querySelector('a').href"),
            "local://c" + dir_.Path().parent_path().string() + "/");

  // The hidden folder's link opens it.
  const std::string hidden =
      Evaluate("document.querySelectorAll('#rows tr')[1].querySelector('a').href");
  // A folder's link ends in "/", the form the listing expects for folders.
  EXPECT_EQ(hidden, folderUrl_ + ".hidden/");
  ASSERT_TRUE(LoadFromAddressBar(hidden));
  // The hidden folder lists only its parent row and the one file written into it.
  EXPECT_EQ(Evaluate(kRowsScript), "[Parent directory]|inner.txt");
}

TEST_F(LocalSchemeTest, ServesAFileWithItsMimeTypeAndCutsTheQuery) {
  wd::test::WriteAll(dir_ / "note.txt", "hello from a file");
  wd::test::WriteAll(dir_ / "a b+c.html", "<p id=\"p\">linked</p>");

  // The "?x=1" part is dropped, so note.txt itself is found rather than a file named
  // "note.txt?x=1".
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_ + "note.txt?x=1"));
  // The type follows the ".txt" extension.
  EXPECT_EQ(Evaluate("document.contentType"), "text/plain");
  EXPECT_EQ(Evaluate("document.body.textContent"), "hello from a file");

  // A large file comes whole.
  std::string large;
  // 49152 lines of 64 bytes (63 x's and a newline) make 3145728 bytes, and "end" brings the total
  // to 3145731. Comparing both the length and the last three characters catches a body cut short.
  for (int i = 0; i < 48 * 1024; ++i) large += std::string(63, 'x') + "\n";
  large += "end";
  wd::test::WriteAll(dir_ / "large.txt", large);
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_ + "large.txt"));
  EXPECT_EQ(
      Evaluate("String(document.body.textContent.length) + document.body.textContent.slice(-3)"),
      std::to_string(large.size()) + "end");

  // A name with a space and a plus, reached through its row's link.
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_));
  // The link is found by its text. With no match, "[0].href" throws, Evaluate returns "", and the
  // next assertion stops the test.
  const std::string link = Evaluate(
      "Array.from(document.querySelectorAll('#rows a')).filter(function (a) {"
      "  return a.textContent == 'a b+c.html'; })[0].href");
  ASSERT_FALSE(link.empty());
  // Loading the href exactly as the listing wrote it shows that its escaping of the space and the
  // plus leads back to the same file.
  ASSERT_TRUE(LoadFromAddressBar(link));
  EXPECT_EQ(Evaluate("document.contentType"), "text/html");
  EXPECT_EQ(Evaluate("document.getElementById('p').textContent"), "linked");
}

TEST_F(LocalSchemeTest, TheNotFoundPageShowsThePathAsText) {
  const std::string name = "<img src=x onerror=\"document.title='ran'\">";
  // The address carries the name percent-encoded (%3C, %20, %22, %3E); the scheme has to decode it
  // back to the raw name to show it in the heading.
  const std::string url = folderUrl_ + "%3Cimg%20src=x%20onerror=%22document.title='ran'%22%3E";
  ASSERT_TRUE(LoadFromAddressBar(url));
  // The heading's text equals the raw markup, so it was put in as text. Parsed as markup, the img
  // would exist and its onerror would set the title.
  EXPECT_EQ(Evaluate("document.querySelector('h1').textContent"),
            dir_.Path().string() + "/" + name);
  EXPECT_EQ(Evaluate("document.querySelector('h2').textContent"), "not found");
  EXPECT_EQ(Evaluate("String(document.images.length)"), "0");
  EXPECT_NE(Evaluate("document.title"), "ran");

  // A hidden file is not served.
  wd::test::WriteAll(dir_ / ".secret", "secret");
  // The file exists but its name starts with a dot, and it still gets the "not found" page.
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_ + ".secret"));
  EXPECT_EQ(Evaluate("document.querySelector('h2').textContent"), "not found");
}

TEST_F(LocalSchemeTest, NamesBeyondAsciiShowAndTheirLinksOpen) {
  const std::string name = "\xC3\x84\xC3\x96\xC3\xBC\xE4\xB8\xAD\xE6\x96\x87.txt";  // ÄÖü中文.txt
  const std::string folder = "Caf\xC3\xA9";                                         // Café
  wd::test::WriteAll(dir_ / name, "umlauts");
  ::mkdir((dir_ / folder).c_str(), 0755);

  ASSERT_TRUE(LoadFromAddressBar(folderUrl_));
  // The listing declares UTF-8, which is what lets the non-ASCII names below compare equal byte
  // for byte.
  EXPECT_EQ(Evaluate("document.characterSet"), "UTF-8");
  // The folder sorts before the file because folders come first.
  EXPECT_EQ(Evaluate(kRowsScript), "[Parent directory]|" + folder + "/|" + name);
  EXPECT_EQ(Evaluate("document.title"), "Index of " + dir_.Path().string() + "/");

  const std::string folderLink =
      Evaluate("document.querySelectorAll('#rows tr')[1].querySelector('a').href");
  ASSERT_TRUE(LoadFromAddressBar(folderLink));
  // Following the folder's link gives a listing titled with the decoded, non-ASCII path.
  EXPECT_EQ(Evaluate("document.title"), "Index of " + (dir_ / folder) + "/");

  ASSERT_TRUE(LoadFromAddressBar(folderUrl_));
  const std::string fileLink =
      Evaluate("document.querySelectorAll('#rows tr')[2].querySelector('a').href");
  ASSERT_TRUE(LoadFromAddressBar(fileLink));
  EXPECT_EQ(Evaluate("document.body.textContent"), "umlauts");

  // The "not found" page says it is UTF-8 as well.
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_ + "%C3%84-missing"));
  EXPECT_EQ(Evaluate("document.characterSet"), "UTF-8");
  EXPECT_EQ(Evaluate("document.querySelector('h1').textContent"),
            dir_.Path().string() + "/\xC3\x84-missing");
}

TEST_F(LocalSchemeTest, FragmentsAndEscapedQuestionMarksReachTheirFiles) {
  wd::test::WriteAll(dir_ / "m.txt", "plain text");
  wd::test::WriteAll(dir_ / "page.html", "<a id=\"l\" href=\"target.html#part2\">next</a>");
  wd::test::WriteAll(dir_ / "target.html", "<p id=\"part1\">one</p><p id=\"part2\">two</p>");
  wd::test::WriteAll(dir_ / "q?mark.txt", "question");

  // The fragment is not part of the file name: m.txt itself is served.
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_ + "m.txt#frag"));
  EXPECT_EQ(Evaluate("document.body.textContent"), "plain text");

  // A link with a fragment, clicked in a local page.
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_ + "page.html"));
  // The trailing '' gives the script a string value instead of the undefined that click() returns.
  Evaluate("document.getElementById('l').click(); ''");
  // WaitForDocument compares document.URL in full, so the fragment has to survive the navigation.
  ASSERT_TRUE(WaitForDocument(folderUrl_ + "target.html#part2"));
  EXPECT_EQ(Evaluate("document.getElementById('part2').textContent"), "two");

  // A name with "?", through its row's link.
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_));
  const std::string link = Evaluate(
      "Array.from(document.querySelectorAll('#rows a')).filter(function (a) {"
      "  return a.textContent == 'q?mark.txt'; })[0].href");
  // The listing escapes "?" as %3F. Left bare, it would be cut off as a query, as the "?x=1" load
  // above shows.
  EXPECT_EQ(link, folderUrl_ + "q%3Fmark.txt");
  ASSERT_TRUE(LoadFromAddressBar(link));
  EXPECT_EQ(Evaluate("document.body.textContent"), "question");
}

TEST_F(LocalSchemeTest, ANulInThePathServesNothing) {
  wd::test::WriteAll(dir_ / "notes.txt", "<script>document.title = 'ran';</script>");
  // %00 is a NUL. If the name were cut at it, notes.txt would be served with the .html suffix's
  // type and its script would run; the page must be "not found" instead.
  ASSERT_TRUE(LoadFromAddressBar(folderUrl_ + "notes.txt%00.html"));
  EXPECT_EQ(Evaluate("document.querySelector('h2').textContent"), "not found");
  EXPECT_NE(Evaluate("document.title"), "ran");
}

TEST_F(LocalSchemeTest, HttpPagesCanNeitherFrameNorFetchLocalAddresses) {
  wd::test::WriteAll(dir_ / "note.txt", "local secret");
  const std::string target = folderUrl_ + "note.txt";
  // The probe page puts the target into an iframe and a fetch, then reports both results in its
  // title.
  ASSERT_TRUE(LoadFromAddressBar(server_->Url("/probe?target=" + target)));
  // The title starts with "frame=" only after the fetch has settled, whether it succeeded or
  // failed.
  ASSERT_TRUE(RunUntil([&] { return Evaluate("document.title").starts_with("frame="); }))
      << Evaluate("document.title");
  // The scheme was never asked: neither the frame nor the fetch reached the file.
  const std::string title = Evaluate("document.title");
  EXPECT_TRUE(title.ends_with(" fetch=refused")) << title;
  EXPECT_EQ(title.find("local secret"), std::string::npos) << title;
  // The failure message calls front() only when the list is not empty, so it cannot read past an
  // empty vector.
  EXPECT_TRUE(SchemeRequests().empty()) << SchemeRequests().front();

  // The same address from the address bar is served.
  ASSERT_TRUE(LoadFromAddressBar(target));
  EXPECT_EQ(Evaluate("document.body.textContent"), "local secret");
  // Exactly one request is recorded, because SetUp clears the list and the /start page is served
  // over http.
  EXPECT_EQ(SchemeRequests().size(), 1u);
}

}  // namespace
}  // namespace wd::viewtest::test
