// The tool's hot keys in config.ini beside the program: section "Hotkey", keys "snip" and
// "paste", each value "<Qt key code with modifier flags>, <Windows virtual-key code>" between
// double quotes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wd::sc2 {

struct Hotkey {
  int32_t qtCode = 0;      // Qt key code plus the modifier flags
  int32_t virtualKey = 0;  // Windows virtual-key code
};

// A stored value; empty when it is not two integers separated by a comma (quotes around the
// value and blanks around the numbers are allowed).
std::optional<Hotkey> ParseHotkey(std::string_view value);

struct HotkeyConfig {
  std::optional<Hotkey> snip;
  std::optional<Hotkey> paste;
};

// Reads the file; a missing or unreadable file gives no keys.
HotkeyConfig ReadHotkeyConfig(const std::string& path);

}  // namespace wd::sc2
