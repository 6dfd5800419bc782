// Keeping the clipboard after the program ends: when this process owns the X clipboard and
// the desktop runs a clipboard manager (an owner of CLIPBOARD_MANAGER), the manager is asked
// to copy the content (SAVE_TARGETS) and becomes the clipboard's owner. The content is served
// from the main loop while the manager copies it, so the hand-over answers through a
// completion and runs no loop of its own.
//
// Threads: GTK main thread only.
#pragma once

#include <chrono>
#include <functional>

namespace wd::ui {

inline constexpr std::chrono::milliseconds kClipboardStoreLimit{5000};

// Hands the clipboard's content to the clipboard manager. `done` runs once: before this
// returns when there is nothing to hand over (another program owns the clipboard, or no
// manager runs); otherwise later on the main loop, once the manager has answered or after
// `limit`. A hand-over asked for while one runs joins it.
void StoreClipboard(std::function<void()> done,
                    std::chrono::milliseconds limit = kClipboardStoreLimit);

}  // namespace wd::ui
