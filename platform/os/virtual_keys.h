// Windows virtual-key codes of the keys the hot keys use, and the X keysyms of those keys.
// A key is named by its unshifted meaning: the semicolon key is VK 186 whatever Shift makes
// of it. Pure functions; any thread.
#pragma once

#include <cstdint>

namespace wd::os {

inline constexpr int kVkBackspace = 8;

// The virtual-key code of a keysym (letters in either case); 0 for a key outside the table
// (Backspace, space, 0-9, A-Z, F1-F12 and the punctuation keys ; = , - . / ` [ \ ] ').
int VirtualKeyFromKeysym(uint32_t keysym);
// The unshifted keysym of a virtual-key code of that table (small letters); 0 for others.
uint32_t KeysymFromVirtualKey(int virtualKey);

}  // namespace wd::os
