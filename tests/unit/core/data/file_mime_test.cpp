// The data module's file-type helpers, called without an instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "core/data/data_module.h"
#include "platform/base/errors.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using wd::core::TDM;

// Each case writes its file into the test's own temporary folder.
class FileType : public wd::test::TempDirTest {
 protected:
  std::string Make(const std::string& name, const std::string& content) const {
    const fs::path path = dir_ / name;
    wd::test::WriteAll(path, content);
    return path.string();
  }
};

// The extension is matched without regard to case, and only its last part counts, as
// "archive.tar.gz" shows. A known extension decides even for a file that does not exist. Only
// unknown or missing extensions fall back to the content: empty or zero-free content gives
// text/plain, while a zero byte or a missing file gives octet-stream.
TEST_F(FileType, MimeTypeByExtensionThenByContent) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: the file does not exist
    const char* mime;
  };
  const std::string text = "hello\nworld\n";
  const Case cases[] = {
      {"photo.JPG", std::nullopt, "image/jpeg"},
      {"photo.jpg", "\0\0binary"s, "image/jpeg"},  // the extension decides, not the content
      {"data.json", std::nullopt, "application/json"},
      {"archive.tar.gz", std::nullopt, "application/gzip"},
      {"page.HTML", text, "text/html"},
      {"notes", text, "text/plain"},
      {"blob", "ab\0cd"s, "application/octet-stream"},
      {"empty.zzqq", "", "text/plain"},
      {"missing.zzqq", std::nullopt, "application/octet-stream"},
      {"trailing.", text, "text/plain"},
      {"v1.2/readme", text, "text/plain"},  // a dot in the folder is no extension
      {"v1.2/blob", "\0"s, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    // Cases without content only form the path, so no file is created for them.
    const std::string path = c.content ? Make(c.name, *c.content) : (dir_ / c.name).string();
    EXPECT_EQ(TDM::getFileMimeType(path), c.mime) << c.name;
  }
}

// A single zero byte anywhere makes the file binary, even one far past the first block read. Empty
// counts as text. A missing path or a folder gives false rather than an error.
TEST_F(FileType, TextFileHasNoZeroByte) {
  struct Case {
    const char* name;
    std::string content;
    bool text;
  };
  const Case cases[] = {
      {"plain.txt", "line one\nline two\n", true},
      {"empty", "", true},
      {"utf8", "中文\n", true},
      {"zero-first", "\0abc"s, false},
      {"zero-last", "abc\0"s, false},
      // past the first 64 KiB read
      {"zero-late", std::string(200000, 'a') + '\0' + "tail", false},
      {"long-text", std::string(200000, 'a'), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TDM::isTextFile(Make(c.name, c.content)), c.text) << c.name;
  }
  EXPECT_FALSE(TDM::isTextFile((dir_ / "missing").string()));
  EXPECT_FALSE(TDM::isTextFile(dir_.string()));  // a folder is no file
}

TEST_F(FileType, PipeIsNotReadAndNotText) {
  const std::string fifo = (dir_ / "pipe.zzqq").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Runs on its own thread, because opening a FIFO for reading waits for a writer and would hang
  // the test itself.
  auto answer = std::async(std::launch::async, [&] { return TDM::getFileMimeType(fifo); });
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Release the reader so the test can end, then report the wait.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A non-blocking open for writing fails when nobody has the FIFO open for reading. There is
    // then nothing to release, so a failure here is ignored.
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "reading the pipe blocked";
  }
  // The extension is unknown, so the type must come without reading the pipe's content.
  EXPECT_EQ(answer.get(), "application/octet-stream");
}

TEST_F(FileType, UnreadableFileRaisesFileError) {
  // chmod 0 does not stop root, so the expected error could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = Make("locked", "text");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // Unlike a missing file, which gives false or octet-stream, an unreadable one raises FileError
  // from both helpers.
  EXPECT_THROW(TDM::isTextFile(path), wd::base::FileError);
  EXPECT_THROW(TDM::getFileMimeType(path), wd::base::FileError);
}

}  // namespace
