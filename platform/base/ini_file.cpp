/*
 * Parses INI text into a preamble of raw lines and a list of sections whose lines keep their
 * original text and, for key=value lines, the trimmed key and value. Reads go through FindSection
 * and FindLine, which compare names case-insensitively and take the first match. Writes check
 * names and values first, then reach the section through SectionForWrite. A value changed by a
 * write drops its raw text, so ToText rebuilds that line as key=value, while every untouched line
 * is written back byte for byte.
 */
#include "ini_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "errors.h"
#include "file.h"
#include "numtext.h"
#include "text.h"

namespace wd::base {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only spaces and tabs count; an all-blank string gives an empty view, and " a\t" gives "a".
std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length keeps the NUL in the set; the char pointer constructor would stop at it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void CheckSectionName(std::string_view section) {
  // A name with surrounding spaces or tabs would come back trimmed on load, so it is refused
  // rather than silently changed.
  if (HasLineBreakOrNul(section) || section.find(']') != std::string_view::npos ||
      Trim(section).size() != section.size()) {
    throw Error("Invalid INI section name \"" + ToValidUtf8(section) + "\"");
  }
}

void CheckKeyName(std::string_view key) {
  // Each refused form would read back as something else: '=' splits the key, '[' can start a
  // header, ';' and '#' start a comment.
  if (key.empty() || HasLineBreakOrNul(key) || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';' || key.front() == '#' ||
      Trim(key).size() != key.size()) {
    throw Error("Invalid INI key name \"" + ToValidUtf8(key) + "\"");
  }
}

void CheckValue(std::string_view value) {
  if (HasLineBreakOrNul(value)) throw Error("Invalid INI value");
}

}  // namespace

bool IniFile::LoadFromFile(const std::string& path) {
  struct stat st {};
  // Only an absent path counts as missing; any other stat failure is left to ReadFileBytes to
  // report.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    // The old content is cleared even when there is no file.
    LoadFromText({});
    return false;
  }
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  LoadFromText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

void IniFile::LoadFromText(std::string_view text) {
  preamble_.clear();
  sections_.clear();
  // Marks that a tool prepended more than once are all marks, not text of the first line.
  while (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());

  Section* current = nullptr;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a newline the rest of the text is the last line, so a final line without LF is still
    // read.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Every CR before the LF belongs to the line end: one kept would be dropped by the next
    // load of the saved text.
    while (line.ends_with('\r')) line.remove_suffix(1);

    const std::string_view t = Trim(line);
    // A header runs from '[' to the first ']'; text after it is not kept, so "[a] x" saves as
    // "[a]". A '[' without ']' falls through to the value and raw-line handling below.
    if (t.starts_with('[')) {
      const size_t close = t.find(']');
      if (close != std::string_view::npos) {
        const std::string_view name = Trim(t.substr(1, close - 1));
        current = FindSection(name);
        // A repeated header reuses the first section, so its lines join the earlier ones. The
        // pointer is taken after emplace_back, so growth of sections_ cannot leave it dangling.
        if (current == nullptr) current = &sections_.emplace_back(Section{std::string(name), {}});
        continue;
      }
    }
    Line entry;
    entry.raw = std::string(line);
    const size_t eq = t.find('=');
    // For "  Name = a=b " the split at the first '=' gives key "Name" and value "a=b". A line "=x"
    // gets an empty key and so can never be found.
    if (!t.starts_with(';') && !t.starts_with('#') && eq != std::string_view::npos) {
      entry.key = std::string(Trim(t.substr(0, eq)));
      entry.value = std::string(Trim(t.substr(eq + 1)));
    }
    if (current == nullptr) {
      // Lines before any header keep only their text, so a key=value line there cannot be read by
      // key.
      preamble_.push_back(std::move(entry.raw));
    } else {
      current->lines.push_back(std::move(entry));
    }
  }
}

void IniFile::SaveToFile(const std::string& path, unsigned mode) const {
  WriteFileAtomic(path, ToText(), mode);
}

