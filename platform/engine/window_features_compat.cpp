/*
 * Recovers the geometry a window.open asked for and turns a new view's window properties into
 * PopupFeatures. AskedGeometry::Watch holds a reference to the properties, listens for geometry
 * notifications and adds a high-priority idle; whichever fires first calls Stop, which removes the
 * idle, disconnects the handler and drops the reference. FeaturesFromWindowProperties then
 * combines the kept geometry with the bar and window flags read from the properties.
 */
#include "platform/engine/window_features_compat.h"

#include <webkit2/webkit2.h>

#include <optional>

namespace wd::engine::compat {

namespace {

// A value counts only when a geometry was seen and it is nonzero, since fields the page did not
// give stay 0: seen with x=0 and width=600 gives x nullopt and width 600, so left=0 reads as not
// given.
std::optional<int> Given(bool seen, int value) {
  return seen && value != 0 ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

AskedGeometry::~AskedGeometry() { Stop(); }

void AskedGeometry::Watch(WebKitWindowProperties* properties) {
  // A second Watch first drops the earlier idle, handler and reference before taking the new ones.
  Stop();
  properties_.reset(WEBKIT_WINDOW_PROPERTIES(g_object_ref(properties)));
  handler_ = g_signal_connect(properties, "notify::geometry",
                              G_CALLBACK(&AskedGeometry::OnGeometry), this);
  // WebKit sets the features before the main loop runs on; what comes later is its own frame.
  idle_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer self) -> gboolean {
        // Zeroing idle_ first keeps Stop from removing the source that is running now; returning
        // G_SOURCE_REMOVE removes it instead.
        static_cast<AskedGeometry*>(self)->idle_ = 0;
        static_cast<AskedGeometry*>(self)->Stop();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void AskedGeometry::OnGeometry(WebKitWindowProperties* source, GParamSpec*, void* data) noexcept {
  auto* self = static_cast<AskedGeometry*>(data);
  GdkRectangle geometry{0, 0, 0, 0};
  webkit_window_properties_get_geometry(source, &geometry);
  // The first notification is kept as the page's values; Stop disconnects at once, so WebKit's
  // later clamped frame cannot overwrite them.
  self->seen = true;
  self->x = geometry.x;
  self->y = geometry.y;
  self->width = geometry.width;
  self->height = geometry.height;
  self->Stop();
}

void AskedGeometry::Stop() {
  if (idle_ != 0) g_source_remove(idle_);
  idle_ = 0;
  // The handler id belongs to the held properties, so both are cleared together; once all are 0 or
  // empty a repeated Stop does nothing.
  if (properties_ && handler_ != 0) g_signal_handler_disconnect(properties_.get(), handler_);
  handler_ = 0;
  properties_.reset();
}

PopupFeatures FeaturesFromWindowProperties(WebKitWindowProperties* properties,
                                           const AskedGeometry& asked) {
  PopupFeatures features;
  features.x = Given(asked.seen, asked.x);
  features.y = Given(asked.seen, asked.y);
  features.width = Given(asked.seen, asked.width);
  features.height = Given(asked.seen, asked.height);
  // Without properties only the geometry is filled; the bar and window fields keep what
  // PopupFeatures starts with.
  if (properties == nullptr) return features;
  // "toolbar" given: a page names it to hide it.
  features.toolBarVisible = !webkit_window_properties_get_toolbar_visible(properties);
  features.menuBarVisible = webkit_window_properties_get_menubar_visible(properties);
  features.statusBarVisible = webkit_window_properties_get_statusbar_visible(properties);
  features.locationBarVisible = webkit_window_properties_get_locationbar_visible(properties);
  features.scrollbarsVisible = webkit_window_properties_get_scrollbars_visible(properties);
  features.resizable = webkit_window_properties_get_resizable(properties);
  features.fullscreen = webkit_window_properties_get_fullscreen(properties);
  return features;
}

}  // namespace wd::engine::compat
