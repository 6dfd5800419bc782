// WebKitGTK 2.50 reports a window.open's features oddly through WebKitWindowProperties.
// At "ready-to-show" the geometry is already filled and clamped by WebKit (seen under Xvfb
// with a 1280x800 screen and an opener window of 384x576 at 448,224):
//
//   features string                      geometry at ready-to-show   toolbar-visible
//   (none)                               0,0,384,576                 FALSE
//   "width=600,height=400"               0,0,600,400                 FALSE
//   "left=5000,top=100"                  896,100,384,576             FALSE
//   "width=382,height=549,toolbar=no"    0,0,382,549                 TRUE
//   "left=-300,top=-5,width=50,height=80"  0,0,100,100               FALSE
//
// A size not given is the opener window's size and a place not given is 0, so neither tells
// what the page gave. What the page gave shows once, earlier: WebKit first copies the given
// values into the new view's properties (the rest still 0) right after "create", before the
// main loop runs on; AskedGeometry keeps that geometry, if any comes then. WebKit's own frame
// comes later. A place given as 0 reads as not given. toolbar-visible tells
// whether "toolbar" was given at all rather than its value; the other bars and "resizable"
// read TRUE. Delete this file once WebKit reports the features as given (check the table above
// again with a new WebKit).
#pragma once

#include "platform/base/glib_ptr.h"
#include "platform/engine/browser.h"

typedef struct _WebKitWindowProperties WebKitWindowProperties;
typedef struct _GParamSpec GParamSpec;

namespace wd::engine::compat {

// The first geometry a new view's window properties report: what the page asked for, each
// value 0 when not given.
class AskedGeometry {
 public:
  AskedGeometry() = default;
  ~AskedGeometry();
  AskedGeometry(const AskedGeometry&) = delete;
  AskedGeometry& operator=(const AskedGeometry&) = delete;

  // Starts watching until the main loop runs on; call it in "create", before WebKit sets the
  // features.
  void Watch(WebKitWindowProperties* properties);

  bool seen = false;
  int x = 0, y = 0, width = 0, height = 0;

 private:
  static void OnGeometry(WebKitWindowProperties* source, GParamSpec*, void* self) noexcept;
  void Stop();

  base::GObjectPtr<WebKitWindowProperties> properties_;
  unsigned long handler_ = 0;
  unsigned idle_ = 0;
};

// The features window.open asked for.
PopupFeatures FeaturesFromWindowProperties(WebKitWindowProperties* properties,
                                           const AskedGeometry& asked);

}  // namespace wd::engine::compat
