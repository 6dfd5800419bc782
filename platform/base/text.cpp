/*
 * Converts among UTF-8, UTF-16 and code points, repairs and checks UTF-8, and compares text
 * case-insensitively. Every decoding path goes through DecodeUtf8, which marks a malformed byte by
 * returning U+FFFD after advancing one byte. Callers tell that apart from a real U+FFFD, which
 * spans three bytes. SameTextLocale turns to GLib's case folding only when either text is not pure
 * ASCII.
 */
#include "text.h"

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "glib_ptr.h"

namespace wd::base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, i);
    // Code points above U+FFFF become a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600,
    // which gives 0xD83D and then 0xDE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A high surrogate combines only with a low one that follows it. Any other surrogate, lone or
    // reversed, becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string ToValidUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t start = i;
    const char32_t cp = DecodeUtf8(bytes, i);
    // Only a one-byte U+FFFD marks a malformed sequence. A U+FFFD present in the input is copied
    // through as its own three bytes.
    if (cp == kReplacement && i - start == 1) {
      AppendUtf8(out, kReplacement);
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // ASCII, the bulk of most texts, eight bytes at a time.
    uint64_t word = 0;
    if (i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      // When all eight high bits are clear, the eight bytes are ASCII and are skipped without
      // decoding.
      if ((word & 0x8080808080808080u) == 0) {
        i += sizeof word;
        continue;
      }
    }
    const size_t start = i;
    if (DecodeUtf8(text, i) == kReplacement && i - start == 1) return false;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool SameTextLocale(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return SameTextAscii(a, b);
  // Case folding works on NUL-terminated text, so compare NUL-separated pieces one by one.
  for (;;) {
    const size_t na = a.find('\0');
    const size_t nb = b.find('\0');
    // Each piece is made valid UTF-8 first, because g_utf8_casefold expects valid input.
    const std::string va = ToValidUtf8(a.substr(0, na));
    const std::string vb = ToValidUtf8(b.substr(0, nb));
    const GCharPtr fa(g_utf8_casefold(va.data(), static_cast<gssize>(va.size())));
    const GCharPtr fb(g_utf8_casefold(vb.data(), static_cast<gssize>(vb.size())));
    if (std::string_view(fa.get()) != std::string_view(fb.get())) return false;
    // The pieces so far are equal, but one text has a further NUL-separated piece and the other
    // does not.
    if ((na == std::string_view::npos) != (nb == std::string_view::npos)) return false;
    if (na == std::string_view::npos) return true;
    a.remove_prefix(na + 1);
    b.remove_prefix(nb + 1);
  }
}

}  // namespace wd::base
