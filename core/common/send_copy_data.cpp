#include "send_copy_data.h"

namespace wd::core {

void SendCopyData(os::Handle window, std::string_view text, int64_t wParam) {
  if (window == 0) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  os::SendMessage(window, os::MakeCopyDataMessage(wParam, kCopyDataTag, {bytes, text.size()}));
}

}  // namespace wd::core
