/*
 * Turns a virtual key and its Ctrl/Alt/Shift state into the "code, key" hotkey value kept in
 * plugins/sc2/config.ini, turns such a value back into display text like "Ctrl+A", and reads and
 * writes the snip and paste values. QtHotkeyCode builds the code from QtKeyBase, the offset of
 * VirtualKeyToQtOffset and the modifier constants. HotkeyValueToDisplayText takes the same base
 * and offset back off the stored code, so these three must change together. Values are written
 * inside double quotes and read back without them.
 */
#include "core/common/snipaste_keys.h"

#include "core/common/common.h"
#include "platform/base/ini_file.h"
#include "platform/base/numtext.h"

namespace wd::core {

namespace {

constexpr char kReadSection[] = "Hotkey";
constexpr char kWriteSection[] = "HotKey";

// Codes from 128 up are shifted down by 127 and smaller codes are kept: 188 gives 61, and 'A' (65)
// stays 65.
int32_t QtKeyBase(int virtualKey) { return virtualKey >= 128 ? virtualKey - 127 : virtualKey; }

// The value between one pair of surrounding double quotes, as the INI functions read it.
std::string Unquoted(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// QtHotkeyCode adds this offset to QtKeyBase and HotkeyValueToDisplayText subtracts it again, so a
// change here alters stored values in both directions. Examples: 188 gives 61 - 17 = 44, 192 gives
// 65 + 31 = 96, 222 gives 95 - 56 = 39, and keys 112 to 123 all get 0xFFFFC0.
int32_t VirtualKeyToQtOffset(int virtualKey) {
  if (virtualKey >= 112 && virtualKey <= 123) return 0xFFFFC0;
  switch (virtualKey) {
    case 187:
      return 1;
    case 188:
    case 189:
    case 190:
    case 191:
      return -17;
    case 192:
      return 31;
    case 219:
    case 220:
    case 221:
      return -1;
    case 222:
      return -56;
    default:
      return 0;
  }
}

std::string KeyDisplayName(int virtualKey) {
  if (virtualKey == 32) return "空格";
  // Digits and upper-case letters use their own code as the character, 112 to 123 become F1 to
  // F12, and keys not listed give the empty text.
  if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
    return std::string(1, static_cast<char>(virtualKey));
  if (virtualKey >= 112 && virtualKey <= 123) return "F" + std::to_string(virtualKey - 111);
  switch (virtualKey) {
    case 186:
      return ";";
    case 187:
      return "=";
    case 188:
      return ",";
    case 189:
      return "-";
    case 190:
      return ".";
    case 191:
      return "/";
    case 192:
      return "`";
    case 219:
    case 220:
    case 221:
      // 219 - 128 = 91 gives '[', and 220 and 221 give the next two characters.
      return std::string(1, static_cast<char>(virtualKey - 128));
    case 222:
      return "'";
    default:
      return {};
  }
}

int32_t QtHotkeyCode(int virtualKey, ShiftState shift) {
  int32_t code = QtKeyBase(virtualKey) + VirtualKeyToQtOffset(virtualKey);
  if (shift.ctrl) code += kQtControlModifier;
  if (shift.alt) code += kQtAltModifier;
  if (shift.shift) code += kQtShiftModifier;
  return code;
}

std::string ModifierDisplayText(ShiftState shift) {
  std::string text;
  if (shift.ctrl) text += "Ctrl+";
  if (shift.alt) text += "Alt+";
  if (shift.shift) text += "Shift+";
  return text;
}

// Example: 'A' with Ctrl gives the sum 65 + kQtControlModifier, then ", 65". The second number
// keeps the virtual key, so the display text can be rebuilt from the value.
std::string HotkeyValue(int virtualKey, ShiftState shift) {
  return std::to_string(QtHotkeyCode(virtualKey, shift)) + ", " + std::to_string(virtualKey);
}

std::string HotkeyValueToDisplayText(std::string_view value) {
  if (value.empty()) return {};
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos) return {};
  int32_t code = 0;
  int32_t key = 0;
  if (!base::TryParseInt32(value.substr(0, comma), code) ||
      !base::TryParseInt32(value.substr(comma + 1), key))
    return {};
  // Wide enough that no pair of 32-bit numbers overflows.
  int64_t modifiers = int64_t{code} - key - VirtualKeyToQtOffset(key);
  // This undoes QtKeyBase's subtraction of 127, leaving only the sum of the modifier constants.
  if (key >= 128) modifiers += 127;
  std::string prefix;
  // Every non-empty modifier combination is tried, and a remainder that matches none leaves the
  // prefix empty, so only the key's name is shown.
  for (int held = 1; held < 8; ++held) {
    const ShiftState shift{(held & 1) != 0, (held & 2) != 0, (held & 4) != 0};
    const int64_t flags = (shift.ctrl ? kQtControlModifier : 0) + (shift.alt ? kQtAltModifier : 0) +
                          (shift.shift ? kQtShiftModifier : 0);
    if (modifiers == flags) prefix = ModifierDisplayText(shift);
  }
  return prefix + KeyDisplayName(key);
}

std::string SnipasteConfigPath() { return ExeDir() + "plugins/sc2/config.ini"; }

ShortcutKeyValues ReadShortcutKeyValues(const std::string& path) {
  base::IniFile ini;
  ini.LoadFromFile(path);
  // Unquoted strips one surrounding pair of double quotes and leaves any other value as it was
  // read.
  return {Unquoted(ini.ReadString(kReadSection, "snip")),
          Unquoted(ini.ReadString(kReadSection, "paste"))};
}

void WriteShortcutKeyValues(const std::string& path, const ShortcutKeyValues& values) {
  base::IniFile ini;
  // The existing file is loaded first, so the save starts from its current contents.
  ini.LoadFromFile(path);
  // An existing section keeps its spelling: the names compare without regard to case.
  ini.WriteString(kWriteSection, "paste", "\"" + values.paste + "\"");
  ini.WriteString(kWriteSection, "snip", "\"" + values.snip + "\"");
  ini.SaveToFile(path);
}

}  // namespace wd::core
