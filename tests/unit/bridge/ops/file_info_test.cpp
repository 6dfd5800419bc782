// The file-information object and the operations built on it, in a process without a display
// connection, as the web process builds them.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/ops/file_data.h"
#include "bridge/ops/file_info.h"
#include "core/common/common.h"
#include "platform/base/glib_ptr.h"
#include "tests/support/bridge_file_fixture.h"
#include "tests/support/picture_bytes.h"

namespace wd::bridge {
namespace {

namespace fs = std::filesystem;

// Red, green, blue, alpha of one pixel of a picture with an alpha channel.
std::vector<int> PixelAt(GdkPixbuf* picture, int x, int y) {
  // Pixel (x, y) lies y rows of rowstride bytes and x pixels of n_channels bytes past the start.
  // Rowstride can exceed width × channels, so rowstride, not width × channels, is the row step.
  const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                    x * gdk_pixbuf_get_n_channels(picture);
  // A picture without alpha gives 255, fully opaque, as the fourth value.
  return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(picture) ? p[3] : 255};
}

class FileInfoTest : public test::BridgeFileTest {
 protected:
  void SetUp() override {
    BridgeFileTest::SetUp();
    // With DISPLAY unset the operations must work without a display, and TearDown checks that none
    // was opened.
    g_unsetenv("DISPLAY");
    // Pointing the program folder at the test folder makes saved files land under dir_, where
    // DropDir and Saved look for them.
    core::SetExeDir(dir_.string());
  }
  void TearDown() override {
    // Nothing here may have opened a display connection.
    EXPECT_EQ(gdk_display_get_default(), nullptr);
    // Cleared so that the next test does not inherit this test's folder.
    core::SetExeDir("");
  }
};

TEST(EllipsizeTextTest, CutsToTheLongestPrefixThatFitsWithDots) {
  // ASCII letters 10 px, other characters 20 px; "..." is 9 px.
  const TextWidth width = [](std::string_view text) {
    // The dots are matched as a whole text first; every other text is summed byte by byte.
    if (text == "...") return 9;
    int w = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      // An ASCII byte counts 10, and a UTF-8 lead byte (top two bits set) counts 20 for its whole
      // character; continuation bytes count nothing. At 88 px, "文件名" plus dots is 60 + 9 = 69 and
      // fits, while "文件名很" plus dots is 89 and does not.
      if (c < 0x80)
        w += 10;
      else if ((c & 0xC0) == 0xC0)
        w += 20;
    }
    return w;
  };
  struct Case {
    std::string text;
    int maxWidth;
    std::string expected;
  };
  const Case cases[] = {
      {"", 88, ""},
      {"abcdefgh", 88, "abcdefgh"},      // 80 px: fits
      {"abcdefghi", 90, "abcdefghi"},    // exactly the width: whole
      {"abcdefghij", 88, "abcdefg..."},  // 70 + 9 fits, 80 + 9 does not
      {"abcdefghij", 89, "abcdefgh..."},
      {"文件名很长的文件.txt", 88, "文件名..."},  // whole characters only
      {"a文件", 15, "..."},                       // not even one character fits with the dots
  };
  // The cases also show that dots are added only when the whole text is wider than the limit.
  for (const Case& c : cases)
    EXPECT_EQ(ellipsizeText(width, c.text, c.maxWidth), c.expected) << c.text << " " << c.maxWidth;
}

