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
// one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i);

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
