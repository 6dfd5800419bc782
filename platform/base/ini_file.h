// INI files: "[section]" headers and "key=value" lines.
//
// Section and key names compare case-insensitively (ASCII letters); the spelling that was
// written first is kept. Names and values are trimmed of surrounding spaces and tabs when read,
// so such spaces do not survive a round trip; values keep any quotes they have. Lines that are
// neither headers nor values (comments starting with ';' or '#', blank lines, anything else)
// are kept in place and written back unchanged. A section that appears twice is read as one
// (the later lines join the first), and of two equal keys in a section the first one counts.
//
// Loading accepts LF and CR LF line ends (CRs before the LF belong to the line end) and
// leading UTF-8 byte order marks; saving writes LF and no mark, through WriteFileAtomic. What
// is loaded saves to a text that loads back to the same content.
//
// Not thread-safe: an IniFile object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wd::base {

class IniFile {
 public:
  IniFile() = default;

  // Replaces the content by the file's. A missing file gives an empty content and false.
  // Throws FileError when the file exists but cannot be read.
  bool LoadFromFile(const std::string& path);
  void LoadFromText(std::string_view text);

  // Writes ToText() to `path` through WriteFileAtomic (the folder must exist). Throws FileError.
  void SaveToFile(const std::string& path, unsigned mode = 0644) const;
  std::string ToText() const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // Section names and the keys of one section, in file order, each name once.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = "") const;
  // Decimal text, or hexadecimal after "$" or "0x"; `def` when missing or not a 32-bit integer.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // An integer (non-zero is true) or true/false, yes/no, on/off in any case; else `def`.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Writing creates the section and the key as needed. Names must not be empty (keys) and must
  // not hold line breaks or NUL; a key must not hold '=' nor start with '[', ';' or '#'; a
  // section must not hold ']'; a value must not hold line breaks or NUL. Such names or values
  // could not be read back, so they throw Error and change nothing.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

  // Adds an empty section unless it exists. Same name rules as above.
  void AddSection(std::string_view section);
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  // One line of a section: a value (key not empty) or a line kept as it stands (raw).
  struct Line {
    std::string key;
    std::string value;
    std::string raw;  // the original text; empty for a value written since loading
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };

  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  const Line* FindLine(std::string_view section, std::string_view key) const;
  Section& SectionForWrite(std::string_view name);

  std::vector<std::string> preamble_;  // lines before the first section header
  std::vector<Section> sections_;
};

}  // namespace wd::base
