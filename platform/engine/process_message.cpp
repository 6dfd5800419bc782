#include "platform/engine/process_message.h"

#include <glib.h>

#include <utility>

namespace wd::engine {

namespace {

const GVariantType* ArgsType() { return G_VARIANT_TYPE("aay"); }

}  // namespace

GVariant* ArgsToVariant(std::vector<std::string> args) {
  // Written in GVariant's own serialized form, so the message is not serialized (copied)
  // again: the arguments one after another, then the end of each as a little-endian offset,
  // as wide as the whole size needs.
  size_t body = 0;
  for (const std::string& arg : args) body += arg.size();
  size_t width = 8;
  for (const size_t narrower : {1, 2, 4}) {
    if (body + narrower * args.size() <= (size_t{1} << (8 * narrower)) - 1) {
      width = narrower;
      break;
    }
  }
  // One argument (an answer) keeps its buffer, with the offset on its end.
  std::string data;
  if (args.size() == 1) {
    data = std::move(args[0]);
  } else {
    data.reserve(body + width * args.size());
    for (const std::string& arg : args) data += arg;
  }
  size_t end = 0;
  for (const std::string& arg : args) {
    end += args.size() == 1 ? body : arg.size();
    for (size_t byte = 0; byte < width; ++byte) data += static_cast<char>(end >> (8 * byte) & 0xFF);
  }
  auto* owned = new std::string(std::move(data));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
  GVariant* variant = g_variant_new_from_bytes(ArgsType(), bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

GVariant* TextToVariant(std::string text) {
  auto* owned = new std::string(std::move(text));
  // The string's own terminating NUL is the NUL after the text.
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size() + 1,
      +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

std::optional<std::string_view> TextOfVariant(GVariant* value) {
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
  if (data == nullptr || size == 0 || data[size - 1] != '\0') return {};
  return std::string_view(data, size - 1);
}

std::vector<std::string_view> ArgViews(GVariant* value) {
  std::vector<std::string_view> args;
  if (value == nullptr || !g_variant_is_of_type(value, ArgsType())) return args;
  const gsize count = g_variant_n_children(value);
  args.reserve(count);
  for (gsize i = 0; i < count; ++i) {
    gsize length = 0;
    // The child shares its parent's data, which outlives it.
    GVariant* child = g_variant_get_child_value(value, i);
    const auto* bytes =
        static_cast<const char*>(g_variant_get_fixed_array(child, &length, sizeof(char)));
    args.emplace_back(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    g_variant_unref(child);
  }
  return args;
}

std::vector<std::string> ArgsFromVariant(GVariant* value) {
  const std::vector<std::string_view> views = ArgViews(value);
  return {views.begin(), views.end()};
}

}  // namespace wd::engine
