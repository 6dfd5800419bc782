// WebKitGTK 2.50 reports a window.open's features oddly through WebKitWindowProperties
// (seen under Xvfb, window size 800x600, on the new view at "ready-to-show"):
//
//   features string                      geometry         toolbar-visible
//   (none)                               0,0,800,600      FALSE
//   "width=300"                          0,0,300,600      FALSE
//   "toolbar=no"                         0,0,800,600      TRUE
//   "left=10,top=20,width=400,height=300,toolbar=no"  10,20,400,300  TRUE
//
// A size not given is the opener's size, and toolbar-visible tells whether "toolbar" was
// given at all rather than its value. The other bars and "resizable" read TRUE. This file
// reads the properties with that in mind; delete it once WebKit reports the features as
// given (check the table above again with a new WebKit).
#pragma once

#include "platform/engine/browser.h"

typedef struct _WebKitWindowProperties WebKitWindowProperties;

namespace wd::engine::compat {

// The features window.open asked for; `openerWidth`/`openerHeight` is the opener's view size.
PopupFeatures FeaturesFromWindowProperties(WebKitWindowProperties* properties, int openerWidth,
                                           int openerHeight);

}  // namespace wd::engine::compat
