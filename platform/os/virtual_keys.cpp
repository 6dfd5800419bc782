/*
 * Translates X keysyms to Windows virtual-key codes and back. Digits, letters and F1–F12 are runs
 * translated by offset; the other keys are found in kSingleKeys, which is searched in both
 * directions.
 */
#include "platform/os/virtual_keys.h"

#include <X11/keysym.h>

#include <array>

namespace wd::os {

namespace {

struct KeyPair {
  int virtualKey;
  uint32_t keysym;
};

// Keys whose code is not a run of letters, digits or function keys.
constexpr std::array<KeyPair, 13> kSingleKeys{{
    {kVkBackspace, XK_BackSpace},
    {32, XK_space},
    {186, XK_semicolon},
    {187, XK_equal},
    {188, XK_comma},
    {189, XK_minus},
    {190, XK_period},
    {191, XK_slash},
    {192, XK_grave},
    {219, XK_bracketleft},
    {220, XK_backslash},
    {221, XK_bracketright},
    {222, XK_apostrophe},
}};

}  // namespace

int VirtualKeyFromKeysym(uint32_t keysym) {
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>('0' + (keysym - XK_0));
  // Small and capital letters give the same code: XK_c gives 'A' + 2 = 67.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>('A' + (keysym - XK_A));
  // XK_F5 gives 112 + 4 = 116.
  if (keysym >= XK_F1 && keysym <= XK_F12) return static_cast<int>(112 + (keysym - XK_F1));
  for (const KeyPair& pair : kSingleKeys)
    if (pair.keysym == keysym) return pair.virtualKey;
  // 0 means the keysym has no code here.
  return 0;
}

uint32_t KeysymFromVirtualKey(int virtualKey) {
  if (virtualKey >= '0' && virtualKey <= '9') return XK_0 + (virtualKey - '0');
  // Answers the small letter, so 67 gives XK_c, and XK_C comes back as XK_c.
  if (virtualKey >= 'A' && virtualKey <= 'Z') return XK_a + (virtualKey - 'A');
  if (virtualKey >= 112 && virtualKey <= 123) return XK_F1 + (virtualKey - 112);
  for (const KeyPair& pair : kSingleKeys)
    if (pair.virtualKey == virtualKey) return pair.keysym;
  return 0;
}

}  // namespace wd::os
