// Window messages between the client's main window and the ZIZ client.
#pragma once

#include <cstdint>

namespace wd::core {

inline constexpr uint32_t WM_PLM_CLOSE = 0x080A;       // close without asking
inline constexpr uint32_t WM_PLM_NOTIFYIMOK = 0x0FB8;  // send "WDIsOK" again
inline constexpr uint32_t WM_PLM_MSGDATA = 0x2340;     // a request or action is in the block

}  // namespace wd::core