TEST_F(FileInfoTest, TileHasTheIconAtItsPlaceOnATransparentBackground) {
  // A 32 × 32 icon filled with opaque red (0xff0000ff in RGBA order), so its pixels are easy to
  // find in the tile.
  const core::PixbufPtr icon(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 32, 32));
  gdk_pixbuf_fill(icon.get(), 0xff0000ff);
  const core::PixbufPtr tile = drawFileTile(Write("a rather long file name.txt", "x"), icon.get());
  ASSERT_TRUE(tile);
  // The tile is 100 × 60, with the icon centred across it: (100 − 32) / 2 = 34, so the icon spans
  // x 34..65 and y 4..35.
  EXPECT_EQ(gdk_pixbuf_get_width(tile.get()), 100);
  EXPECT_EQ(gdk_pixbuf_get_height(tile.get()), 60);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(tile.get()));
  EXPECT_EQ(PixelAt(tile.get(), 0, 0)[3], 0) << "background transparent";
  EXPECT_EQ(PixelAt(tile.get(), 99, 59)[3], 0);
  // Pixels one step outside each side of the icon stay clear, which pins the icon's position
  // exactly.
  EXPECT_EQ(PixelAt(tile.get(), 33, 4)[3], 0) << "left of the icon";
  EXPECT_EQ(PixelAt(tile.get(), 34, 3)[3], 0) << "above the icon";
  EXPECT_EQ(PixelAt(tile.get(), 34, 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(tile.get(), 65, 35), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(tile.get(), 66, 36)[3], 0) << "right below the icon";
  // The name is drawn from y 40 down, within the 88 px it is cut to.
  int inked = 0, inkedOutside = 0;
  // Rows from 36, just below the icon, are scanned. The box x 6..93 is the 88 px centred in 100,
  // so any ink outside it means the name was not cut or not centred.
  for (int y = 36; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      if (PixelAt(tile.get(), x, y)[3] == 0) continue;
      if (y >= 40 && x >= 6 && x < 94)
        ++inked;
      else
        ++inkedOutside;
    }
  // More than 20 inked pixels shows that some text was drawn at all.
  EXPECT_GT(inked, 20);
  EXPECT_EQ(inkedOutside, 0);
}

// Each of three kinds of file is described twice, once with content and once without.
TEST_F(FileInfoTest, FillFileInfoDescribesTextPictureAndBareFiles) {
  struct Case {
    std::string name, bytes, mimetype;
  };
  const Case cases[] = {
      {"notes.txt", "some text\n", "text/plain"},
      {"picture.png", test::PngBytes(5, 4), "image/png"},
      {"blob", std::string("bin\0ary", 7), "application/octet-stream"},
  };
  std::set<std::string> icons;
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    for (const bool withContent : {true, false}) {
      Json info = Json::object();
      fillFileInfo(path, info, withContent);
      std::vector<std::string> keys;
      for (const auto& item : info.items()) keys.push_back(item.key());
      // The nine keys come in this order whether or not the content is asked for.
      EXPECT_EQ(keys, (std::vector<std::string>{"mimetype", "thumbmimetype", "thumbbase64",
                                                "fullthumbmimetype", "fullthumbbase64", "base64",
                                                "filename", "filepath", "filesize"}));
      EXPECT_EQ(info["mimetype"], c.mimetype) << c.name;
      EXPECT_EQ(info["thumbmimetype"], "image/x-icon");
      EXPECT_EQ(info["fullthumbmimetype"], "image/png");
      // Without content "base64" is empty, while both thumbnails are still filled.
      EXPECT_EQ(info["base64"], withContent ? core::FileBase64(path) : "");
      EXPECT_EQ(info["filename"], c.name);
      EXPECT_EQ(info["filepath"], path);
      EXPECT_EQ(info["filesize"], c.bytes.size());
      const std::string ico = test::DecodeBase64(info["thumbbase64"]);
      // An icon file begins with the bytes 0, 0, 1, 0.
      EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4)) << "an icon file";
      const core::PixbufPtr icon = test::LoadPicture(ico);
      ASSERT_TRUE(icon) << c.name;
      EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 32);
      EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), 32);
      // Six icons are collected, and the check after the loop expects three distinct byte strings
      // among them, one for each kind of file.
      icons.insert(ico);
      const core::PixbufPtr tile = test::LoadPicture(test::DecodeBase64(info["fullthumbbase64"]));
      ASSERT_TRUE(tile);
      EXPECT_EQ(gdk_pixbuf_get_width(tile.get()), 100);
      EXPECT_EQ(gdk_pixbuf_get_height(tile.get()), 60);
      EXPECT_EQ(PixelAt(tile.get(), 0, 0)[3], 0);
    }
  }
  EXPECT_EQ(icons.size(), 3u) << "each type has its own icon";
}

