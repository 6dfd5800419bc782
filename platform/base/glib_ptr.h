// Owners for GLib-allocated objects.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace wd::base {

// The freeing function is fixed by the template argument, so the deleter holds no state.
template <auto Free>
struct GFreeWith {
  template <typename T>
  void operator()(T* p) const noexcept {
    // Never reached with null: unique_ptr calls its deleter only for a non-null pointer.
    Free(p);
  }
};

using GCharPtr = std::unique_ptr<gchar, GFreeWith<g_free>>;
using GErrorPtr = std::unique_ptr<GError, GFreeWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GFreeWith<g_bytes_unref>>;
template <typename T>
using GObjectPtr = std::unique_ptr<T, GFreeWith<g_object_unref>>;

}  // namespace wd::base
