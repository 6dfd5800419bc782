// The way back to the page for the answer of one request. The dispatcher makes one for each
// request. An operation that answers at once has its answer sent through it; an operation that
// waits (a transfer, a dialog) returns at once, keeps a copy, and sends the answer from its
// completion. Copies share one answer: the first Send goes out, later ones are ignored. An
// answer for a document that has gone (its browser closed, or the main frame moved on to
// another document) is dropped: it never reaches the next page.
//
// Threads: GTK main thread (the dispatcher's thread) only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/common/answer_text.h"
#include "platform/os/sealed_file.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GCancellable GCancellable;

namespace wd::bridge {

// The answer of a request whose dialog the user cancelled.
inline constexpr const char* kCancelled = "用户已经取消！";

class Reply {
 public:
  // Where the answer goes.
  class Target {
   public:
    virtual ~Target() = default;
    // Sends the answer to the document that asked, or drops it when that document is gone.
    virtual void Send(std::string answer) = 0;
    // The same for an answer in a sealed file; by default its text is read and sent.
    virtual void SendFile(os::SealedFile answer);
    // The window that shows the page that asked: the request's dialogs belong to it. Null
    // once it is gone, or when there is none.
    virtual GtkWindow* Window() const { return nullptr; }
    // Cancelled once the document that asked has gone; its dialogs, boxes and questions end
    // with it. Null when nothing tells.
    virtual GCancellable* DocumentEnd() const { return nullptr; }
  };

  explicit Reply(std::unique_ptr<Target> target);

  // The first call sends `answer`; later calls do nothing.
  void Send(os::TextOrFile answer) const;
  bool Sent() const;
  GtkWindow* Window() const;
  GCancellable* DocumentEnd() const;

 private:
  struct State {
    std::unique_ptr<Target> target;
    bool sent = false;
  };
  std::shared_ptr<State> state_;
};

// One step of an operation that waits, under the result-object convention (ResultObject):
// `step` runs on the request read leniently and either hands `reply` on to what it waits for
// or answers through it. When `step` throws, the page gets ResultObject's answer for that
// failure at once ("errcode" 1 and the message).
void ResultStep(const std::string& data, const Reply& reply,
                const std::function<void(const Json& request)>& step);

// Runs `work`, which makes a whole answer text, on a thread of its own and sends its answer
// through `reply` from the calling thread's main loop; `beforeSend`, when given, runs there
// first with the answer. `work` must touch no GTK object and nothing of the main thread's;
// when it or `beforeSend` throws, the page gets the failure as a result object ("errcode" 1).
void AnswerFromWorker(const char* where, const Reply& reply, std::function<std::string()> work,
                      std::function<void(const std::string& answer)> beforeSend = {});

}  // namespace wd::bridge
