// The "local" scheme's answers over real files in a private folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"
#include "viewtest/file_scheme.h"

namespace wd::viewtest {
namespace {

// One response in a single shape, whether its body came as bytes or as an open file.
struct Answer {
  int status = 0;
  std::string statusText, mimeType, body;
};

// A new scheme object for each request, so no state carries over between calls. When the response
// holds a file descriptor, the body is read from it to the end.
Answer Request(const std::string& url) {
  TFileScheme scheme;
  scheme.ProcessRequest(url);
  engine::ResourceResponse response = scheme.TakeResponse();
  Answer answer{response.status, response.statusText, response.mimeType, response.bytes};
  if (response.file.valid()) {
    // A response gives its body as bytes or as a file, never both.
    EXPECT_TRUE(answer.body.empty());
    char buf[4096];
    ssize_t n;
    while ((n = ::read(response.file.get(), buf, sizeof buf)) > 0) answer.body.append(buf, n);
    // The declared fileLength must match the number of bytes actually read.
    EXPECT_EQ(static_cast<int64_t>(answer.body.size()), response.fileLength);
  }
  return answer;
}

// The rows of a listing: the name argument of each addRow line, in order.
std::vector<std::string> RowNames(const std::string& body) {
  std::vector<std::string> names;
  const std::string marker = "<script>addRow(\"";
  // Searching again from at + 1 moves past the current marker to the next row.
  for (std::size_t at = body.find(marker); at != std::string::npos;
       at = body.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    // The name ends at the first "\",\"" after it, which is where the second argument begins.
    names.push_back(body.substr(start, body.find("\",\"", start) - start));
  }
  return names;
}

// Each test gets its own folder holding: text, HTML, an unknown extension, no extension, an
// upper-case extension, a hidden file, a 1536-byte file, a folder, and a hidden folder with a file
// inside.
class FileSchemeTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    root_ = dir_.string();
    url_ = "local://c" + root_;
    test::WriteAll(root_ + "/note.txt", "hello from a file\n");
    test::WriteAll(root_ + "/page.html", "<p>page</p>");
    test::WriteAll(root_ + "/data.zzqqx", "x");
    test::WriteAll(root_ + "/README", "readme");
    test::WriteAll(root_ + "/doc.PDF", "%PDF-1.4");
    test::WriteAll(root_ + "/.secret", "hidden");
    // 1536 bytes, so the listing must show "1.5 kB".
    test::WriteAll(root_ + "/b.txt", std::string(1536, 'b'));
    ::mkdir((root_ + "/Sub").c_str(), 0755);
    ::mkdir((root_ + "/.hiddendir").c_str(), 0755);
    test::WriteAll(root_ + "/.hiddendir/inner.txt", "inner");
  }
  std::string root_, url_;
};

TEST_F(FileSchemeTest, ServesPlainFilesWithTheirMimeType) {
  struct FileCase {
    std::string name, mimeType, body;
  };
  // The type follows the extension, ignoring case, so "doc.PDF" is a PDF. An unknown or missing
  // extension gives octet-stream. A file inside a hidden folder is served, while the top-level
  // ".secret" is expected to be not found further below.
  const FileCase cases[] = {
      {"note.txt", "text/plain", "hello from a file\n"},
      {"page.html", "text/html", "<p>page</p>"},
      {"data.zzqqx", "application/octet-stream", "x"},
      {"README", "application/octet-stream", "readme"},
      {"doc.PDF", "application/pdf", "%PDF-1.4"},
      {"note.txt?x=1", "text/plain", "hello from a file\n"},  // the query is cut off
      {".hiddendir/inner.txt", "text/plain", "inner"},
  };
  for (const FileCase& c : cases) {
    const Answer answer = Request(url_ + "/" + c.name);
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(answer.statusText, "OK") << c.name;
    EXPECT_EQ(answer.mimeType, c.mimeType) << c.name;
    EXPECT_EQ(answer.body, c.body) << c.name;
  }
}

