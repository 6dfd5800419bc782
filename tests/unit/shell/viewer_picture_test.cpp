// The viewer's picture cache against a local HTTP server: one request per address, the cache
// used afterwards, and nothing cached for a failure.
#include "shell/viewer_picture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <span>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/glib_ptr.h"
#include "tests/support/http_server.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/temp_dir.h"

namespace wd::shell {
namespace {

namespace fs = std::filesystem;

// Fixture that uses a fresh temporary folder as the program folder and a local server whose routes
// each add one to hits_. A fetch that reads the cache therefore leaves hits_ unchanged, and one
// that makes a request raises it.
class ViewerPictureTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The trailing "/" matters because the expected cache path further down is built by appending
    // "res/local/images/" straight onto exeDir_.
    exeDir_ = dir_.string() + "/";
    // The one route that should decode and be cached: a valid 30 x 20 PNG.
    server_.Routes().Get("/pic.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(test::PngBytes(30, 20), "image/png");
    });
    server_.Routes().Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content("<html><body>not a picture</body></html>", "text/html");
    });
    // The body is a valid PNG, so a failure on this route can come only from the 404 status and
    // not from the decoder.
    server_.Routes().Get("/missing.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.status = 404;
      res.set_content(test::PngBytes(4, 4), "image/png");
    });
    // Bytes that only declare 60000 x 60000 pixels; the failure table expects a "too large"
    // refusal, not an attempt to build a picture of that size.
    server_.Routes().Get("/declared.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(test::DeclaredOnlyPngBytes(60000, 60000), "image/png");
    });
    server_.Routes().Get("/cut.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      const std::string png = test::PngBytes(300, 200);
      // The last 12 bytes are the IEND chunk: a 4-byte length, a 4-byte type and a 4-byte CRC,
      // with no data. Everything before it stays whole.
      res.set_content(png.substr(0, png.size() - 12), "image/png");  // no IEND
    });
    // Used with a 256-byte limit, which is far below this picture's encoded size, so the size
    // check fails.
    server_.Routes().Get("/large.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(test::PngBytes(400, 400), "image/png");
    });
    // ASSERT here stops the test at once if the server cannot start, instead of letting every
    // fetch fail with a less clear error.
    ASSERT_TRUE(server_.Start());
  }

  // The files in the cache folder, temporary ones included.
  size_t CachedFiles() const {
    // A missing folder counts as zero files, since a failed fetch may never create it.
    const fs::path folder = dir_ / "res/local/images";
    if (!fs::exists(folder)) return 0;
    size_t count = 0;
    // Every entry is counted, so a leftover temporary file makes the zero checks fail just as a
    // cached picture would.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
  }

  std::string exeDir_;
  test::LocalHttpServer server_;
  // Atomic because the route handlers run on the server's threads while the test body reads the
  // count.
  std::atomic<int> hits_{0};
};

TEST_F(ViewerPictureTest, APictureIsFetchedOnceAndThenReadFromTheCache) {
  const std::string url = server_.Url("/pic.png");
  const LoadedPicture first = FetchPicture(url, exeDir_);
  ASSERT_TRUE(first.pixbuf);
  EXPECT_EQ(gdk_pixbuf_get_width(first.pixbuf.get()), 30);
  EXPECT_EQ(gdk_pixbuf_get_height(first.pixbuf.get()), 20);
  EXPECT_EQ(first.format, "png");
  EXPECT_EQ(hits_, 1);
  const std::string file = PictureCacheFile(exeDir_, url);
  // The cache file's name is the MD5 hex text of the whole address, placed under res/local/images
  // in the program folder.
  EXPECT_EQ(file, exeDir_ + "res/local/images/" + core::Md5HexText(url));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(CachedFiles(), 1u);

  // The second fetch must be served from the file just checked, so hits_ stays at 1.
  const LoadedPicture again = FetchPicture(url, exeDir_);
  EXPECT_EQ(hits_, 1) << "a cached picture needs no request";
  EXPECT_EQ(gdk_pixbuf_get_width(again.pixbuf.get()), 30);
}

