// File, picture, folder and resource helpers, against real files in a temp folder.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/common.h"
#include "platform/base/errors.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace wd::core {
namespace {

namespace fs = std::filesystem;

// The special folders read a user-dirs.dirs of our own: XDG_CONFIG_HOME must point at it
// before GLib first reads the XDG variables, so it is set before main.
struct XdgHome {
  XdgHome() {
    char pattern[] = "/tmp/wd-xdg-XXXXXX";
    // mkdtemp fills in the XXXXXX in place. If it fails, root stays empty and no variable is set,
    // so the shell folder test stops at its first assertion instead of reading the real user's
    // folders.
    if (::mkdtemp(pattern) == nullptr) return;
    root = pattern;
    // The desktop folder has a non-ASCII name, so the expected path also checks that the name
    // comes back from user-dirs.dirs byte for byte.
    desktop = root + "/Arbeitsfläche";
    std::ofstream(root + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << desktop << "\"\n";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  ~XdgHome() {
    // The error_code overload keeps a failed removal at program exit from throwing out of a static
    // destructor.
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  std::string root, desktop;
};
const XdgHome xdgHome;

// Writes the file; its path.
std::string WriteFile(const fs::path& path, const std::string& bytes) {
  test::WriteAll(path, bytes);
  // Returns the path so a test can write its fixture and pass it straight into the routine under
  // test.
  return path.string();
}

// Decodes with GLib's decoder so the checks compare raw bytes. GLib allocates the buffer, so it is
// copied into the string and then freed with g_free.
std::string Decode(const std::string& text) {
  gsize size = 0;
  guchar* data = g_base64_decode(text.c_str(), &size);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

using CommonFilesTest = test::TempDirTest;

TEST_F(CommonFilesTest, FileBase64IsOneLineOfStandardBase64) {
  // Six, five and four bytes. Six fill two groups of three exactly and need no padding; five leave
  // two bytes in the last group, giving one '='; four leave one byte, giving two '='.
  EXPECT_EQ(FileBase64(WriteFile(dir_ / "foobar", "foobar")), "Zm9vYmFy");
  EXPECT_EQ(FileBase64(WriteFile(dir_ / "fooba", "fooba")), "Zm9vYmE=");
  EXPECT_EQ(FileBase64(WriteFile(dir_ / "foob", "foob")), "Zm9vYg==");

  std::string bytes;
  // 7 shares no factor with 256, so i * 7 wrapped to a char takes every byte value, including NUL
  // and bytes above 0x7F.
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string path = WriteFile(dir_ / "long.bin", bytes);
  const std::string text = FileBase64(path);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // Gives 1000 bytes in 334 groups of three (the last is rounded up), which is exactly 1336
  // characters with no line breaks.
  EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
  EXPECT_EQ(Decode(text), bytes);
  // Pictures and other files alike: the stored bytes, unconverted.
  EXPECT_EQ(ImageBase64(path), text);
}

TEST_F(CommonFilesTest, FileBase64OfEmptyFileIsEmpty) {
  // An empty file gives empty text from both routines, not an error.
  EXPECT_EQ(FileBase64(WriteFile(dir_ / "empty", "")), "");
  EXPECT_EQ(ImageBase64((dir_ / "empty").string()), "");
}

TEST_F(CommonFilesTest, FileRoutinesRefuseWhatIsNoReadableFile) {
  const std::string missing = (dir_ / "missing.png").string();
  const std::string folder = dir_.string();
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO would block a plain open until someone writes to it.
  for (const std::string& path : {missing, folder, fifo}) {
    // The missing path, the folder and the FIFO must each throw base::FileError from all three
    // routines.
    EXPECT_THROW(FileBase64(path), base::FileError) << path;
    EXPECT_THROW(ImageBase64(path), base::FileError) << path;
    EXPECT_THROW(FileSize64(path), base::FileError) << path;
  }
  try {
    FileSize64(missing);
  } catch (const base::FileError& e) {
    // The error message names the path that failed.
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

TEST_F(CommonFilesTest, FileSize64) {
  EXPECT_EQ(FileSize64(WriteFile(dir_ / "empty", "")), 0);
  EXPECT_EQ(FileSize64(WriteFile(dir_ / "some", std::string(123457, 'x'))), 123457);
  // Sizes beyond 32 bits: a sparse file.
  const std::string big = (dir_ / "big").string();
  WriteFile(big, "");
  // int64_t{5} keeps the shift from overflowing int; 5 << 30 is 5 GiB. truncate extends the empty
  // file without writing data, so the size passes 32 bits without using the disk.
  ASSERT_EQ(::truncate(big.c_str(), int64_t{5} << 30), 0);
  EXPECT_EQ(FileSize64(big), int64_t{5} << 30);
}

TEST(GraphicBase64Test, SavedFormRoundTrips) {
  // Makes a 2 by 2 RGBA picture. gdk_pixbuf_fill takes the colour as 0xRRGGBBAA, so after the
  // round trip each pixel's first three bytes must be 0x33, 0x66 and 0xCC.
  const PixbufPtr picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
  ASSERT_TRUE(picture);
  gdk_pixbuf_fill(picture.get(), 0x3366CCFF);

  const std::string png = Decode(GraphicBase64(picture.get(), "png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Loads the PNG bytes back. The loader owns the picture it returns, so the pixels are read
  // before the loader is unreferenced.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                      png.size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* back = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(back), 2);
  const guchar* px = gdk_pixbuf_read_pixels(back);
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x66);
  EXPECT_EQ(px[2], 0xCC);
  g_object_unref(loader);

  const std::string text = GraphicBase64(picture.get(), "ico");
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Decode(text).substr(0, 4), std::string("\0\0\1\0", 4));  // icon file header
}

TEST(GraphicBase64Test, UnknownFormatOrNoPictureThrows) {
  const PixbufPtr picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1));
  // An unknown format name and a null picture both throw base::Error rather than return empty
  // text.
  EXPECT_THROW(GraphicBase64(picture.get(), "no-such-format"), base::Error);
  EXPECT_THROW(GraphicBase64(nullptr, "png"), base::Error);
}

// The quality reaches the JPEG encoder: a noisy picture shrinks as it falls.
TEST(GraphicBase64Test, JpegQualityIsTheEncodersQuality) {
  const PixbufPtr picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64));
  ASSERT_TRUE(picture);
  guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  // XOR of scaled x and y makes neighbouring bytes differ, so JPEG cannot compress them well. x
  // counts bytes, three per pixel, and rowstride places each row.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64 * 3; ++x) pixels[y * stride + x] = static_cast<guchar>(x * 37 ^ y * 91);
  const std::string low = PictureBytes(picture.get(), "jpeg", 10);
  const std::string high = PictureBytes(picture.get(), "jpeg", 90);
  ASSERT_GT(low.size(), 2u);
  // 0xFF 0xD8 is the JPEG start-of-image marker.
  EXPECT_EQ(low.substr(0, 2), "\xFF\xD8");
  EXPECT_LT(low.size(), high.size());
  // Encoding the same picture twice at quality 90 gives identical bytes, so the size gap comes
  // from the quality and not from variation between runs.
  EXPECT_EQ(PictureBytes(picture.get(), "jpeg", 90), high);
  // Three bytes fill one group, so they give four characters and no padding.
  EXPECT_EQ(BytesBase64(std::string("\xFF\xD8\x00", 3)), "/9gA");  // NUL bytes included
}

TEST(LoadPngResourceTest, LoadsTheNamedResourceWhateverTheCase) {
  const PixbufPtr picture = LoadPngResource("IMG_Test");
  ASSERT_TRUE(picture);
  EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 2);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(picture.get()));
  const guchar* px = gdk_pixbuf_read_pixels(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  // Pixels are RGBA, four bytes each. px is the first pixel of the top row and px + 8 the third;
  // px + stride is the first of the second row, whose alpha of 128 shows that partial transparency
  // survives loading.
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<int>(px + 8, px + 12), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(std::vector<int>(px + stride, px + stride + 4), (std::vector<int>{10, 20, 30, 128}));
}

TEST(LoadPngResourceTest, MissingOrBrokenResourceThrows) {
  try {
    LoadPngResource("no_such_picture");
    ADD_FAILURE() << "no exception";
  } catch (const base::Error& e) {
    // The message is this exact text, including the requested name.
    EXPECT_STREQ(e.what(), "Resource no_such_picture not found");
  }
  EXPECT_THROW(LoadPngResource("not_png"), base::Error);
}

TEST(ExeDirTest, FolderOfTheProgramUnlessSet) {
  const std::string exeDir = ExeDir();
  ASSERT_FALSE(exeDir.empty());
  EXPECT_EQ(exeDir.back(), '/');
  // canonical is applied to both sides, so symlinks and the trailing slash do not affect the
  // comparison.
  EXPECT_EQ(fs::canonical(exeDir), fs::canonical(WD_FIXTURE_DIR));  // tests are built there

  // SetExeDir adds a missing slash and keeps an existing one. The empty string restores the
  // program's own folder, so the test leaves the shared value as it found it.
  SetExeDir("/opt/wendrel");
  EXPECT_EQ(ExeDir(), "/opt/wendrel/");
  SetExeDir("/srv/app/");
  EXPECT_EQ(ExeDir(), "/srv/app/");
  SetExeDir("");
  EXPECT_EQ(ExeDir(), exeDir);
}

TEST_F(CommonFilesTest, CurrentDirSlash) {
  const fs::path saved = fs::current_path();
  fs::current_path(dir_);
  const std::string text = CurrentDirSlash();
  // The working directory belongs to the whole process, so it is restored right after the call and
  // later tests run in the original folder.
  fs::current_path(saved);
  // The answer is the resolved temp path with exactly one slash at the end.
  EXPECT_EQ(text, fs::canonical(dir_).string() + "/");
  EXPECT_EQ(CurrentDirSlash(), saved.string() + "/");
}

TEST(ShellFolderPathTest, XdgFoldersForDesktopAndStartup) {
  ASSERT_FALSE(xdgHome.root.empty());
  // Kind 1 is the XDG_DESKTOP_DIR written above. Kind 4, called here with 42 as its first
  // argument, is autostart under XDG_CONFIG_HOME.
  EXPECT_EQ(ShellFolderPath(0, 1), xdgHome.desktop);
  EXPECT_EQ(ShellFolderPath(42, 4), xdgHome.root + "/autostart");
  // Control panel, favourites, network and unknown kinds have no folder here.
  for (int kind : {-1, 0, 2, 3, 5, 6, 1000}) EXPECT_EQ(ShellFolderPath(0, kind), "") << kind;
}

}  // namespace
}  // namespace wd::core
