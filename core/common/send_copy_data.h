// Hands a text to another window of ours by WM_COPYDATA.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/messages.h"

namespace wd::core {

// The copy-data record's dwData.
inline constexpr uint32_t kCopyDataTag = 74;

// Sends `text` (UTF-8 bytes, no terminating zero) synchronously with the given wParam.
// Handle 0 sends nothing. The receiver's answer value is ignored; the result says whether a
// window of ours took the message: false for handle 0, a receiver that is gone, and one that
// does not answer within the send time limit.
bool SendCopyData(os::Handle window, std::string_view text, int64_t wParam);

}  // namespace wd::core
