#include "platform/engine/process_message.h"

#include <glib.h>

#include <utility>

namespace wd::engine {

namespace {

const GVariantType* ArgsType() { return G_VARIANT_TYPE("aay"); }

}  // namespace

GVariant* ArgsToVariant(std::vector<std::string> args) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, ArgsType());
  for (std::string& arg : args) {
    auto* owned = new std::string(std::move(arg));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        +[](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    g_variant_builder_add_value(&builder,
                                g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
    g_bytes_unref(bytes);
  }
  return g_variant_builder_end(&builder);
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
