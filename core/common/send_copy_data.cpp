/*
 * Wraps the text's bytes in a copy-data message tagged kCopyDataTag and reports whether
 * os::SendMessage came back with an answer.
 */
#include "send_copy_data.h"

namespace wd::core {

bool SendCopyData(os::Handle window, std::string_view text, int64_t wParam) {
  if (window == 0) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return os::SendMessage(window,
                         os::MakeCopyDataMessage(wParam, kCopyDataTag, {bytes, text.size()}))
      .has_value();
}

}  // namespace wd::core
