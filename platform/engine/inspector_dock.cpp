#include "platform/engine/inspector_dock.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "platform/base/guarded.h"

namespace wd::engine {

InspectorDock::InspectorDock(WebKitWebView* view, GtkWidget* pane, PostFn post,
                             std::function<void()> closedByTools)
    : pane_(pane),
      inspector_(WEBKIT_WEB_INSPECTOR(g_object_ref(webkit_web_view_get_inspector(view)))),
      post_(std::move(post)),
      closedByTools_(std::move(closedByTools)) {
  WebKitWebInspector* inspector = inspector_.get();
  handlers_.Connect(pane_, "size-allocate", G_CALLBACK(OnPaneAllocate), this);
  handlers_.Connect(inspector, "attach", G_CALLBACK(OnAttach), this);
  handlers_.Connect(inspector, "open-window", G_CALLBACK(OnAttach), this);
  handlers_.Connect(inspector, "detach", G_CALLBACK(OnDetach), this);
  handlers_.Connect(inspector, "closed", G_CALLBACK(OnClosed), this);
}

InspectorDock::~InspectorDock() { Teardown(); }

void InspectorDock::Show(DevToolsDock dock) {
  const bool sideChanged = dock != side_;
  side_ = dock;
  gtk_orientable_set_orientation(GTK_ORIENTABLE(pane_), dock == DevToolsDock::kRight
                                                            ? GTK_ORIENTATION_HORIZONTAL
                                                            : GTK_ORIENTATION_VERTICAL);
  if (shown_ && Docked()) {
    if (sideChanged) SizeLater();
    return;
  }
  shown_ = true;
  webkit_web_inspector_show(inspector_.get());
  // WebKit may decide to open a window of its own; "open-window" docks it as well.
  if (!Docked()) webkit_web_inspector_attach(inspector_.get());
}

void InspectorDock::Close() {
  if (!shown_) return;
  shown_ = false;
  webkit_web_inspector_close(inspector_.get());
  Undock();
}

void InspectorDock::Teardown() {
  handlers_.DisconnectAll();
  if (shown_) {
    shown_ = false;
    webkit_web_inspector_close(inspector_.get());
  }
  ForgetView();
}

GtkWidget* InspectorDock::InspectorView() const {
  WebKitWebViewBase* view = webkit_web_inspector_get_web_view(inspector_.get());
  return view != nullptr ? GTK_WIDGET(view) : nullptr;
}

bool InspectorDock::Docked() const {
  return view_ != nullptr && gtk_widget_get_parent(view_) == pane_;
}

gboolean InspectorDock::Dock() {
  GtkWidget* view = InspectorView();
  if (view == nullptr) return FALSE;
  if (gtk_widget_get_parent(view) != pane_) {
    if (GtkWidget* parent = gtk_widget_get_parent(view)) {
      g_object_ref(view);
      gtk_container_remove(GTK_CONTAINER(parent), view);
      gtk_paned_pack2(GTK_PANED(pane_), view, FALSE, FALSE);
      g_object_unref(view);
    } else {
      gtk_paned_pack2(GTK_PANED(pane_), view, FALSE, FALSE);
    }
  }
  gtk_widget_show(view);
  if (view_ != view) {
    ForgetView();
    view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  }
  shown_ = true;
  SizeLater();
  return TRUE;
}

// WebKit may already have dropped the view when the tools close; the weak pointer knows.
void InspectorDock::Undock() {
  if (view_ != nullptr && gtk_widget_get_parent(view_) == pane_)
    gtk_container_remove(GTK_CONTAINER(pane_), view_);
}

void InspectorDock::ForgetView() {
  if (view_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  view_ = nullptr;
}

// Now and at the pane's layouts of the next moment: a changed orientation takes effect at a
// layout, and one that meets the tools' view still settling its minimum size cuts the
// position down to fit.
void InspectorDock::SizeLater() {
  sizeUntil_ = g_get_monotonic_time() + kSettleMicros;
  Size();
  post_([this] { Size(); });
}

void InspectorDock::PaneAllocated() {
  if (shown_ && g_get_monotonic_time() < sizeUntil_) post_([this] { Size(); });
}

// The tools take their extent, or a quarter of the width (docked right) or of the height
// (docked bottom).
void InspectorDock::Size() {
  const int total = side_ == DevToolsDock::kRight ? gtk_widget_get_allocated_width(pane_)
                                                  : gtk_widget_get_allocated_height(pane_);
  // The handle's size is what the last layout left between the two children.
  int handle = 0;
  GtkWidget* page = gtk_paned_get_child1(GTK_PANED(pane_));
  GtkWidget* tools = gtk_paned_get_child2(GTK_PANED(pane_));
  if (extent_ > 0 && page != nullptr && tools != nullptr) {
    const bool right = side_ == DevToolsDock::kRight;
    const int pageSize =
        right ? gtk_widget_get_allocated_width(page) : gtk_widget_get_allocated_height(page);
    const int toolsSize =
        right ? gtk_widget_get_allocated_width(tools) : gtk_widget_get_allocated_height(tools);
    if (pageSize > 1 && toolsSize > 1) handle = std::max(0, total - pageSize - toolsSize);
  }
  const int position = extent_ > 0 ? std::max(0, total - extent_ - handle) : total - total / 4;
  if (total > 1 && gtk_paned_get_position(GTK_PANED(pane_)) != position)
    gtk_paned_set_position(GTK_PANED(pane_), position);
}

gboolean InspectorDock::OnAttach(WebKitWebInspector*, gpointer self) noexcept {
  return base::Guarded("engine inspector attach", gboolean(FALSE),
                       [&] { return static_cast<InspectorDock*>(self)->Dock(); });
}

gboolean InspectorDock::OnDetach(WebKitWebInspector*, gpointer) noexcept {
  return TRUE;  // the tools stay docked; the browser's widget is their only place
}

void InspectorDock::OnClosed(WebKitWebInspector*, gpointer self) noexcept {
  base::Guarded("engine inspector closed", [&] {
    auto* dock = static_cast<InspectorDock*>(self);
    // Close() has already marked them hidden; otherwise the tools closed themselves.
    const bool byTools = dock->shown_;
    dock->shown_ = false;
    dock->Undock();
    if (byTools && dock->closedByTools_) dock->closedByTools_();
  });
}

void InspectorDock::OnPaneAllocate(GtkWidget*, GdkRectangle*, gpointer self) noexcept {
  base::Guarded("engine size-allocate",
                [&] { static_cast<InspectorDock*>(self)->PaneAllocated(); });
}

}  // namespace wd::engine
