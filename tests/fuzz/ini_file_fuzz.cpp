// Feeds arbitrary text to the INI reader. What it loads must save to a text that loads back to
// the same content: the same sections, keys and values, and the same text once more. A value
// written into it must read back after a save and a load (without its surrounding blanks).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/ini_file.h"

namespace {

using wd::base::IniFile;

bool SameContent(const IniFile& a, const IniFile& b) {
  if (a.Sections() != b.Sections()) return false;
  for (const std::string& section : a.Sections()) {
    if (a.Keys(section) != b.Keys(section)) return false;
    for (const std::string& key : a.Keys(section)) {
      if (a.ReadString(section, key) != b.ReadString(section, key)) return false;
    }
  }
  return true;
}

// Loads `text` and checks that its saved form is a fixed point.
void CheckRoundTrip(std::string_view text, IniFile& loaded) {
  loaded.LoadFromText(text);
  const std::string saved = loaded.ToText();
  IniFile again;
  again.LoadFromText(saved);
  if (again.ToText() != saved || !SameContent(loaded, again)) std::abort();
}

std::string_view TrimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IniFile ini;
  CheckRoundTrip(text, ini);

  // The input's first line, cut in three, as a section, a key and a value to write.
  const std::string_view line = text.substr(0, text.find('\n'));
  const size_t part = line.size() / 3;
  const std::string section(line.substr(0, part));
  const std::string key(line.substr(part, part));
  const std::string_view value = line.substr(2 * part);
  try {
    ini.WriteString(section, key, value);
  } catch (const wd::base::Error&) {
    return 0;  // names and values that could not be read back are refused
  }
  IniFile written;
  CheckRoundTrip(ini.ToText(), written);
  if (written.ReadString(section, key, "\n") != TrimBlanks(value)) std::abort();
  return 0;
}