TEST_F(FileInfoTest, SyncFunctionsAnswerTheSameContent) {
  const std::string path = Write("photo.png", test::PngBytes(7, 3));
  const std::string expected = core::FileBase64(path);
  // getFilesData takes its path under "filePath", while the other three take it under "filepath".
  const Json file = Run(&file_data::getFileBase64Sync, {{"filepath", path}});
  const Json image = Run(&file_data::getImageBase64Sync, {{"filepath", path}});
  const Json thumb = Run(&file_data::getImageThumbBase64Sync, {{"filepath", path}});
  const Json files = Run(&file_data::getFilesData, {{"filePath", path}});
  // All four operations answer errcode 0 with the same content and name under "data".
  for (const Json* answer : {&file, &image, &thumb, &files}) {
    EXPECT_EQ((*answer)["errcode"], 0) << answer->dump().substr(0, 200);
    EXPECT_EQ((*answer)["data"]["base64"], expected);
    EXPECT_EQ((*answer)["data"]["filename"], "photo.png");
  }
  std::vector<std::string> keys;
  for (const auto& item : file["data"].items()) keys.push_back(item.key());
  // The plain file operation answers just these four keys, in this order; the thumbnail operation
  // adds "thumbmimetype".
  EXPECT_EQ(keys, (std::vector<std::string>{"base64", "filename", "filepath", "filesize"}));
  EXPECT_EQ(thumb["data"]["thumbmimetype"], "image/x-icon");

  for (auto* op : {&file_data::getFileBase64Sync, &file_data::getImageBase64Sync,
                   &file_data::getImageThumbBase64Sync}) {
    // A missing path and a folder both count as no file.
    for (const std::string& missing : {(dir_ / "missing").string(), dir_.string()}) {
      const Json answer = Run(op, {{"filepath", missing}});
      EXPECT_EQ(answer["errcode"], 1);
      EXPECT_EQ(answer["errmsg"], "文件不存在");
    }
  }
  const Json none = Run(&file_data::getFilesData, {{"filePath", (dir_ / "gone").string()}});
  // For a missing file, getFilesData answers only its request echoed back in "_data", with no
  // errcode.
  EXPECT_EQ(none, (Json{{"_data", {{"filePath", (dir_ / "gone").string()}}}}));
}

TEST_F(FileInfoTest, ContentOverTheLimitIsRefusedWithoutReadingIt) {
  const std::string path = (dir_ / "huge.bin").string();
  { std::ofstream(path) << ""; }
  // Growing the empty file with truncate puts it one byte over the limit without writing any data.
  ASSERT_EQ(::truncate(path.c_str(), kMaxContentBytes + 1), 0);  // sparse
  for (auto* op : {&file_data::getFileBase64Sync, &file_data::getImageBase64Sync,
                   &file_data::getImageThumbBase64Sync}) {
    const Json answer = Run(op, {{"filepath", path}});
    EXPECT_EQ(answer["errcode"], 1);
    // The refusal message names the limit.
    EXPECT_NE(answer["errmsg"].get<std::string>().find("256 MiB"), std::string::npos);
  }
  Json info = Json::object();
  fillFileInfo(path, info, false);
  // Without content, fillFileInfo still describes the file, with its true size.
  EXPECT_EQ(info["filesize"], kMaxContentBytes + 1) << "without content it is described";
}

