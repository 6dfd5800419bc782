#include "bridge/common/flat_request.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/base/json_text.h"
#include "platform/base/text.h"

namespace wd::bridge {

namespace {

bool IsSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

size_t SkipSpace(std::string_view text, size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What a byte is inside a string.
enum ByteClass : uint8_t { kPlain, kSlash, kQuote, kBackslash, kControl, kNonAscii };

constexpr std::array<uint8_t, 256> kByteClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (size_t c = 0; c < classes.size(); ++c) {
    classes[c] = c < 0x20    ? kControl
                 : c >= 0x80 ? kNonAscii
                 : c == '"'  ? kQuote
                 : c == '\\' ? kBackslash
                 : c == '/'  ? kSlash
                             : kPlain;
  }
  return classes;
}();

ByteClass ClassAt(std::string_view text, size_t at) {
  return static_cast<ByteClass>(kByteClasses[static_cast<unsigned char>(text[at])]);
}

// The place of the first byte from `at` on that is not kPlain, or the text's end.
size_t PlainEnd(std::string_view text, size_t at) {
  while (at < text.size() && ClassAt(text, at) == kPlain) ++at;
  return at;
}

// The length of the valid UTF-8 character of two to four bytes at `at`, or 0.
size_t Utf8Length(std::string_view text, size_t at) {
  size_t end = at;
  base::DecodeUtf8(text, end);  // a malformed sequence moves one byte
  return end - at >= 2 ? end - at : 0;
}

// The escape at `at` (after its backslash), decoded onto `out`; `at` moves past it. The
// escape of a lone surrogate is refused: the lenient reader mends it.
bool DecodeEscape(std::string_view text, size_t& at, std::string& out) {
  if (at + 1 >= text.size()) return false;
  char plain = 0;
  switch (text[at + 1]) {
    case '"':
    case '\\':
    case '/':
      plain = text[at + 1];
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return false;
  }
  if (plain != 0) {
    out += plain;
    at += 2;
    return true;
  }
  const std::optional<char16_t> unit = base::EscapedUnit(text, at);
  if (!unit || base::IsLowSurrogate(*unit)) return false;
  at += 6;
  char32_t cp = *unit;
  if (base::IsHighSurrogate(*unit)) {
    const std::optional<char16_t> low = base::EscapedUnit(text, at);
    if (!low || !base::IsLowSurrogate(*low)) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    at += 6;
  }
  base::AppendUtf8(out, cp);
  return true;
}

// An integer as the library reads it without a fraction or exponent: within 64 bits, signed
// when negative. "-0" reads as 0, which would not be its own text.
bool IsPlainInteger(std::string_view number) {
  const char* end = number.data() + number.size();
  if (number[0] == '-') {
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    return error == std::errc() && stop == end && value != 0;
  }
  uint64_t value = 0;
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  return error == std::errc() && stop == end;
}

// The number at `at` (JSON's grammar), when it is a plain integer; `at` moves past it.
bool ReadInteger(std::string_view text, size_t& at, std::string_view& value) {
  const size_t start = at;
  if (text[at] == '-') ++at;
  if (at >= text.size() || !IsDigit(text[at])) return false;
  if (text[at] == '0') {
    ++at;
  } else {
    while (at < text.size() && IsDigit(text[at])) ++at;
  }
  if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')) return false;
  value = text.substr(start, at - start);
  return IsPlainInteger(value);
}

// A hash of the name's length and of its first and last eight bytes (names are mostly short;
// names of equal hashes are compared in full).
uint64_t NameHash(std::string_view name) {
  uint64_t head = 0;
  uint64_t tail = 0;
  if (name.size() >= 8) {
    std::memcpy(&head, name.data(), 8);
    std::memcpy(&tail, name.data() + name.size() - 8, 8);
  } else {
    for (const char c : name) head = head << 8 | static_cast<unsigned char>(c);
  }
  const uint64_t hash =
      (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ name.size()) * 0xFF51AFD7ED558CCDull;
  return hash ^ (hash >> 29);
}

}  // namespace

inline bool FlatRequest::ReadString(std::string_view text, size_t& at, std::string_view& value,
                                    bool& plain) {
  const size_t start = ++at;  // past the quote
  // Most strings are plain and end here.
  at = PlainEnd(text, at);
  if (at < text.size() && ClassAt(text, at) == kQuote) {
    value = text.substr(start, at - start);
    plain = true;
    ++at;
    return true;
  }
  return ReadOtherString(text, start, at, value, plain);
}

bool FlatRequest::ReadOtherString(std::string_view text, size_t start, size_t& at,
                                  std::string_view& value, bool& plain) {
  plain = false;
  // Characters as they stand, until the end or the first escape.
  for (;;) {
    at = PlainEnd(text, at);
    if (at >= text.size()) return false;
    const ByteClass c = ClassAt(text, at);
    if (c == kQuote) {
      value = text.substr(start, at - start);
      ++at;
      return true;
    }
    if (c == kBackslash) break;
    if (c == kControl) return false;
    const size_t length = c == kSlash ? 1 : Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  // A string with escapes is decoded into decoded_, which holds every decoded string of the
  // request: reserved once for all of them (none is longer than its escaped form), so the
  // views into it stay valid.
  if (decoded_.capacity() < text.size()) decoded_.reserve(text.size());
  const size_t first = decoded_.size();
  decoded_.append(text.substr(start, at - start));
  while (at < text.size()) {
    const ByteClass c = ClassAt(text, at);
    if (c == kQuote) {
      value = std::string_view(decoded_).substr(first);
      ++at;
      return true;
    }
    if (c == kBackslash) {
      if (!DecodeEscape(text, at, decoded_)) return false;
      continue;
    }
    if (c == kControl) return false;
    const size_t from = at;
    if (c == kNonAscii) {
      const size_t length = Utf8Length(text, at);
      if (length == 0) return false;
      at += length;
    } else {
      ++at;
    }
    at = PlainEnd(text, at);
    decoded_.append(text.substr(from, at - from));
  }
  return false;
}

FlatRequest::FlatRequest(std::span<const std::string_view> names) : names_(names) {
  if (names.size() > 64) throw std::invalid_argument("FlatRequest: more than 64 names");
}

size_t FlatRequest::PlaceOf(std::string_view name, size_t& next) const {
  if (next < names_.size() && name == names_[next]) return next++;
  for (size_t place = 0; place < names_.size(); ++place) {
    if (name == names_[place]) {
      next = place + 1;
      return place;
    }
  }
  return names_.size();
}

bool FlatRequest::Read(std::string_view text) {
  members_.clear();
  members_.reserve(32);
  decoded_.clear();
  size_t next = 0;
  uint64_t found = 0;  // the places found so far
  size_t others = 0;   // members whose names are not among names_
  size_t at = SkipSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return false;
  at = SkipSpace(text, at + 1);
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      Member member{};
      const size_t begin = at;
      bool plainName = false;
      bool plainValue = true;
      if (at >= text.size() || text[at] != '"' || !ReadString(text, at, member.name, plainName))
        return false;
      bool tight = at + 1 < text.size() && text[at] == ':' && !IsSpace(text[at + 1]);
      at = SkipSpace(text, at);
      if (at >= text.size() || text[at] != ':') return false;
      at = SkipSpace(text, at + 1);
      if (at >= text.size()) return false;
      const char c = text[at];
      if (c == '"') {
        member.type = Type::kString;
        if (!ReadString(text, at, member.value, plainValue)) return false;
      } else if (c == '-' || IsDigit(c)) {
        member.type = Type::kLiteral;
        if (!ReadInteger(text, at, member.value)) return false;
      } else {
        // true, false or null; objects and arrays are the lenient reader's.
        member.type = c == 'n' ? Type::kNull : Type::kLiteral;
        member.value = c == 'n' ? "null" : c == 't' ? "true" : "false";
        if (text.substr(at, member.value.size()) != member.value) return false;
        at += member.value.size();
      }
      member.source = text.substr(begin, at - begin);
      member.verbatim = tight && plainName && plainValue;
      member.place = PlaceOf(member.name, next);
      if (member.place < names_.size()) {
        const uint64_t bit = uint64_t{1} << member.place;
        if ((found & bit) != 0) return false;  // a repeated name
        found |= bit;
      } else {
        ++others;
      }
      members_.push_back(member);
      at = SkipSpace(text, at);
      if (at >= text.size()) return false;
      if (text[at] == '}') {
        ++at;
        break;
      }
      if (text[at] != ',') return false;
      at = SkipSpace(text, at + 1);
    }
  }
  // Text after the object is the lenient reader's to ignore.
  return SkipSpace(text, at) == text.size() && (others < 2 || !HasRepeatedOtherName());
}

bool FlatRequest::HasRepeatedOtherName() const {
  // Open addressing in a table at least twice the members' number.
  constexpr uint32_t kEmpty = UINT32_MAX;
  std::array<uint32_t, 128> small;
  std::vector<uint32_t> large;
  size_t size = small.size();
  while (size < members_.size() * 2) size *= 2;
  uint32_t* slots = small.data();
  if (size > small.size()) {
    large.resize(size);
    slots = large.data();
  }
  std::fill(slots, slots + size, kEmpty);
  for (uint32_t i = 0; i < members_.size(); ++i) {
    if (members_[i].place < names_.size()) continue;
    size_t slot = NameHash(members_[i].name) & (size - 1);
    for (; slots[slot] != kEmpty; slot = (slot + 1) & (size - 1)) {
      if (members_[slots[slot]].name == members_[i].name) return true;
    }
    slots[slot] = i;
  }
  return false;
}

}  // namespace wd::bridge
