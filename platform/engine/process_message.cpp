#include "platform/engine/process_message.h"

#include <glib.h>

namespace wd::engine {

GVariant* ArgsToVariant(const std::vector<std::string>& args) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& arg : args) g_variant_builder_add(&builder, "s", arg.c_str());
  return g_variant_builder_end(&builder);
}

std::vector<std::string> ArgsFromVariant(GVariant* value) {
  std::vector<std::string> args;
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return args;
  const gsize count = g_variant_n_children(value);
  args.reserve(count);
  for (gsize i = 0; i < count; ++i) {
    gsize length = 0;
    GVariant* child = g_variant_get_child_value(value, i);
    const gchar* text = g_variant_get_string(child, &length);
    args.emplace_back(text, length);
    g_variant_unref(child);
  }
  return args;
}

}  // namespace wd::engine
