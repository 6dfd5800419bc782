#include "platform/engine/window_features_compat.h"

#include <webkit2/webkit2.h>

namespace wd::engine::compat {

PopupFeatures FeaturesFromWindowProperties(WebKitWindowProperties* properties, int openerWidth,
                                           int openerHeight) {
  PopupFeatures features;
  if (properties == nullptr) return features;
  GdkRectangle geometry{0, 0, 0, 0};
  webkit_window_properties_get_geometry(properties, &geometry);
  const bool sizeGiven = (geometry.width > 0 && geometry.width != openerWidth) ||
                         (geometry.height > 0 && geometry.height != openerHeight);
  features.x = geometry.x != 0 || sizeGiven ? geometry.x : -1;
  features.y = geometry.y != 0 || sizeGiven ? geometry.y : -1;
  features.width = sizeGiven && geometry.width > 0 ? geometry.width : -1;
  features.height = sizeGiven && geometry.height > 0 ? geometry.height : -1;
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
