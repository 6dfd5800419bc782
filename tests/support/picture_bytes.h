// Pictures for tests, made with gdk-pixbuf.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace wd::test {

// A PNG picture of width x height in one colour (0xRRGGBBAA).
inline std::string PngBytes(int width, int height, uint32_t colour = 0x3366ccff) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, colour);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  std::string bytes(buffer != nullptr ? buffer : "", buffer != nullptr ? size : 0);
  g_free(buffer);
  return bytes;
}

// A PNG that declares width x height pixels of RGB but holds only one tiny IDAT chunk (the
// first bytes of a deflate stream that goes on) and no IEND: a few dozen bytes that a reader
// without bounds takes for a picture of that size.
inline std::string DeclaredOnlyPngBytes(uint32_t width, uint32_t height) {
  const auto put32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  };
  const auto chunk = [&put32](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : body) {
      crc ^= static_cast<uint8_t>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    std::string out;
    put32(out, static_cast<uint32_t>(data.size()));
    out += body;
    put32(out, ~crc);
    return out;
  };
  std::string ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
  // zlib header, a stored block that is not the last, 10 bytes of zeros.
  const std::string idat = std::string("\x78\x01\x00\x0a\x00\xf5\xff", 7) + std::string(10, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat);
}

}  // namespace wd::test
