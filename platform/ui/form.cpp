/*
 * Gives each form a shared queue that outlives it. Post and Send from any thread push messages
 * under the queue's mutex and schedule a single idle source on the default main context. That
 * source's Dispatch hands the messages to Form::Deliver on the main loop, sent ones before posted
 * ones. A sending worker blocks on the condition variable until Dispatch stores the result, or
 * until the form's destructor detaches the queue and releases it with 0. The window's delete,
 * state, size and realize signals come back through Impl to the form's virtual hooks, and Close
 * runs CloseQuery, then the action OnClose picks.
 */
#include "form.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/os/messages.h"
#include "platform/ui/application.h"

namespace wd::ui {

// The queue outlives its form: the form detaches itself in its destructor, after which posts
// are dropped and waiting senders are released with 0.
struct FormTarget::Queue {
  // One cross-thread Send. It is shared between the waiting sender and the queue, so the sender
  // can still read done and result after Dispatch or Detach has dropped it from `sent`; both
  // fields are read and written only under the queue mutex.
  struct SendCall {
    FormMessage message;
    bool done = false;
    int64_t result = 0;
  };

  std::mutex mutex;
  std::condition_variable sendDone;
  Form* form = nullptr;  // written under the mutex; the form itself dies on the main thread only
  // Set once by the Form constructor. Send compares the calling thread against it to choose
  // between running the handler at once and queueing.
  std::thread::id mainThread;
  std::deque<FormMessage> posted;
  std::deque<std::shared_ptr<SendCall>> sent;
  bool scheduled = false;  // a dispatch source is attached

  // Caller holds the mutex.
  void ScheduleLocked(const std::shared_ptr<Queue>& self) {
    // A source already attached will pick up the new message, in its current pass or in the next
    // one, since Dispatch keeps going while messages remain.
    if (scheduled) return;
    scheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source holds its own shared_ptr to the queue, freed by the destroy notify when the
    // source is removed. The queue therefore survives a pending dispatch even after the form and
    // every FormTarget are gone.
    g_source_set_callback(source, &Queue::Dispatch, new std::shared_ptr<Queue>(self),
                          [](gpointer data) { delete static_cast<std::shared_ptr<Queue>*>(data); });
    g_source_attach(source, g_main_context_default());
    // The main context keeps its own reference after attaching, so dropping ours leaves the
    // source's lifetime to the context.
    g_source_unref(source);
  }

  // Runs on the main loop: the messages queued when it starts, sent ones first.
  static gboolean Dispatch(gpointer data) {
    Queue& q = **static_cast<std::shared_ptr<Queue>*>(data);
    size_t budget;
    {
      std::lock_guard lock(q.mutex);
      // The budget is fixed at entry, so messages queued by handlers during this pass wait for the
      // next one, and a handler that posts to its own form cannot hold the loop. For example, 2
      // posted and 1 sent at entry allow at most 3 deliveries, however many those handlers queue.
      budget = q.posted.size() + q.sent.size();
    }
    for (; budget > 0; --budget) {
      std::shared_ptr<SendCall> call;
      FormMessage message;
      Form* form;
      {
        std::lock_guard lock(q.mutex);
        // The form may have been destroyed by an earlier handler in this pass; Detach has then
        // already emptied both deques.
        if (q.form == nullptr) break;
        // Sent messages go first because a worker is blocked on each of them.
        if (!q.sent.empty()) {
          call = std::move(q.sent.front());
          q.sent.pop_front();
          message = call->message;
        } else if (!q.posted.empty()) {
          message = q.posted.front();
          q.posted.pop_front();
        } else {
          break;
        }
        // The pointer is taken under the lock, but Deliver runs unlocked: the handler may itself
        // Post or Send, which would relock this non-recursive mutex.
        form = q.form;
      }
      // The form can only die on this thread, so it lives until the handler runs.
      int64_t result = Form::Deliver(*form, message);
      // The result is published under the mutex and every waiter is woken. Each waiter's predicate
      // checks its own call's done flag, so the others go back to sleep.
      if (call) {
        std::lock_guard lock(q.mutex);
        call->result = result;
        call->done = true;
        q.sendDone.notify_all();
      }
    }
    std::lock_guard lock(q.mutex);
    // Messages queued during this pass keep the source attached for another pass. Otherwise, or
    // once the form is gone, the source removes itself and clears scheduled under the same lock,
    // so a later Post attaches a fresh one.
    if (q.form != nullptr && (!q.posted.empty() || !q.sent.empty())) return G_SOURCE_CONTINUE;
    q.scheduled = false;
    return G_SOURCE_REMOVE;
  }

