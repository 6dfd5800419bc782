/*
 * Feeds picture bytes to a GdkPixbufLoader in 64 KiB steps. Meanwhile two signal handlers record
 * into a stack-held LoadWatch the size the picture declares and how far its rows were decoded. The
 * size handler refuses an oversized picture as soon as its header is read. After the loop the
 * loader is closed and the handlers are disconnected. The recorded state then decides whether the
 * result is cancelled, too large, not a picture, or cut short.
 */
#include "platform/base/picture.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/base/byte_order.h"
#include "platform/base/errors.h"

namespace wd::base {

namespace {

constexpr size_t kWriteStep = 64 * 1024;  // the cancel flag is looked at between steps
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// What the loader reported while it read.
struct LoadWatch {
  int64_t maxPixels = 0;
  bool tooLarge = false;
  int declaredWidth = 0;
  int declaredHeight = 0;
  int rowsReached = 0;  // the bottom edge of the lowest area decoded
};

void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  watch->declaredWidth = width;
  watch->declaredHeight = height;
  if (width <= 0 || height <= 0 || int64_t{width} * height > watch->maxPixels) {
    watch->tooLarge = true;
    // A size of 0 x 0 makes the format's reader stop before it takes the pixel memory.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

void OnAreaUpdated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  watch->rowsReached = std::max(watch->rowsReached, y + height);
}

// A PNG ends with its IEND chunk; the loader takes one without it as whole.
bool PngHasItsEnd(std::span<const uint8_t> bytes) {
  size_t at = kPngSignature.size();
  while (at + 12 <= bytes.size()) {
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so 12
    // bytes come besides the data. After the 8-byte signature, an IHDR chunk of length 13 puts the
    // next chunk at 33.
    const uint32_t length = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                            (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return true;
    // Comparing the length against what is left, rather than adding it to `at`, keeps a huge
    // declared length from wrapping the offset.
    if (length > bytes.size() - at - 12) return false;
    at += size_t{12} + length;
  }
  return false;
}

bool IsPng(std::span<const uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() &&
         std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

}  // namespace

LoadedPicture DecodePicture(std::span<const uint8_t> bytes, int64_t maxPixels,
                            const std::atomic<bool>* cancelled) {
  if (bytes.empty()) throw Error("The data is no picture (it is empty)");
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  LoadWatch watch;
  watch.maxPixels = maxPixels;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &watch);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(OnAreaUpdated), &watch);

  GError* error = nullptr;
  bool written = true;
  bool stopped = false;
  for (size_t at = 0; written && at < bytes.size(); at += kWriteStep) {
    if (cancelled != nullptr && cancelled->load()) {
      stopped = true;
      break;
    }
    const size_t step = std::min(kWriteStep, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, step, &error) != FALSE;
    // Feeding stops as soon as the size handler has refused the picture, so no further data is
    // decoded.
    if (watch.tooLarge) break;
  }
  // The loader must be closed in every case; a failed write already set the error.
  const bool closed =
      gdk_pixbuf_loader_close(loader.get(), written && error == nullptr ? &error : nullptr);
  const GErrorPtr owned(error);
  // The watch lives on this stack frame, so the handlers are removed before it goes out of scope.
  g_signal_handlers_disconnect_by_data(loader.get(), &watch);

  if (stopped) throw Error("The picture's decoding was cancelled");
  if (watch.tooLarge) {
    throw Error("The picture is too large: " + std::to_string(watch.declaredWidth) + " x " +
                std::to_string(watch.declaredHeight) + " pixels (at most " +
                std::to_string(maxPixels) + ")");
  }
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (pixbuf == nullptr) {
    throw Error(std::string("The data is no picture") +
                (owned ? std::string(" (") + owned->message + ")" : std::string()));
  }
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (int64_t{gdk_pixbuf_get_width(pixbuf)} * height > maxPixels)
    throw Error("The picture is too large");
  // rowsReached catches data cut inside the pixel rows. The PNG chunk walk catches a file that
  // lacks only its trailing chunks.
  if (watch.rowsReached < height || (IsPng(bytes) && !PngHasItsEnd(bytes)))
    throw Error("The picture is incomplete: its data ends early");
  LoadedPicture picture;
  // The loader's pixbuf is borrowed, so the picture takes its own reference before the loader is
  // released.
  picture.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader.get());
  if (format != nullptr) {
    const GCharPtr name(gdk_pixbuf_format_get_name(format));
    if (name) picture.format = name.get();
  }
  return picture;
}

}  // namespace wd::base
