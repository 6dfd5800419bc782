// The developer tools of one browser, docked in the browser's pane: right of the page or below
// it, taking a quarter of the pane. WebKit's own window for them never shows; a detach asked
// from the tools is refused.
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

#include "platform/base/glib_ptr.h"
#include "platform/engine/browser.h"
#include "platform/engine/signal_handlers.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebInspector WebKitWebInspector;

namespace wd::engine {

class InspectorDock {
 public:
  // Runs a body from the main loop later; bodies not yet run are dropped with the browser.
  using PostFn = std::function<void(std::function<void()>)>;

  // `pane` is the browser's GtkPaned, the page's view its first child. `closedByTools` runs
  // when the tools close themselves (not after Close).
  InspectorDock(WebKitWebView* view, GtkWidget* pane, PostFn post,
                std::function<void()> closedByTools);
  ~InspectorDock();
  InspectorDock(const InspectorDock&) = delete;
  InspectorDock& operator=(const InspectorDock&) = delete;

  // Shows the tools docked at `dock`, or moves them there when they show already.
  void Show(DevToolsDock dock);
  void Close();
  // The tools' width (docked right) or height (docked bottom) when they are sized; 0: a
  // quarter of the pane.
  void SetExtent(int pixels) { extent_ = pixels; }
  bool Visible() const { return shown_; }
  DevToolsDock Side() const { return side_; }

  // Closes the tools; nothing reaches this object from WebKit or GTK after this.
  void Teardown();

 private:
  GtkWidget* InspectorView() const;
  bool Docked() const;
  gboolean Dock();
  void Undock();
  void ForgetView();
  void SizeLater();
  void PaneAllocated();
  void Size();

  static gboolean OnAttach(WebKitWebInspector*, gpointer self) noexcept;
  static gboolean OnDetach(WebKitWebInspector*, gpointer) noexcept;
  static void OnClosed(WebKitWebInspector*, gpointer self) noexcept;
  static void OnPaneAllocate(GtkWidget*, GdkRectangle*, gpointer self) noexcept;

  GtkWidget* pane_;  // the browser holds it
  base::GObjectPtr<WebKitWebInspector> inspector_;
  PostFn post_;
  std::function<void()> closedByTools_;
  SignalHandlers handlers_;
  DevToolsDock side_ = DevToolsDock::kRight;
  int extent_ = 0;
  bool shown_ = false;
  GtkWidget* view_ = nullptr;  // weak
  // Until then (monotonic µs) the pane's layouts size the tools again.
  int64_t sizeUntil_ = 0;
  static constexpr int64_t kSettleMicros = 1'000'000;
};

}  // namespace wd::engine
