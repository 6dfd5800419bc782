#include "platform/base/json_text.h"

#include "platform/base/errors.h"
#include "platform/base/numtext.h"
#include "platform/base/text.h"

namespace wd::base {

namespace {

// The escape of a character below 128, or null when it stands as it is.
const char* ShortEscape(char16_t c, JsonEscapes escapes) {
  switch (c) {
    case u'"': return "\\\"";
    case u'\\': return "\\\\";
    case u'/': return escapes == JsonEscapes::kAscii ? "\\/" : nullptr;
    case u'\b': return "\\b";
    case u'\t': return "\\t";
    case u'\n': return "\\n";
    case u'\f': return "\\f";
    case u'\r': return "\\r";
    default: return nullptr;
  }
}

void AppendString(std::string& out, const std::string& text, JsonEscapes escapes) {
  out += '"';
  if (escapes == JsonEscapes::kAscii) {
    for (const char16_t unit : Utf8ToUtf16(text)) {
      if (const char* escape = ShortEscape(unit, escapes)) {
        out += escape;
      } else if (unit < 32 || unit >= 128) {
        AppendUnicodeEscape(out, unit);
      } else {
        out += static_cast<char>(unit);
      }
    }
  } else {
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (const char* escape = ShortEscape(c, escapes)) {
        out += escape;
      } else if (c < 32) {
        AppendUnicodeEscape(out, c);
      } else {
        out += ch;
      }
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const nlohmann::ordered_json& value, JsonEscapes escapes) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, name, escapes);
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
      AppendString(out, value.get_ref<const std::string&>(), escapes);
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

std::string JsonMemberText(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool BooleanText(std::string_view text) {
  if (SameTextAscii(text, "true")) return true;
  if (SameTextAscii(text, "false")) return false;
  double number = 0;
  if (TryParseFloat(text, number)) return number != 0;
  throw Error("'" + ToValidUtf8(text) + "' is not a valid boolean value");
}

void AppendUnicodeEscape(std::string& out, char16_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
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
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string JsonText(const nlohmann::ordered_json& value, JsonEscapes escapes) {
  std::string out;
  AppendValue(out, value, escapes);
  return out;
}

}  // namespace wd::base
