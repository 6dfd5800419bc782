#include "platform/engine/process_message.h"

#include <glib.h>

namespace wd::engine {

namespace {

const GVariantType* ArgsType() { return G_VARIANT_TYPE("aay"); }

}  // namespace

GVariant* ArgsToVariant(const std::vector<std::string>& args) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, ArgsType());
  for (const std::string& arg : args) {
    g_variant_builder_add_value(&builder, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, arg.data(),
                                                                    arg.size(), sizeof(char)));
  }
  return g_variant_builder_end(&builder);
}

std::vector<std::string> ArgsFromVariant(GVariant* value) {
  std::vector<std::string> args;
  if (value == nullptr || !g_variant_is_of_type(value, ArgsType())) return args;
  const gsize count = g_variant_n_children(value);
  args.reserve(count);
  for (gsize i = 0; i < count; ++i) {
    gsize length = 0;
    GVariant* child = g_variant_get_child_value(value, i);
    const auto* bytes =
        static_cast<const char*>(g_variant_get_fixed_array(child, &length, sizeof(char)));
    args.emplace_back(bytes != nullptr ? bytes : "", length);
    g_variant_unref(child);
  }
  return args;
}

}  // namespace wd::engine