  // Runs from the form's destructor. Afterwards form is null, so Post drops, Send returns 0, Alive
  // is false and a pending Dispatch stops at its next check.
  void Detach() {
    std::lock_guard lock(mutex);
    form = nullptr;
    posted.clear();
    // Setting done under the lock before notify_all guarantees each blocked Send finds its
    // predicate true when it wakes.
    for (auto& call : sent) call->done = true;  // result stays 0
    sent.clear();
    sendDone.notify_all();
  }
};

// A default-constructed target or a detached queue drops the message silently. Otherwise the
// message is appended in FIFO order and a dispatch is scheduled if none is pending.
void FormTarget::Post(uint32_t msg, int64_t wParam, int64_t lParam) const {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  if (queue_->form == nullptr) return;
  queue_->posted.push_back(FormMessage{msg, wParam, lParam});
  queue_->ScheduleLocked(queue_);
}

int64_t FormTarget::Send(uint32_t msg, int64_t wParam, int64_t lParam) const {
  if (!queue_) return 0;
  // On the main thread, waiting would deadlock because Dispatch runs on this very thread. The
  // handler therefore runs here, ahead of anything already queued.
  if (std::this_thread::get_id() == queue_->mainThread) {
    Form* form;
    {
      std::lock_guard lock(queue_->mutex);
      form = queue_->form;
    }
    // The pointer is used after unlocking; it stays valid because the form is destroyed only on
    // this thread.
    return form != nullptr ? Form::Deliver(*form, FormMessage{msg, wParam, lParam}) : 0;
  }
  auto call = std::make_shared<Queue::SendCall>();
  call->message = FormMessage{msg, wParam, lParam};
  std::unique_lock lock(queue_->mutex);
  // Checked under the same lock Detach takes. A message is either queued before Detach (which then
  // releases it) or refused here.
  if (queue_->form == nullptr) return 0;
  queue_->sent.push_back(call);
  queue_->ScheduleLocked(queue_);
  // Bounded by the form: its destructor releases every waiting sender.
  queue_->sendDone.wait(lock, [&] { return call->done; });
  return call->result;
}

bool FormTarget::Alive() const {
  if (!queue_) return false;
  std::lock_guard lock(queue_->mutex);
  return queue_->form != nullptr;
}

struct Form::Impl {
  Form* owner;
  GtkWindow* window = nullptr;  // our own reference
  std::shared_ptr<FormTarget::Queue> queue = std::make_shared<FormTarget::Queue>();
  GdkWindowState state = GdkWindowState(0);
  bool closed = false;
  bool busy = false;
  // -1 never matches a real allocation, so the first size-allocate always reaches OnResize.
  int lastWidth = -1, lastHeight = -1;

  explicit Impl(Form* form) : owner(form) {}

  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Guarded keeps exceptions from the form's code out of GTK's C callback, as it does in
    // Deliver.
    base::Guarded("form close", [&] { self->owner->Close(); });
    return TRUE;  // the form decides; GTK never destroys the window by itself
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // State is stored for every event, before the filter below. State, FullScreen, Maximize and
    // Restore thus read the newest flags even when only an untracked flag changed and
    // OnStateChanged is not called.
    self->state = event->new_window_state;
    constexpr int kTracked =
        GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    if ((event->changed_mask & kTracked) != 0)
      base::Guarded("form state change", [&] { self->owner->OnStateChanged(); });
    // FALSE lets other handlers of the event run too.
    return FALSE;
  }

