#include "platform/base/json_text.h"

#include <nlohmann/json.hpp>

#include "platform/base/errors.h"
#include "platform/base/numtext.h"
#include "platform/base/text.h"

namespace wd::base {

namespace {

// The escape of a character below 128, or null when it stands as it is.
const char* ShortEscape(char16_t c, JsonEscapes escapes) {
  switch (c) {
    case u'"':
      return "\\\"";
    case u'\\':
      return "\\\\";
    case u'/':
      return escapes != JsonEscapes::kMinimal ? "\\/" : nullptr;
    case u'\b':
      return "\\b";
    case u'\t':
      return "\\t";
    case u'\n':
      return "\\n";
    case u'\f':
      return "\\f";
    case u'\r':
      return "\\r";
    default:
      return nullptr;
  }
}

// The UTF-16 unit of the four hex digits at `at`, or none.
std::optional<char16_t> HexUnit(std::string_view text, size_t at) {
  // All four digits must lie inside the text before any is read.
  if (at + 4 > text.size()) return std::nullopt;
  char16_t unit = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    // For "00e9" the unit grows 0x0, 0x00, 0x00E, 0x00E9.
    unit = static_cast<char16_t>(unit << 4 | digit);
  }
  return unit;
}

// Whether the character `c` below 128 is written as it is.
bool StandsAsItIs(unsigned char c, JsonEscapes escapes) {
  // Below 32, '"' and '\' always need an escape; '/' only outside kMinimal.
  return c >= 32 && c != '"' && c != '\\' && (c != '/' || escapes == JsonEscapes::kMinimal);
}

// The \u escapes of the code point `cp`: two UTF-16 units past U+FFFF.
void AppendCodePointEscape(std::string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // For U+1F600, cp - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF =
    // 0x200 gives 0xDE00.
    AppendUnicodeEscape(out, static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    AppendUnicodeEscape(out, static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    AppendUnicodeEscape(out, static_cast<char16_t>(cp));
  }
}

constexpr char32_t kReplacementChar = 0xFFFD;
constexpr char kReplacementCharUtf8[] = "\xEF\xBF\xBD";

void AppendValue(std::string& out, const nlohmann::ordered_json& value, JsonEscapes escapes) {
  // Numbers, Booleans and null fall to the library's dump; binary and discarded values have no
  // JSON form and become null.
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      // ordered_json keeps members in insertion order, so the text follows that order.
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, name, escapes);
        out += ':';
        AppendValue(out, member, escapes);
      }
      out += '}';
      break;
    }
    case nlohmann::ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        AppendValue(out, element, escapes);
      }
      out += ']';
      break;
    }
    case nlohmann::ordered_json::value_t::string:
      AppendJsonString(out, value.get_ref<const std::string&>(), escapes);
      break;
    case nlohmann::ordered_json::value_t::binary:
    case nlohmann::ordered_json::value_t::discarded:
      out += "null";
      break;
    default:
      out += value.dump();
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, JsonEscapes escapes) {
  out += '"';
  // Runs of characters that stand as they are go out in one piece.
  size_t plain = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A non-ASCII byte joins the plain run only in kMinimal, where bytes are copied as they stand,
    // invalid UTF-8 included.
    if (c < 128 ? StandsAsItIs(c, escapes) : escapes == JsonEscapes::kMinimal) {
      ++i;
      continue;
    }
    const size_t start = i;
    if (c < 128) {
      ++i;
      // The pending plain run goes out first, so the escape lands in its place.
      out.append(text.data() + plain, start - plain);
      if (const char* escape = ShortEscape(c, escapes)) {
        out += escape;
      } else {
        AppendUnicodeEscape(out, c);
      }
    } else {
      const char32_t cp = DecodeUtf8(text, i);
      // A U+FFFD that is really in the text takes three bytes, so only a one-byte result counts as
      // invalid.
      const bool invalid = cp == kReplacementChar && i - start == 1;
      // A valid sequence stays in the plain run: plain is not moved, so the run goes on past it.
      if (escapes == JsonEscapes::kUtf8 && !invalid) continue;
      out.append(text.data() + plain, start - plain);
      if (escapes == JsonEscapes::kUtf8) {
        out += kReplacementCharUtf8;
      } else {
        AppendCodePointEscape(out, cp);
      }
    }
    plain = i;
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

std::string AsciiJsonText(std::string text) {
  // ASCII text is returned from the parameter, moved rather than copied.
  if (IsAscii(text)) return text;
  std::string out;
  // Room for some growth only; each escape needs six or twelve bytes.
  out.reserve(text.size() + text.size() / 2);
  size_t plain = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 128) {
      ++i;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    // Structural JSON characters are ASCII, so only string content reaches here.
    AppendCodePointEscape(out, DecodeUtf8(text, i));
    plain = i;
  }
  out.append(text.data() + plain, text.size() - plain);
  return out;
}

std::string JsonMemberText(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  // Compact output without ASCII escaping; the replace handler turns invalid UTF-8 in strings into
  // U+FFFD instead of throwing.
  return it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool BooleanText(std::string_view text) {
  if (SameTextAscii(text, "true")) return true;
  if (SameTextAscii(text, "false")) return false;
  double number = 0;
  // "0.0" gives false and "2" gives true; any other text throws below.
  if (TryParseFloat(text, number)) return number != 0;
  throw Error("'" + ToValidUtf8(text) + "' is not a valid boolean value");
}

void AppendUnicodeEscape(std::string& out, char16_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  // Shifts 12, 8, 4 and 0 take the digits from the top, so 0x00E9 gives "00e9".
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

bool JsonDepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With limit 1, "[[1]]" fails at the second '['. Only nesting is checked; stray closers
      // merely lower the count.
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

bool IsOneJsonValue(std::string_view text) {
  // The depth is checked first, so deep text never reaches the library's parser.
  return JsonDepthWithin(text) && nlohmann::json::accept(text);
}

std::optional<char16_t> EscapedUnit(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  return HexUnit(text, at + 2);
}

std::optional<std::string> LoneSurrogateEscapesReplaced(std::string_view text) {
  // Every backslash starts an escape: inside strings that is the grammar, and outside them a
  // backslash makes the text invalid whatever follows.
  std::optional<std::string> out;
  size_t copied = 0;
  size_t at = text.find('\\');
  while (at != std::string_view::npos) {
    const std::optional<char16_t> unit = EscapedUnit(text, at);
    size_t next = at + 2;
    if (unit) {
      next = at + 6;
      const std::optional<char16_t> low =
          IsHighSurrogate(*unit) ? EscapedUnit(text, next) : std::nullopt;
      if (low && IsLowSurrogate(*low)) {
        next += 6;
      } else if (IsHighSurrogate(*unit) || IsLowSurrogate(*unit)) {
        // The copy is made only at the first replacement, so text without lone surrogates gives
        // none.
        if (!out) out.emplace();
        out->append(text.substr(copied, at - copied));
        *out += "\\ufffd";
        copied = next;
      }
    }
    at = next < text.size() ? text.find('\\', next) : std::string_view::npos;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

std::string JsonText(const nlohmann::ordered_json& value, JsonEscapes escapes) {
  std::string out;
  AppendValue(out, value, escapes);
  return out;
}

}  // namespace wd::base
