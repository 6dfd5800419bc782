#include "bridge/render/page_text.h"

#include <jsc/jsc.h>

#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "platform/base/glib_ptr.h"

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

}  // namespace wd::bridge
