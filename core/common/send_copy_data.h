// Hands a text to another window of ours by WM_COPYDATA.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/messages.h"

namespace wd::core {

// The copy-data record's dwData.
inline constexpr uint32_t kCopyDataTag = 74;

// Sends `text` (UTF-8 bytes, no terminating zero) synchronously with the given wParam.
// Handle 0 sends nothing. The answer, and a receiver that is gone or does not answer within
// the send time limit, are ignored.
void SendCopyData(os::Handle window, std::string_view text, int64_t wParam);

}  // namespace wd::core
