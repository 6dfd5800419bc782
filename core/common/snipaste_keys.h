// The screenshot tool's hot keys as the hot-key dialog shows and stores them: a stored value is
// "<Qt key code plus the Qt modifier flags>, <Windows virtual-key code>", kept between double
// quotes in plugins/sc2/config.ini, section "Hotkey", keys "snip" and "paste".
//
// Threads: the functions are pure except the file and process ones; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wd::core {

// Qt's modifier flags as the stored values carry them.
inline constexpr int32_t kQtShiftModifier = 0x02000000;
inline constexpr int32_t kQtControlModifier = 0x04000000;
inline constexpr int32_t kQtAltModifier = 0x08000000;
inline constexpr int32_t kQtMetaModifier = 0x10000000;

struct ShiftState {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// What a virtual key adds to its code (below 128) or to its code − 127 to make its Qt key.
int32_t VirtualKeyToQtOffset(int virtualKey);
// "空格", the digit, the capital letter, "F1".."F12", the punctuation character; "" for a key
// the dialog does not take.
std::string KeyDisplayName(int virtualKey);
// The Qt key code with the modifier flags of `shift`.
int32_t QtHotkeyCode(int virtualKey, ShiftState shift);
// "Ctrl+", "Alt+", "Shift+" run together in that order for the modifiers held.
std::string ModifierDisplayText(ShiftState shift);
// The stored value of a key: QtHotkeyCode + ", " + the virtual key.
std::string HotkeyValue(int virtualKey, ShiftState shift);
// The text the dialog shows for a stored value: "" for an empty value, and for one that is not
// two integers separated by a comma. A modifier value that is not one of Ctrl, Alt, Shift or
// their combinations (Meta, for one) shows no prefix.
std::string HotkeyValueToDisplayText(std::string_view value);

// ExeDir() + "plugins/sc2/config.ini".
std::string SnipasteConfigPath();

struct ShortcutKeyValues {
  std::string snip;   // stored value, without its quotes
  std::string paste;  // ditto
};

// The two stored values of the file; empty ones when the file or a key is missing. Throws
// wd::base::FileError when the file exists but cannot be read.
ShortcutKeyValues ReadShortcutKeyValues(const std::string& path);
// Writes "paste" then "snip", each between double quotes, into the file's hot-key section
// (made as "HotKey" when missing); every other line and section stays. Atomic: a failure
// leaves the old file. Throws wd::base::Error (a value that could not be read back) or
// FileError.
void WriteShortcutKeyValues(const std::string& path, const ShortcutKeyValues& values);

}  // namespace wd::core
