/*
 * Reads the tool's two hot keys from an INI file. ReadHotkeyConfig loads the file, ReadKey reads
 * each value from section "Hotkey" and logs it, and ParseHotkey turns the text into two integers.
 * A load that returns false or throws base::Error gives a config with both keys empty.
 */
#include "hotkeys.h"

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/ini_file.h"
#include "platform/base/numtext.h"

namespace wd::sc2 {

namespace {

// Strips spaces and tabs at both ends; an empty or all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<Hotkey> ReadKey(const base::IniFile& ini, std::string_view key) {
  const std::string value = ini.ReadString("Hotkey", key);
  const auto hotkey = ParseHotkey(value);
  base::DebugOutput(
      "Snipaste: hot key " + std::string(key) + " = " +
      (hotkey ? std::to_string(hotkey->qtCode) + ", " + std::to_string(hotkey->virtualKey)
              : std::string("none")));
  return hotkey;
}

}  // namespace

std::optional<Hotkey> ParseHotkey(std::string_view value) {
  value = Trim(value);
  // Quotes come off only when the value both starts and ends with one, then the inside is trimmed
  // again; e.g. `" 1 , 2 "` gives qtCode 1 and virtualKey 2.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = Trim(value.substr(1, value.size() - 2));
  const auto comma = value.find(',');
  // A value with no comma, including an empty or missing one, is no key.
  if (comma == std::string_view::npos) return std::nullopt;
  Hotkey hotkey;
  // The text is split at the first comma only.
  if (!base::TryParseInt32(Trim(value.substr(0, comma)), hotkey.qtCode) ||
      !base::TryParseInt32(Trim(value.substr(comma + 1)), hotkey.virtualKey))
    return std::nullopt;
  return hotkey;
}

HotkeyConfig ReadHotkeyConfig(const std::string& path) {
  base::IniFile ini;
  try {
    if (!ini.LoadFromFile(path)) return {};
  } catch (const base::Error& e) {
    base::DebugOutput(std::string("Snipaste: ") + e.what());
    return {};
  }
  return HotkeyConfig{ReadKey(ini, "snip"), ReadKey(ini, "paste")};
}

}  // namespace wd::sc2