TEST_F(FileSchemeTest, CutsTheFragmentAndTheQueryBeforeDecoding) {
  // Real names containing "?" and "#" show that the cut works on the raw text. These files can be
  // reached only through %3F and %23.
  test::WriteAll(root_ + "/q?mark.txt", "question");
  test::WriteAll(root_ + "/h#ash.txt", "hash");
  struct CutCase {
    std::string url, body;
  };
  const CutCase cases[] = {
      {"/note.txt#frag", "hello from a file\n"},
      {"/note.txt?x=1#frag", "hello from a file\n"},
      {"/note.txt#frag?x=1", "hello from a file\n"},
      {"/q%3Fmark.txt", "question"},
      {"/q%3Fmark.txt?x=1", "question"},
      {"/h%23ash.txt#top", "hash"},
  };
  for (const CutCase& c : cases) {
    const Answer answer = Request(url_ + c.url);
    EXPECT_EQ(answer.status, 200) << c.url;
    EXPECT_EQ(answer.mimeType, "text/plain") << c.url;
    EXPECT_EQ(answer.body, c.body) << c.url;
  }
  // A fragment after a folder's slash still lists that folder, with the path shown without the
  // fragment.
  const Answer listing = Request(url_ + "/Sub/#top");
  EXPECT_EQ(listing.status, 200);
  EXPECT_NE(listing.body.find("<script>start(\"" + root_ + "/Sub/\");</script>"),
            std::string::npos);
}

TEST_F(FileSchemeTest, ANulInTheDecodedPathNamesNothing) {
  // Each would pass for something else if the path were cut at the NUL: the text file as a
  // page or a picture, the folder's entries as folders.
  struct NulCase {
    std::string url, heading;
  };
  // After decoding, each path holds a NUL. The heading shows U+FFFD in its place, and the answer
  // is 404.
  const NulCase cases[] = {
      {"/note.txt%00.html", "/note.txt\uFFFD.html"},
      {"/note.txt%00.svg", "/note.txt\uFFFD.svg"},
      {"/Sub%00/x/", "/Sub\uFFFD/x/"},
      {"/%00", "/\uFFFD"},
  };
  for (const NulCase& c : cases) {
    const Answer answer = Request(url_ + c.url);
    EXPECT_EQ(answer.status, 404) << c.url;
    EXPECT_EQ(answer.mimeType, "text/html") << c.url;
    EXPECT_NE(answer.body.find("<h1>" + root_ + c.heading + "</h1><h2>not found</h2>"),
              std::string::npos)
        << answer.body;
  }
}

TEST_F(FileSchemeTest, ListsAFolderFoldersFirstWithTheParentRow) {
  const Answer answer = Request(url_ + "/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.mimeType, "text/html");
  // The body starts with the whole template, then one start line naming the folder with a trailing
  // "/", then the rows.
  const std::string page = TFileScheme::ListingTemplate();
  ASSERT_FALSE(page.empty());
  ASSERT_EQ(answer.body.rfind(page, 0), 0u);
  EXPECT_EQ(answer.body.substr(page.size(), answer.body.find('\n', page.size()) + 1 - page.size()),
            "<script>start(\"" + root_ + "/\");</script>\r\n");
  // ".." comes first, then folders (hidden ones included), then files, each group by name without
  // case. ".secret" is listed even though requesting it directly gives 404.
  EXPECT_EQ(RowNames(answer.body),
            (std::vector<std::string>{"..", ".hiddendir", "Sub", ".secret", "b.txt", "data.zzqqx",
                                      "doc.PDF", "note.txt", "page.html", "README"}));
  EXPECT_NE(answer.body.find("addRow(\"b.txt\",\"b.txt\",0,\"1.5 kB\","), std::string::npos);
  EXPECT_NE(answer.body.find("addRow(\"Sub\",\"Sub\",1,"), std::string::npos);
  // Without the trailing "/" the same folder is listed.
  EXPECT_EQ(RowNames(Request(url_).body), RowNames(answer.body));
}

TEST_F(FileSchemeTest, TheRootHasNoParentRow) {
  // Lists the machine's real root, so the test relies on /tmp being there.
  const Answer answer = Request("local://c/");
  EXPECT_EQ(answer.status, 200);
  const std::vector<std::string> names = RowNames(answer.body);
  ASSERT_FALSE(names.empty());
  // The root gets no ".." row.
  EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "tmp"), names.end());
  EXPECT_NE(answer.body.find("<script>start(\"/\");</script>"), std::string::npos);
}

