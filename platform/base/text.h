// Text in the client is UTF-8 (std::string), which is also the system code page ("ANSI").
// UTF-16 (std::u16string) appears only where a format counts UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

namespace wd::base {

// UTF-8 to UTF-16. Each malformed UTF-8 sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Decodes the code point at text[i] (i < text.size()) and advances i past it. A malformed
// sequence (overlong form, surrogate, beyond U+10FFFF, cut short) gives U+FFFD and advances i by
// one byte. Inline: converters call it for every character.
inline char32_t DecodeUtf8(std::string_view text, size_t& i) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + len > text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// The system code page is UTF-8: encoding text into it replaces what has no form there
// (malformed sequences) by U+FFFD, and so does decoding bytes from it.
std::string ToValidUtf8(std::string_view bytes);
// A C library's string; "" for none.
inline std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool IsAscii(std::string_view text);
// Whether `text` is well-formed UTF-8 (what ToValidUtf8 would give back unchanged).
bool IsValidUtf8(std::string_view text);

// ASCII letters only; other bytes are left as they are.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// Case-insensitive equality under the user's locale (full Unicode case folding).
bool SameTextLocale(std::string_view a, std::string_view b);

}  // namespace wd::base