TEST_F(FileInfoTest, FileWithoutAnEndIsRefusedAtTheBound) {
  const std::string path = "/proc/self/pagemap";  // reports 0 bytes and has no end
  for (auto* op : {&file_data::getFileBase64Sync, &file_data::getImageBase64Sync,
                   &file_data::getImageThumbBase64Sync}) {
    const Json answer = Run(op, {{"filepath", path}});
    // A size check alone would let this file through, so the refusal shows that reading itself
    // stops at the limit.
    EXPECT_EQ(answer["errcode"], 1);
    EXPECT_NE(answer["errmsg"].get<std::string>().find("256 MiB"), std::string::npos)
        << answer["errmsg"];
  }
  const Json files = Run(&file_data::getFilesData, {{"filePath", path}});
  // getFilesData, which answered a missing file with no errcode, reports this one as an error with
  // the same message.
  EXPECT_EQ(files["errcode"], 1);
  EXPECT_NE(files["errmsg"].get<std::string>().find("256 MiB"), std::string::npos);
}

class SaveBase64Test : public FileInfoTest {
 protected:
  // Every save goes under this folder, in a subfolder of its own.
  fs::path DropDir() const { return dir_ / "res/local/files/drop"; }
  std::vector<fs::path> Saved() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code forms let a vanished folder end the walk with whatever was found, instead of
    // throwing.
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) files.push_back(it->path());
    return files;
  }
};

TEST_F(SaveBase64Test, CutsTheDataAddressAndStoresTheBytes) {
  const std::string png = test::PngBytes(3, 3);
  const base::GCharPtr encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size()));
  const std::string b64 = encoded.get();
  struct Case {
    std::string sent, base641;
  };
  // Everything up to and including "base64," is cut when some text comes before it, so "xbase64,"
  // is cut too. Text without that marker is taken whole.
  const Case cases[] = {
      {"data:image/png;base64," + b64, b64},
      {"xbase64," + b64, b64},
      {b64, b64},
  };
  for (const Case& c : cases) {
    const Json answer =
        Run(&file_data::saveBase64ToFile, {{"filename", "p.png"}, {"base64", c.sent}});
    ASSERT_EQ(answer["errcode"], 0) << answer.dump().substr(0, 300);
    const Json& file = answer["file"];
    // "base641" holds the text left after the cut, and "base64" always holds the bare payload.
    EXPECT_EQ(file["base641"], c.base641);
    EXPECT_EQ(file["mimetype"], "image/png");
    EXPECT_EQ(file["filename"], "p.png");
    EXPECT_EQ(file["base64"], b64);
    const fs::path stored = file["filepath"].get<std::string>();
    // The stored path is drop/<folder>/p.png, where the folder is 17 digits with an optional "-N"
    // suffix.
    EXPECT_EQ(stored.parent_path().parent_path(), DropDir());
    EXPECT_TRUE(std::regex_match(stored.parent_path().filename().string(),
                                 std::regex("[0-9]{17}(-[0-9]+)?")));
    std::ifstream in(stored, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png);
  }
  // Each save has a folder of its own.
  std::set<fs::path> folders;
  // Three successful saves gave three folders, with none shared.
  for (const fs::path& f : Saved()) folders.insert(f.parent_path());
  EXPECT_EQ(folders.size(), std::size(cases));

  // A text that begins with "base64," keeps it, and does not decode.
  const Json kept =
      Run(&file_data::saveBase64ToFile, {{"filename", "k.png"}, {"base64", "base64," + b64}});
  // With nothing before it, "base64," stays in the text, which is then no longer valid base64, and
  // nothing is saved.
  EXPECT_EQ(kept["errcode"], 1);
  EXPECT_EQ(Saved().size(), std::size(cases));
}

// Padding may be left out, and the URL-safe letters stand for the standard ones.
TEST_F(SaveBase64Test, TakesBase64WithoutPaddingAndInTheUrlSafeAlphabet) {
  struct Case {
    std::string base64, bytes;
  };
  const Case cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},
      {"aGk", "hi"},
      {"aGk=", "hi"},
      {"aGVs\r\nbG8", "hello"},
      {"-_-_", "\xfb\xff\xbf"},
      {"+/+/", "\xfb\xff\xbf"},
      {"_w", "\xff"},
      {"data:application/octet-stream;base64,-_8", "\xfb\xff"},
  };
  // Line breaks inside the text are skipped too, and the data address prefix is cut before the
  // URL-safe text is decoded.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base64);
    const Json answer =
        Run(&file_data::saveBase64ToFile, {{"filename", "b.bin"}, {"base64", c.base64}});
    ASSERT_EQ(answer["errcode"], 0) << answer.dump().substr(0, 300);
    std::ifstream in(answer["file"]["filepath"].get<std::string>(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
  }
}

