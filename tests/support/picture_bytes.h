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

}  // namespace wd::test
