// A form: one top-level GTK window with a private message queue, the close protocol of the
// client's windows, and the window-state calls its frame needs.
//
// Messages: Post queues {msg, wParam, lParam} (FIFO, from any thread) and the main loop hands
// each to HandleMessage; Send from another thread runs HandleMessage on the main thread and
// waits; Send on the main thread calls it directly. Messages posted to a form that is gone are
// dropped.
//
// Close protocol: Close (and a WM_CLOSE message, and the window manager's close button) asks
// CloseQuery; when it answers true, OnClose chooses what happens: hide, minimize, nothing, or
// free. A freed form is destroyed from the main loop after the current event, by the
// Application that owns it (see application.h).
//
// Threads: everything except Post and Send (and FormTarget) is main-thread only. A worker thread
// that may outlive the form keeps a FormTarget, not the Form pointer: the target stays valid
// after the form is gone and then drops what is posted to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

typedef struct _GtkWindow GtkWindow;

namespace wd::ui {

struct FormMessage {
  uint32_t msg = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  // The handler's answer, which Send returns (0 unless the handler sets it).
  mutable int64_t result = 0;
};

class Form;

// A handle on a form's message queue that may outlive the form; copyable, any thread.
class FormTarget {
 public:
  FormTarget() = default;
  // Queues the message; dropped when the form is gone (or the target is empty).
  void Post(uint32_t msg, int64_t wParam = 0, int64_t lParam = 0) const;
  // On the main thread: runs the handler at once. On another thread: queues the message ahead
  // of posted ones and waits until the main thread has run it; 0 when the form is gone before
  // (or while) the message runs. The wait ends only with the message run or the form destroyed.
  int64_t Send(uint32_t msg, int64_t wParam = 0, int64_t lParam = 0) const;
  // True while the form exists (it may be gone a moment later when asked on a worker).
  bool Alive() const;

 private:
  friend class Form;
  struct Queue;
  explicit FormTarget(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<Queue> queue_;
};

enum class WindowState { kNormal, kMinimized, kMaximized };
enum class CloseAction { kNone, kHide, kFree, kMinimize };

struct FormOptions {
  std::string caption;
  int clientWidth = 750;
  int clientHeight = 580;
  int minWidth = 0;
  int minHeight = 0;
  bool decorated = true;  // false: the form draws its own title bar and borders
  bool centered = true;   // on the screen
};

class Form {
 public:
  explicit Form(const FormOptions& options);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  GtkWindow* Window() const;

  // Any thread while the form exists (FormTarget has the rules).
  void Post(uint32_t msg, int64_t wParam = 0, int64_t lParam = 0);
  int64_t Send(uint32_t msg, int64_t wParam = 0, int64_t lParam = 0);
  FormTarget Target() const;

  void Show();
  void Hide();
  bool Visible() const;
  // CloseQuery false: nothing changes. Otherwise OnClose picks the action: kHide hides the form
  // (Show brings it back), kMinimize minimizes it, kNone leaves it, kFree has the owning
  // Application release it from the main loop (a form no Application owns is only hidden).
  void Close();
  bool Closed() const;  // true once a close hid or freed the form; Show clears it

  void Minimize();
  void Maximize();
  void Restore();  // back to normal from maximized or minimized
  // As the window system last reported it (window-state-event); minimized wins over maximized.
  // Without a window manager (Xvfb) a mapped window's requests go unanswered and the state
  // stays; GDK answers them itself while the window is realized but not shown.
  WindowState State() const;
  void SetFullScreen(bool on);
  bool FullScreen() const;
  void Present();  // show, de-iconify and raise

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int Width() const;
  int Height() const;
  void SetBounds(int x, int y, int width, int height);
  void SetDecorated(bool on);  // border and caption of the window manager
  void SetBusyCursor(bool busy);

 protected:
  // WM_CLOSE runs Close; every other message is ignored here.
  virtual void HandleMessage(const FormMessage& message);
  virtual bool CloseQuery() { return true; }
  virtual void OnClose(CloseAction& action) { action = CloseAction::kHide; }
  // The window state changed (maximize, minimize, restore, full screen).
  virtual void OnStateChanged() {}
  // The window's size changed.
  virtual void OnResize() {}

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct Impl;
  friend class FormTarget;
  // Runs HandleMessage with no exception escaping; returns the message's result.
  static int64_t Deliver(Form& form, const FormMessage& message);
};

}  // namespace wd::ui
