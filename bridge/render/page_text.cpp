#include "bridge/render/page_text.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/text.h"

namespace wd::bridge {

namespace {

// UTF-16 units of valid UTF-8: one per sequence, two for a sequence of four bytes.
size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

// The UTF-16 units of `utf8` into `out`, which has room for one unit per byte; how many. A
// malformed sequence becomes U+FFFD, as ToValidUtf8 makes it.
size_t ToUtf16Units(std::string_view utf8, char16_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  char16_t* const start = out;
  size_t i = 0;
  while (i < utf8.size()) {
    // ASCII, eight bytes at a time.
    uint64_t word = 0;
    if (utf8.size() - i >= 8 &&
        (std::memcpy(&word, bytes + i, 8), (word & 0x8080808080808080u) == 0)) {
      for (int k = 0; k < 8; ++k) *out++ = bytes[i + k];
      i += 8;
      continue;
    }
    const char32_t point = base::DecodeUtf8(utf8, i);
    if (point < 0x10000) {
      *out++ = static_cast<char16_t>(point);
    } else {
      *out++ = static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return static_cast<size_t>(out - start);
}

}  // namespace

bool IsWholePageText(std::string_view utf8, double length) {
  return static_cast<double>(Utf16Length(utf8)) == length;
}

std::string PageText(JSCValue* value, double length) {
  const base::GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data =
      bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  std::string text(data != nullptr ? data : "", data != nullptr ? size : 0);
  // The conversion stops at a lone surrogate; the string's own length tells whether it did.
  if (IsWholePageText(text, length)) return text;
  // JSON text writes a lone surrogate as its escape, which the reader takes as U+FFFD.
  const base::GCharPtr json(jsc_value_to_json(value, 0));
  const Json read = json ? ReadLenient(json.get()) : Json();
  return read.is_string() ? read.get<std::string>() : text;
}

JSCValue* NewPageString(JSCContext* context, std::string_view text) {
  // The engine converts the text into a string of its own at once: no copy to hand it over.
  const base::GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
  return jsc_value_new_string_from_bytes(context, bytes.get());
}

JSValueRef NewPageStringValue(JSContextRef context, std::string_view text) {
  const auto units = std::make_unique_for_overwrite<char16_t[]>(text.size());
  JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.get()),
                                                    ToUtf16Units(text, units.get()));
  const JSValueRef value = JSValueMakeString(context, string);
  JSStringRelease(string);
  return value;
}

}  // namespace wd::bridge