TEST_F(ViewerPictureTest, FailuresAreReportedAndNeverCached) {
  PictureFetchLimits small;
  // 256 bytes is less than the 400 x 400 PNG served by /large.png, so that case fails with "larger
  // than".
  small.maxBytes = 256;
  const struct {
    std::string url;
    PictureFetchLimits limits;
    std::string message;  // a part of the error's text
  } cases[] = {
      {server_.Url("/missing.png"), {}, "404"},
      {server_.Url("/page.html"), {}, "no picture"},
      {server_.Url("/large.png"), small, "larger than"},
      {server_.Url("/declared.png"), {}, "too large"},
      {server_.Url("/cut.png"), {}, "incomplete"},
      {"", {}, "no address"},
      {"file:///etc/hostname", {}, "Cannot show the picture"},
      {"http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x.png", {}, "Cannot show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      FetchPicture(c.url, exeDir_, c.limits);
      // ADD_FAILURE rather than FAIL, so the loop goes on to the cache check and to the remaining
      // cases.
      ADD_FAILURE() << "no error";
    } catch (const base::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Checked after every case, so a leftover file is reported with that case's address from
    // SCOPED_TRACE.
    EXPECT_EQ(CachedFiles(), 0u) << "nothing cached, no temporary file left";
  }
  // A later show asks again.
  const int before = hits_;
  EXPECT_THROW(FetchPicture(server_.Url("/page.html"), exeDir_), base::Error);
  EXPECT_EQ(hits_, before + 1);
}

TEST_F(ViewerPictureTest, ACancelledFetchStopsAndCachesNothing) {
  // The flag is set before the call, so the fetch must give up whatever its timing, and leave
  // nothing cached.
  std::atomic<bool> cancelled{true};
  EXPECT_THROW(FetchPicture(server_.Url("/pic.png"), exeDir_, {}, &cancelled), base::Error);
  EXPECT_EQ(CachedFiles(), 0u);
}

// Decoding works on bytes alone, with no server and no cache folder.
TEST(ViewerPictureDecode, ReadsPicturesAndRefusesOtherBytes) {
  const std::string png = test::PngBytes(7, 5);
  const LoadedPicture picture =
      DecodePicture({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
  EXPECT_EQ(gdk_pixbuf_get_width(picture.pixbuf.get()), 7);
  EXPECT_EQ(picture.format, "png");
  const std::string text = "plain text";
  EXPECT_THROW(DecodePicture({reinterpret_cast<const uint8_t*>(text.data()), text.size()}),
               base::Error);
  // An empty span is refused as well.
  EXPECT_THROW(DecodePicture({}), base::Error);
}

TEST(ViewerPictureDecode, RefusesBombsAndPicturesCutShort) {
  const auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  const std::string png = test::PngBytes(300, 200);
  const std::string declared = test::DeclaredOnlyPngBytes(60000, 60000);
  // The declared-only bytes are under 100 long, so a limit on input size cannot catch them; only a
  // check on the declared width and height can.
  EXPECT_LT(declared.size(), 100u);
  const struct {
    const char* name;
    std::string data;
    const char* message;
  } cases[] = {
      {"declares 60000 x 60000", declared, "too large"},
      {"declares 8193 x 8192", test::DeclaredOnlyPngBytes(8193, 8192), "too large"},
      {"declares 1000 x 1000, holds one row", test::DeclaredOnlyPngBytes(1000, 1000), "incomplete"},
      {"no IEND", png.substr(0, png.size() - 12), "incomplete"},
      {"cut inside its data", png.substr(0, png.size() / 2), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodePicture(bytes(c.data));
      ADD_FAILURE() << "decoded";
    } catch (const base::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  std::atomic<bool> cancelled{true};
  // The same bytes decode below without the flag, so this throw can only come from the cancel
  // flag.
  EXPECT_THROW(DecodePicture(bytes(png), &cancelled), base::Error);
  EXPECT_EQ(gdk_pixbuf_get_width(DecodePicture(bytes(png)).pixbuf.get()), 300);
}

}  // namespace
}  // namespace wd::shell
