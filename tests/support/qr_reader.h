// Reads a picture in a "data:image/jpeg;base64," address back: its size, the gray value of
// each pixel, and the texts of the QR symbols a real decoder (zbar) finds in it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <zbar.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wd::test {

// The result of ReadJpegDataAddress: when `error` is set, width and height stay 0 and `gray` and
// `symbols` stay empty.
struct ReadPicture {
  std::string error;  // empty when it read
  int width = 0;
  int height = 0;
  std::vector<uint8_t> gray;  // width × height, row by row
  std::vector<std::string> symbols;

  // Rows are packed with no padding, so in a 4-wide picture At(1, 2) reads gray[2 * 4 + 1] =
  // gray[9].
  uint8_t At(int x, int y) const { return gray[static_cast<size_t>(y) * width + x]; }
};

inline ReadPicture ReadJpegDataAddress(std::string_view address) {
  ReadPicture picture;
  constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  if (!address.starts_with(kPrefix)) {
    picture.error = "no JPEG data address";
    return picture;
  }
  // Any CR or LF in the address is refused before the base-64 text is decoded.
  if (address.find_first_of("\r\n") != std::string_view::npos) {
    picture.error = "line breaks in the base-64 text";
    return picture;
  }
  const std::string text(address.substr(kPrefix.size()));
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  // A JPEG starts with the FF D8 start-of-image marker, and another marker's FF follows it, so
  // fewer than four bytes never count as JPEG.
  const bool isJpeg = size > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  // The && chain writes to the loader only for JPEG-looking bytes, and the picture counts as read
  // only when close also succeeds.
  const bool read = isJpeg && loader != nullptr &&
                    gdk_pixbuf_loader_write(loader, bytes, size, nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
  g_free(bytes);
  // The pixbuf belongs to the loader, so only the loader is unreferenced on both paths.
  GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr) {
    if (loader != nullptr) g_object_unref(loader);
    picture.error = isJpeg ? "the JPEG does not read" : "not JPEG bytes";
    return picture;
  }
  picture.width = gdk_pixbuf_get_width(pixbuf);
  picture.height = gdk_pixbuf_get_height(pixbuf);
  // A row can hold more bytes than width × channels, so each row is found by stride, not by width.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const guchar* p =
          pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
      // Weighted gray in integers (30 % red, 59 % green, 11 % blue): pure red 255 gives 7650 / 100
      // = 76, and white stays 255.
      picture.gray.push_back(static_cast<uint8_t>((p[0] * 30 + p[1] * 59 + p[2] * 11) / 100));
    }
  }
  // The gray copy is complete here, so the loader and its pixbuf can go.
  g_object_unref(loader);

  using namespace zbar;  // zbar.h puts its C API in this namespace for C++
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // Every symbology is switched off first, then QR alone is switched on, so only QR symbols are
  // reported.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* image = zbar_image_create();
  // Y800 is one 8-bit gray byte per pixel, which is the layout of `gray`.
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(picture.width),
                      static_cast<unsigned>(picture.height));
  // zbar borrows `gray` without a cleanup handler, so the vector must not change until the image
  // is destroyed below.
  zbar_image_set_data(image, picture.gray.data(), picture.gray.size(), nullptr);
  zbar_scan_image(scanner, image);
  for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol != nullptr;
       symbol = zbar_symbol_next(symbol)) {
    // The text is taken with its length, so NUL bytes inside a symbol are kept.
    picture.symbols.emplace_back(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return picture;
}

}  // namespace wd::test
