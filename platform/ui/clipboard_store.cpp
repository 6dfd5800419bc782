#include "platform/ui/clipboard_store.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"

namespace wd::ui {

namespace {

// The running hand-over hangs on the clipboard's window under this key.
constexpr char kStoreKey[] = "wd-clipboard-store";

gboolean FinishStore(gpointer data) noexcept;

// One hand-over: its waiters, its bound and the filter that sees the manager's answer, a
// SelectionNotify of CLIPBOARD_MANAGER sent to the clipboard's window.
class ClipboardStore {
 public:
  ClipboardStore(GdkWindow* window, std::chrono::milliseconds limit)
      : window_(GDK_WINDOW(g_object_ref(window))),
        manager_(gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window),
                                                       "CLIPBOARD_MANAGER")) {
    gdk_window_add_filter(window, &ClipboardStore::OnEvent, this);
    source_ = g_timeout_add(static_cast<guint>(limit.count()), &FinishStore, window);
  }
  ~ClipboardStore() {
    if (source_ != 0) g_source_remove(source_);
    gdk_window_remove_filter(window_.get(), &ClipboardStore::OnEvent, this);
  }
  ClipboardStore(const ClipboardStore&) = delete;
  ClipboardStore& operator=(const ClipboardStore&) = delete;

  void Add(std::function<void()> done) { waiters_.push_back(std::move(done)); }
  std::vector<std::function<void()>> TakeWaiters() {
    source_ = 0;  // the source that finishes ends with this call
    return std::move(waiters_);
  }

 private:
  // The answer finishes the hand-over from an idle source, outside the event's translation.
  static GdkFilterReturn OnEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) noexcept {
    auto* self = static_cast<ClipboardStore*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type == SelectionNotify && event->xselection.selection == self->manager_ &&
        !self->answered_) {
      self->answered_ = true;
      g_source_remove(self->source_);
      self->source_ = g_idle_add(&FinishStore, self->window_.get());
    }
    return GDK_FILTER_CONTINUE;
  }

  base::GObjectPtr<GdkWindow> window_;
  Atom manager_;
  guint source_ = 0;
  bool answered_ = false;
  std::vector<std::function<void()>> waiters_;
};

gboolean FinishStore(gpointer data) noexcept {
  GObject* window = G_OBJECT(data);
  auto* store = static_cast<ClipboardStore*>(g_object_get_data(window, kStoreKey));
  std::vector<std::function<void()>> waiters = store->TakeWaiters();
  // Frees the store, which holds the window: keep it until then.
  const base::GObjectPtr<GObject> keep(G_OBJECT(g_object_ref(window)));
  g_object_set_data(window, kStoreKey, nullptr);
  for (auto& waiter : waiters) base::Guarded("clipboard hand-over", waiter);
  return G_SOURCE_REMOVE;
}

}  // namespace

void StoreClipboard(std::function<void()> done, std::chrono::milliseconds limit) {
  GdkDisplay* display = gdk_display_get_default();
  // Null, or a window of another program that GDK knows, when the clipboard is not ours.
  GdkWindow* owner = display != nullptr
                         ? gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD)
                         : nullptr;
  if (owner == nullptr || gdk_window_get_window_type(owner) == GDK_WINDOW_FOREIGN ||
      !gdk_display_supports_clipboard_persistence(display)) {
    done();
    return;
  }
  if (auto* running = static_cast<ClipboardStore*>(g_object_get_data(G_OBJECT(owner), kStoreKey))) {
    running->Add(std::move(done));
    return;
  }
  auto store = std::make_unique<ClipboardStore>(owner, limit);
  store->Add(std::move(done));
  g_object_set_data_full(G_OBJECT(owner), kStoreKey, store.release(),
                         [](gpointer data) { delete static_cast<ClipboardStore*>(data); });
  // No list of targets: the manager copies every target the clipboard offers.
  gdk_display_store_clipboard(display, owner, GDK_CURRENT_TIME, nullptr, 0);
  gdk_display_flush(display);
}

}  // namespace wd::ui