std::string IniFile::ToText() const {
  std::string out;
  for (const std::string& line : preamble_) out += line + '\n';
  for (const Section& s : sections_) {
    out += '[' + s.name + "]\n";
    for (const Line& line : s.lines) {
      // A written value (raw empty, key set) is rebuilt; a loaded value or any other line is
      // written from its raw text, spacing and case included.
      out += line.raw.empty() && !line.key.empty() ? line.key + '=' + line.value : line.raw;
      out += '\n';
    }
  }
  return out;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  for (Section& s : sections_) {
    if (SameTextAscii(s.name, name)) return &s;
  }
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  // The non-const search changes nothing, so the const overload reuses it.
  return const_cast<IniFile*>(this)->FindSection(name);
}

const IniFile::Line* IniFile::FindLine(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  // An empty key would match blank and comment lines, whose key is empty, so it finds nothing.
  if (s == nullptr || key.empty()) return nullptr;
  for (const Line& line : s->lines) {
    if (SameTextAscii(line.key, key)) return &line;
  }
  return nullptr;
}

IniFile::Section& IniFile::SectionForWrite(std::string_view name) {
  CheckSectionName(name);
  // An existing section is reused under its first spelling; only a new name is appended at the
  // end.
  if (Section* s = FindSection(name)) return *s;
  // Keep a blank line between the previous section and the new one.
  const bool separate = !sections_.empty() ? !sections_.back().lines.empty() &&
                                                 !Trim(sections_.back().lines.back().raw).empty()
                                           : !preamble_.empty() && !Trim(preamble_.back()).empty();
  if (separate) {
    if (sections_.empty()) {
      preamble_.emplace_back();
    } else {
      sections_.back().lines.push_back(Line{});
    }
  }
  return sections_.emplace_back(Section{std::string(name), {}});
}

bool IniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindLine(section, key) != nullptr;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const Section* s = FindSection(section);
  if (s == nullptr) return keys;
  for (const Line& line : s->lines) {
    if (line.key.empty()) continue;
    // Duplicates compare case-insensitively, so "A" and "a" give one entry, spelled as first met.
    const bool seen = std::any_of(keys.begin(), keys.end(),
                                  [&](const std::string& k) { return SameTextAscii(k, line.key); });
    if (!seen) keys.push_back(line.key);
  }
  return keys;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  const Line* line = FindLine(section, key);
  return line != nullptr ? line->value : std::string(def);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const Line* line = FindLine(section, key);
  int32_t value = 0;
  // A value that does not parse as a 32-bit integer gives `def`, the same as a missing key.
  return line != nullptr && TryParseInt32(line->value, value) ? value : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const Line* line = FindLine(section, key);
  if (line == nullptr) return def;
  int32_t number = 0;
  // Numbers come first: "2" and "-1" are true, "0" is false; words are tried only after that.
  if (TryParseInt32(line->value, number)) return number != 0;
  const std::string word = AsciiLower(line->value);
  if (word == "true" || word == "yes" || word == "on") return true;
  if (word == "false" || word == "no" || word == "off") return false;
  return def;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Both checks run before SectionForWrite, which checks the section name before adding anything,
  // so a refused write creates no section.
  CheckKeyName(key);
  CheckValue(value);
  Section& s = SectionForWrite(section);
  for (Line& line : s.lines) {
    if (SameTextAscii(line.key, key)) {
      // An unchanged value keeps its raw line and its original formatting.
      if (line.value != value) {
        line.value = std::string(value);
        line.raw.clear();
      }
      // Only the first of equal keys is changed, the one reads return.
      return;
    }
  }
  // A new key goes after the section's last non-blank line, before the blank separator lines.
  auto pos = s.lines.end();
  // For lines ["a=1", "", ""] pos stops at index 1, so the new key lands after "a=1" and the blank
  // lines stay between this section and the next. Written values have a key and stop the loop.
  while (pos != s.lines.begin() && std::prev(pos)->key.empty() &&
         Trim(std::prev(pos)->raw).empty()) {
    --pos;
  }
  s.lines.insert(pos, Line{std::string(key), std::string(value), {}});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  // std::to_string writes plain decimal, which ReadInteger reads back.
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::AddSection(std::string_view section) { SectionForWrite(section); }

void IniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return SameTextAscii(s.name, section); });
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr || key.empty()) return;
  // Every line with the key goes, later duplicates that reads ignore included.
  std::erase_if(s->lines, [&](const Line& line) { return SameTextAscii(line.key, key); });
}

}  // namespace wd::base