TEST_F(SaveBase64Test, SavesInOneMillisecondGetFoldersOfTheirOwn) {
  const std::string parent = (dir_ / "drop").string() + "/";
  std::set<std::string> folders;
  // The same name is asked for three times: the first call takes it, and later calls add "-2",
  // then "-3". Each result ends with "/".
  for (int i = 0; i < 3; ++i) folders.insert(NewExclusiveFolder(parent, "20261214001122333"));
  EXPECT_EQ(folders,
            (std::set<std::string>{parent + "20261214001122333/", parent + "20261214001122333-2/",
                                   parent + "20261214001122333-3/"}));
}

TEST_F(SaveBase64Test, RefusesNamesAndPayloadsWithoutWritingAnything) {
  struct Case {
    std::string filename, base64;
  };
  // The first group are names that could leave the folder, are empty, or hold a NUL. The second
  // group are payloads with bad characters, padding in the wrong place, too much padding, or a
  // length no base64 text can have, such as 5.
  const Case cases[] = {
      {"../escape.txt", "aGVsbG8="},
      {"..", "aGVsbG8="},
      {".", "aGVsbG8="},
      {"", "aGVsbG8="},
      {"a/b.txt", "aGVsbG8="},
      {"a\\b.txt", "aGVsbG8="},
      {std::string("a\0b", 3), "aGVsbG8="},
      {".wdtmp-x", "aGVsbG8="},  // the start-up sweep would delete it
      {"bad.txt", "not base64!"},
      {"bad.txt", "aG=sbG8="},
      {"bad.txt", "aGVsbG8=="},
      {"bad.txt", "aGVsbA="},
      {"bad.txt", "aGVsbG8=x"},
      {"bad.txt", "aGVsb"},
      {"bad.txt", "===="},
      {"bad.txt", "aGVs*bG8"},
      {"bad.txt", "aGVs.bG8"},
  };
  for (const Case& c : cases) {
    const Json answer =
        Run(&file_data::saveBase64ToFile, {{"filename", c.filename}, {"base64", c.base64}});
    EXPECT_EQ(answer["errcode"], 1) << c.filename << " " << c.base64;
    // A refusal carries no "file" object and a non-empty message.
    EXPECT_FALSE(answer.contains("file"));
    EXPECT_NE(answer["errmsg"], "");
  }
  EXPECT_TRUE(Saved().empty());
  EXPECT_FALSE(fs::exists(dir_ / "res/local/files/escape.txt"));
  // All checks happen before any folder is made: the drop folder does not exist even afterwards.
  EXPECT_FALSE(fs::exists(DropDir())) << "no folder made for a refused request";
}

TEST_F(SaveBase64Test, FailedWriteLeavesNoFolder) {
  // Files of this process may not grow past 4 bytes: the write of 5 fails (EFBIG).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored, so going past the limit fails the write instead of ending the test
  // process.
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Json answer =
      Run(&file_data::saveBase64ToFile, {{"filename", "h.txt"}, {"base64", "aGVsbG8="}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  // The limit and the handler were restored before any check, so a failing ASSERT below cannot
  // leave the process unable to write files.
  EXPECT_EQ(answer["errcode"], 1) << answer.dump();
  EXPECT_TRUE(Saved().empty());
  // The drop folder was made before the write, but the save's own folder was removed after the
  // write failed.
  ASSERT_TRUE(fs::exists(DropDir()));
  EXPECT_TRUE(fs::is_empty(DropDir())) << "the drop folder of the failed write is gone";
}

}  // namespace
}  // namespace wd::bridge
