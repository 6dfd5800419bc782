// Pictures decoded from bytes with gdk-pixbuf, bounded: the size a picture declares is checked
// before any pixel memory is taken, and a picture must load to its end.
//
// Threads: any thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "platform/base/glib_ptr.h"

namespace wd::base {

// The largest picture decoded: 64 megapixels (8192 x 8192); larger ones are refused unread.
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;

// A decoded picture and the gdk-pixbuf name of the format it was stored in.
struct LoadedPicture {
  GObjectPtr<GdkPixbuf> pixbuf;
  std::string format;
};

// Decodes picture bytes. Throws wd::base::Error when they are empty or no picture gdk-pixbuf
// reads, when the picture declares more than `maxPixels` pixels (refused before decoding),
// when it does not load to its end (a cut file), or when `cancelled` is set meanwhile.
LoadedPicture DecodePicture(std::span<const uint8_t> bytes, int64_t maxPixels = kMaxPicturePixels,
                            const std::atomic<bool>* cancelled = nullptr);

}  // namespace wd::base
