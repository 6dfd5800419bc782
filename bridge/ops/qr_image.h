// The login QR code as a picture: a QR symbol (level L, a quiet zone of 3 modules) drawn one
// pixel per module, stretched into a white 150 x 150 picture and stored as a JPEG of quality
// 90 in a data address.
//
// Threads: any thread; nothing is shared between calls.
#pragma once

#include <string>
#include <string_view>

namespace wd::bridge {

class TQRCodeEncoder {
 public:
  TQRCodeEncoder() = delete;

  // How the encoder writes the text: it chooses the modes itself, or all of it as bytes.
  enum class Encoding { kAuto, kByte };

  static constexpr int kQuietZone = 3;
  static constexpr int kPictureSize = 150;
  static constexpr int kJpegQuality = 90;

  // The payload of the login code: {"oper": 3, "loginid": "<content>"}.
  static std::string LoginPayload(std::string_view content);

  // "data:image/jpeg;base64," + the base-64 text of the picture of LoginPayload(content).
  // Throws wd::base::Error when the text cannot be encoded or the picture not stored.
  static std::string getQRImageInfoJson(std::string_view content, Encoding encoding);
};

}  // namespace wd::bridge
