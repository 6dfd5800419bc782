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
  BrowserTarget(engine::Browser& browser, std::string name)
      : browser_(browser.WeakPtr()),
        document_(G_CANCELLABLE(g_object_ref(browser.DocumentEnd()))),
        name_(std::move(name)) {}

  void Send(std::string answer) override {
    if (g_cancellable_is_cancelled(document_.get())) return;
    if (const std::shared_ptr<engine::Browser> browser = browser_.lock()) {
      std::vector<std::string> args;
      args.push_back(std::move(answer));  // a list initializer would copy it
      TJVApi::sendResultMsg(*browser, name_, std::move(args));
    }
  }

  GCancellable* DocumentEnd() const override { return document_.get(); }

  GtkWindow* Window() const override {
    const std::shared_ptr<engine::Browser> browser = browser_.lock();
    if (!browser) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(browser->Widget());
    return toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  }

 private:
  const std::weak_ptr<engine::Browser> browser_;
  const base::GObjectPtr<GCancellable> document_;
  const std::string name_;
};

}  // namespace

Reply PageReply(engine::Browser& browser, std::string name) {
  return Reply(std::make_unique<BrowserTarget>(browser, std::move(name)));
}

}  // namespace wd::bridge
