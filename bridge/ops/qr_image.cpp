/*
 * Turns a login id into a JPEG data address holding its QR code. getQRImageInfoJson wraps the id
 * in LoginPayload, EncodeSymbol makes the symbol with libqrencode, and DrawPicture paints its dark
 * modules black on a white RGB buffer. CompressRgb then compresses that buffer in memory. libjpeg
 * errors come back through setjmp/longjmp as a false result with a message. The malloc'd JPEG
 * bytes belong to the caller, which frees them on every path.
 */
#include "bridge/ops/qr_image.h"

#include <glib.h>
#include <qrencode.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/common/common.h"
#include "platform/base/errors.h"

namespace wd::bridge {

namespace {

constexpr char kDataPrefix[] = "data:image/jpeg;base64,";
// Three bytes per pixel (R, G, B), matching JCS_RGB and the row stride used in CompressRgb.
constexpr int kChannels = 3;

struct QRcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// libjpeg reports errors through a callback that must not return; it jumps back here.
struct JpegError {
  // The manager must stay the first member, because JumpBack casts info->err, which points at it,
  // back to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, because nothing of libjpeg's state can be asked for
// afterwards.
void JumpBack(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->back, 1);
}

// Only plain data lives in this frame, so the jump skips no destructor. The JPEG bytes are
// malloc'd by libjpeg; the caller frees them. False with `message` set on failure.
bool CompressRgb(const unsigned char* rgb, int width, int height, unsigned char** bytes,
                 unsigned long* size, char* message) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpBack;
  error.message[0] = '\0';
  // setjmp returns 0 on the way in. A nonzero return means JumpBack fired during any call below
  // it.
  if (setjmp(error.back) != 0) {
    jpeg_destroy_compress(&info);
    std::strncpy(message, error.message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the output and sets *bytes and *size, so the caller frees them even on
  // failure.
  jpeg_mem_dest(&info, bytes, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = kChannels;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, TQRCodeEncoder::kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Row n starts at n × width × 3 bytes. The const_cast is needed because jpeg_write_scanlines
    // takes non-const rows.
    auto* row = const_cast<JSAMPLE*>(rgb + static_cast<size_t>(info.next_scanline) *
                                               static_cast<size_t>(width) * kChannels);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

std::unique_ptr<QRcode, QRcodeDeleter> EncodeSymbol(const std::string& payload,
                                                    TQRCodeEncoder::Encoding encoding) {
  // The libqrencode calls take a NUL-terminated string, so text after a NUL would be dropped
  // silently.
  if (payload.find('\0') != std::string::npos)
    throw base::Error("The QR code text holds a NUL character");
  // Version 0 lets libqrencode pick the smallest symbol that fits. kAuto passes the 8-bit hint and
  // case sensitivity.
  QRcode* code = encoding == TQRCodeEncoder::Encoding::kByte
                     ? QRcode_encodeString8bit(payload.c_str(), 0, QR_ECLEVEL_L)
                     : QRcode_encodeString(payload.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  if (code == nullptr)
    throw base::Error(std::string("Cannot encode the QR code: ") + std::strerror(errno));
  return std::unique_ptr<QRcode, QRcodeDeleter>(code);
}

// The symbol with its quiet zone, one module per pixel (side × side), drawn stretched into
// the top-left (Trunc(side × scale))² pixels of a white picture, scale = picture / side.
std::vector<unsigned char> DrawPicture(const QRcode& code) {
  // The quiet zone is counted in the side. For example, a 25-module symbol gives side 31.
  const int side = code.width + 2 * TQRCodeEncoder::kQuietZone;
  constexpr int kSize = TQRCodeEncoder::kPictureSize;
  std::vector<unsigned char> rgb(static_cast<size_t>(kSize) * kSize * kChannels, 0xFF);
  const double scale = static_cast<double>(kSize) / side;
  const int target = static_cast<int>(side * scale);
  for (int y = 0; y < target; ++y) {
    // Each pixel maps back to a module by integer division. For example, with side 31 and target
    // 150, y = 15 gives 465 / 150 = 3, which is row 0 after the quiet zone.
    const int row = y * side / target - TQRCodeEncoder::kQuietZone;
    if (row < 0 || row >= code.width) continue;
    for (int x = 0; x < target; ++x) {
      const int column = x * side / target - TQRCodeEncoder::kQuietZone;
      if (column < 0 || column >= code.width) continue;
      // libqrencode keeps one byte per module, and its low bit set means dark.
      if ((code.data[static_cast<size_t>(row) * code.width + column] & 1) == 0) continue;
      unsigned char* pixel = &rgb[(static_cast<size_t>(y) * kSize + x) * kChannels];
      pixel[0] = pixel[1] = pixel[2] = 0;
    }
  }
  return rgb;
}

}  // namespace

std::string TQRCodeEncoder::LoginPayload(std::string_view content) {
  return "{\"oper\": 3, \"loginid\": \"" + std::string(content) + "\"}";
}

std::string TQRCodeEncoder::getQRImageInfoJson(std::string_view content, Encoding encoding) {
  const auto code = EncodeSymbol(LoginPayload(content), encoding);
  const std::vector<unsigned char> rgb = DrawPicture(*code);

  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool stored = CompressRgb(rgb.data(), kPictureSize, kPictureSize, &bytes, &size, message);
  // Frees the JPEG buffer on success and failure alike; std::free does nothing when bytes is still
  // null.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(bytes, &std::free);
  if (!stored) throw base::Error(std::string("Cannot store the QR code as JPEG: ") + message);

  const std::string_view jpeg(reinterpret_cast<const char*>(bytes), size);
  // The line breaks are stripped from the base-64 text so that the data address is one unbroken
  // string.
  return kDataPrefix + core::StripCRLF(core::BytesBase64(jpeg));
}

}  // namespace wd::bridge
