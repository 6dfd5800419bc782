// The key events of one browser: GTK's events at the page's view and at the browser's widget,
// turned into engine terms and routed by a KeyRouter to the client and the page.
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/engine/browser.h"
#include "platform/engine/key_router.h"
#include "platform/engine/signal_handlers.h"

typedef struct _WebKitWebView WebKitWebView;

namespace wd::engine {

class BrowserKeys final : private KeyRouter::Target {
 public:
  // Runs a body from the main loop later; bodies not yet run are dropped with the browser.
  using PostFn = std::function<void(std::function<void()>)>;

  // Keys at `view` and at its ancestor `container` (the browser's widget) reach `client` as
  // `browser`'s. The browser holds the view and the container.
  BrowserKeys(Browser& browser, BrowserClient& client, WebKitWebView* view, GtkWidget* container,
              PostFn post);
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

  // No key reaches the client after this.
  void Detach() { handlers_.DisconnectAll(); }

 private:
  // --- KeyRouter::Target ---
  bool Open() const override { return !browser_.IsClosing(); }
  bool PreKey(const KeyEvent& key, bool& isKeyboardShortcut) override;
  bool Key(const KeyEvent& key) override;
  void AfterPageAnswers(std::function<void()> then) override;
  void Later(std::function<void()> body) override { post_(std::move(body)); }

  static gboolean OnViewKey(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static gboolean OnContainerKey(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;

  Browser& browser_;
  BrowserClient& client_;
  PostFn post_;
  KeyRouter router_{*this};
  SignalHandlers handlers_;
};

}  // namespace wd::engine
