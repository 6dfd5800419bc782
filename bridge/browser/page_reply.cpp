/*
 * Builds the Reply target for each page request. It holds the browser weakly, but holds a
 * reference to its document's cancellable and owns the message reply. An answer, text or sealed
 * file, goes out only while the browser lives and the document has not ended.
 */
#include "bridge/browser/page_reply.h"

#include <gtk/gtk.h>

#include <memory>

#include "bridge/browser/jvapi.h"
#include "platform/base/glib_ptr.h"
#include "platform/engine/browser.h"

namespace wd::bridge {
namespace {

class BrowserTarget final : public Reply::Target {
 public:
  BrowserTarget(engine::Browser& browser, std::string name,
                std::unique_ptr<engine::ProcessMessageReply> message)
      : browser_(browser.WeakPtr()),
        document_(G_CANCELLABLE(g_object_ref(browser.DocumentEnd()))),
        name_(std::move(name)),
        message_(std::move(message)) {}

  void Send(std::string answer) override { SendAnswer(std::move(answer)); }
  void SendFile(os::SealedFile answer) override { SendAnswer(std::move(answer)); }

  GCancellable* DocumentEnd() const override { return document_.get(); }

  GtkWindow* Window() const override {
    const std::shared_ptr<engine::Browser> browser = browser_.lock();
    // With the browser gone, or a top-level widget that is not a GtkWindow, dialogs get no parent
    // window.
    if (!browser) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(browser->Widget());
    return toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  }

 private:
  void SendAnswer(os::TextOrFile answer) {
    // Unanswered, the request's message goes with the reply: the page learns nothing.
    if (!message_ || g_cancellable_is_cancelled(document_.get()) || browser_.expired()) return;
    // The answer goes in a message named after the request, through the reply to the request's own
    // message.
    TJVApi::sendResultMsg(*message_, name_, std::move(answer));
  }

  const std::weak_ptr<engine::Browser> browser_;
  const base::GObjectPtr<GCancellable> document_;
  const std::string name_;
  const std::unique_ptr<engine::ProcessMessageReply> message_;
};

}  // namespace

Reply PageReply(engine::Browser& browser, std::string name,
                std::unique_ptr<engine::ProcessMessageReply> message) {
  return Reply(std::make_unique<BrowserTarget>(browser, std::move(name), std::move(message)));
}

}  // namespace wd::bridge