TEST_F(FileSchemeTest, AnswersNotFoundWithTheEscapedPath) {
  struct NotFoundCase {
    std::string url, heading;
  };
  ::mkfifo((root_ + "/pipe").c_str(), 0600);
  // A missing file, a hidden file and a named pipe are all not found. The script-like name comes
  // back with its markup characters as entities. A broken escape, a two-letter host, or text that
  // is not an address give an empty heading.
  const NotFoundCase cases[] = {
      {url_ + "/missing.txt", root_ + "/missing.txt"},
      {url_ + "/.secret", root_ + "/.secret"},
      {url_ + "/pipe", root_ + "/pipe"},
      {url_ + "/%3Cimg%20src=x%20onerror=alert(1)%3E",
       root_ + "/&lt;img src=x onerror=alert(1)&gt;"},
      {url_ + "/x%zz", ""},
      {url_ + "/x%4", ""},
      {"local://cc" + root_ + "/note.txt", ""},
      {"nonsense", ""},
  };
  for (const NotFoundCase& c : cases) {
    const Answer answer = Request(c.url);
    EXPECT_EQ(answer.status, 404) << c.url;
    EXPECT_EQ(answer.statusText, "Not found") << c.url;
    EXPECT_EQ(answer.mimeType, "text/html") << c.url;
    EXPECT_EQ(answer.body,
              "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>"
              "</head><body><h1>" +
                  c.heading + "</h1><h2>not found</h2></body></html>")
        << c.url;
  }
}

TEST_F(FileSchemeTest, AFileThatCannotBeOpenedIsNotFound) {
  std::vector<std::string> paths;
  // Skipped as root, because root can read a file with mode 0.
  if (::geteuid() != 0) {
    test::WriteAll(root_ + "/locked.txt", "locked");
    ::chmod((root_ + "/locked.txt").c_str(), 0);
    paths.push_back(root_ + "/locked.txt");
  }
  // Write-only for everyone, root included.
  const std::string writeOnly = "/proc/sys/vm/compact_memory";
  struct stat st {};
  // The file is used only if it exists as a regular file here and opening it read-only really
  // fails.
  if (::stat(writeOnly.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::open(writeOnly.c_str(), O_RDONLY) < 0)
    paths.push_back(writeOnly);
  // At least one path is needed, or the test would pass without checking anything.
  ASSERT_FALSE(paths.empty()) << "no file that cannot be opened here";
  for (const std::string& path : paths) {
    const Answer answer = Request("local://c" + path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_NE(answer.body.find("<h1>" + path + "</h1>"), std::string::npos) << path;
  }
}

TEST_F(FileSchemeTest, AFolderThatCannotBeReadHasNoRows) {
  // Root reads a folder with mode 0, so the empty listing could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  ::chmod((root_ + "/Sub").c_str(), 0);
  const Answer answer = Request(url_ + "/Sub/");
  ::chmod((root_ + "/Sub").c_str(), 0755);
  EXPECT_EQ(answer.status, 200);
  // An unreadable folder still answers 200 with its start line, just with no rows.
  EXPECT_TRUE(RowNames(answer.body).empty());
  EXPECT_NE(answer.body.find("<script>start(\"" + root_ + "/Sub/\");</script>"), std::string::npos);
}

}  // namespace
}  // namespace wd::viewtest
