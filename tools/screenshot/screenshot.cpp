// Saves the whole X screen as a PNG file: wd_screenshot <file.png>
// A developer tool (scripts/run takes the picture of the demo run with it).
#include <gdk/gdk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wd_screenshot <file.png>\n");
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "wd_screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  const int width = gdk_window_get_width(root);
  const int height = gdk_window_get_height(root);
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  if (picture == nullptr) {
    std::fprintf(stderr, "wd_screenshot: cannot read the screen\n");
    return 1;
  }
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr);
  g_object_unref(picture);
  if (!saved) {
    std::fprintf(stderr, "wd_screenshot: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}