  static void OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // GTK repeats size-allocate on layout passes that keep the size. For example, 750x580 followed
    // by 750x580 calls OnResize once, and a later 750x600 calls it again.
    if (allocation->width == self->lastWidth && allocation->height == self->lastHeight) return;
    self->lastWidth = allocation->width;
    self->lastHeight = allocation->height;
    base::Guarded("form resize", [&] { self->owner->OnResize(); });
  }

  // A cursor set before realize has no GdkWindow to go to, so realize applies the busy flag then.
  static void OnRealize(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->ApplyCursor(); }

  void ApplyCursor() {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdkWindow == nullptr) return;
    // A null cursor makes the window use its inherited default again.
    GdkCursor* cursor =
        busy ? gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow), "progress") : nullptr;
    gdk_window_set_cursor(gdkWindow, cursor);
    // gdk_window_set_cursor keeps its own reference, so ours is dropped.
    if (cursor != nullptr) g_object_unref(cursor);
  }
};

Form::Form(const FormOptions& options) : impl_(std::make_unique<Impl>(this)) {
  // Our extra reference keeps the object valid from gtk_widget_destroy until the destructor's
  // g_object_unref.
  impl_->window = GTK_WINDOW(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* w = impl_->window;
  gtk_window_set_title(w, base::ToValidUtf8(options.caption).c_str());
  gtk_window_set_default_size(w, options.clientWidth, options.clientHeight);
  // Hints are set only when a minimum is asked for. For example, minWidth 400 with minHeight 0
  // gives a minimum of 400x0.
  if (options.minWidth > 0 || options.minHeight > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.minWidth;
    geometry.min_height = options.minHeight;
    gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w, options.decorated);
  if (options.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // All four handlers get impl_.get() as user data, so the destructor disconnects them with one
  // call.
  g_signal_connect(w, "delete-event", G_CALLBACK(&Impl::OnDeleteEvent), impl_.get());
  g_signal_connect(w, "window-state-event", G_CALLBACK(&Impl::OnWindowState), impl_.get());
  g_signal_connect(w, "size-allocate", G_CALLBACK(&Impl::OnSizeAllocate), impl_.get());
  g_signal_connect(w, "realize", G_CALLBACK(&Impl::OnRealize), impl_.get());
  // The constructor's thread becomes the main thread. The form pointer is published last, under
  // the mutex, once the window and handlers exist.
  impl_->queue->mainThread = std::this_thread::get_id();
  std::lock_guard lock(impl_->queue->mutex);
  impl_->queue->form = this;
}

Form::~Form() {
  // Detaching first means that from here on Post drops, Send returns 0 and waiting senders wake,
  // before the window goes.
  impl_->queue->Detach();
  // No handler may reach the half-destroyed form while GTK tears the window down.
  g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  gtk_widget_destroy(GTK_WIDGET(impl_->window));
  g_object_unref(impl_->window);
}

// HandleMessage answers through the mutable result field. A handler that throws yields 0, since
// result is copied only after it returns.
int64_t Form::Deliver(Form& form, const FormMessage& message) {
  int64_t result = 0;
  base::Guarded("form message", [&] {
    form.HandleMessage(message);
    result = message.result;
  });
  return result;
}

GtkWindow* Form::Window() const { return impl_->window; }

void Form::Post(uint32_t msg, int64_t wParam, int64_t lParam) {
  Target().Post(msg, wParam, lParam);
}

int64_t Form::Send(uint32_t msg, int64_t wParam, int64_t lParam) {
  return Target().Send(msg, wParam, lParam);
}

// Every target shares impl_'s queue, so it keeps the queue alive after the form and sees the
// form's detach.
FormTarget Form::Target() const { return FormTarget(impl_->queue); }

void Form::HandleMessage(const FormMessage& message) {
  // Reached from Dispatch or from a main-thread Send, so Close always runs on the main thread.
  if (message.msg == os::WM_CLOSE) Close();
}

void Form::Show() {
  // Clearing closed makes Closed report false again for a form brought back after a hiding close.
  impl_->closed = false;
  gtk_widget_show(GTK_WIDGET(impl_->window));
}

void Form::Hide() { gtk_widget_hide(GTK_WIDGET(impl_->window)); }

bool Form::Visible() const { return gtk_widget_get_visible(GTK_WIDGET(impl_->window)); }

void Form::Close() {
  // When CloseQuery refuses, visibility and the closed flag stay as they were.
  if (!CloseQuery()) return;
  // kHide is passed in so an OnClose that leaves action alone hides the form.
  CloseAction action = CloseAction::kHide;
  OnClose(action);
  switch (action) {
    case CloseAction::kNone:
      return;
    case CloseAction::kHide:
      Hide();
      impl_->closed = true;
      return;
    case CloseAction::kMinimize:
      Minimize();
      return;
    case CloseAction::kFree:
      // closed is set before Release so the flag already reads true while the form is handed back.
      // A form no Application owns has nobody to free it, so it is only hidden.
      impl_->closed = true;
      if (Application::Instance().Owns(this))
        Application::Instance().Release(this);
      else
        Hide();
      return;
  }
}

bool Form::Closed() const { return impl_->closed; }

void Form::Minimize() { gtk_window_iconify(impl_->window); }

void Form::Maximize() {
  // A maximize request on an iconified window first de-iconifies it. The check uses the last
  // reported state, so a minimize the window manager has not yet confirmed is not seen.
  if ((impl_->state & GDK_WINDOW_STATE_ICONIFIED) != 0) gtk_window_deiconify(impl_->window);
  gtk_window_maximize(impl_->window);
}

void Form::Restore() {
  if ((impl_->state & GDK_WINDOW_STATE_ICONIFIED) != 0) gtk_window_deiconify(impl_->window);
  // Both flags can be set at once, for example after maximizing and then minimizing, and both are
  // undone. With neither set, nothing is requested.
  if ((impl_->state & GDK_WINDOW_STATE_MAXIMIZED) != 0) gtk_window_unmaximize(impl_->window);
}

WindowState Form::State() const {
  // Iconified is tested first, so a window that is both minimized and maximized reports
  // kMinimized.
  if ((impl_->state & GDK_WINDOW_STATE_ICONIFIED) != 0) return WindowState::kMinimized;
  if ((impl_->state & GDK_WINDOW_STATE_MAXIMIZED) != 0) return WindowState::kMaximized;
  return WindowState::kNormal;
}

void Form::SetFullScreen(bool on) {
  if (on)
    gtk_window_fullscreen(impl_->window);
  else
    gtk_window_unfullscreen(impl_->window);
}

// This reads the reported state, so right after SetFullScreen it keeps the old value until the
// window-state-event arrives.
bool Form::FullScreen() const { return (impl_->state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }

void Form::Present() {
  impl_->closed = false;
  gtk_window_present(impl_->window);
}

std::string Form::Caption() const {
  const char* title = gtk_window_get_title(impl_->window);
  // A window whose title was never set gives a null title, returned as an empty string.
  return title != nullptr ? title : "";
}

void Form::SetCaption(const std::string& caption) {
  gtk_window_set_title(impl_->window, base::ToValidUtf8(caption).c_str());
}

int Form::Width() const {
  int width = 0;
  // gtk_window_get_size accepts null for the dimension that is not wanted.
  gtk_window_get_size(impl_->window, &width, nullptr);
  return width;
}

int Form::Height() const {
  int height = 0;
  gtk_window_get_size(impl_->window, nullptr, &height);
  return height;
}

void Form::SetBounds(int x, int y, int width, int height) {
  gtk_window_move(impl_->window, x, y);
  // Both calls are requests to the window manager, so Width and Height may lag behind them.
  gtk_window_resize(impl_->window, width, height);
}

void Form::SetDecorated(bool on) { gtk_window_set_decorated(impl_->window, on); }

void Form::SetBusyCursor(bool busy) {
  // busy is stored first, so a window not yet realized gets the cursor from OnRealize later.
  impl_->busy = busy;
  impl_->ApplyCursor();
}

}  // namespace wd::ui
