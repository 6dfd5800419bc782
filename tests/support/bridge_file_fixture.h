// Test parts for the operations that describe files: files written into the test's folder,
// operations run on a request, and base64 pictures read back.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "bridge/common/answer_text.h"
#include "platform/base/glib_ptr.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace wd::test {

inline std::string DecodeBase64(const std::string& base64) {
  gsize size = 0;
  const base::GCharPtr bytes(reinterpret_cast<gchar*>(g_base64_decode(base64.c_str(), &size)));
  return std::string(bytes.get(), size);
}

// The picture stored in `bytes` (any format gdk-pixbuf reads); null when it is none.
inline base::GObjectPtr<GdkPixbuf> LoadPicture(const std::string& bytes) {
  const base::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const bool ok =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                              bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return base::GObjectPtr<GdkPixbuf>(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                       : nullptr);
}

class BridgeFileTest : public TempDirTest {
 protected:
  // Writes `bytes` to the file `name` of the test's folder; its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    WriteAll(path, bytes);
    return path;
  }

  static bridge::Json Run(std::string (*operation)(const std::string&),
                          const bridge::Json& request) {
    return bridge::Json::parse(operation(bridge::AnswerText(request)));
  }
};

}  // namespace wd::test
