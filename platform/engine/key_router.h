// Where one browser's key events go: to the client before the page, to the page, and back to
// the client when the page did not use them. The decisions only; BrowserKeys feeds it GTK's
// events and carries out its answers.
//
// WebKit sends every key to the web process and, when the page did not use it, dispatches a
// copy of the same event again (to the view, whose ancestors then get it). WebKitGTK 2.50
// never hands a key release back, used by the page or not, so a release follows its press:
// when the page kept the press, the release is the page's too; otherwise it reaches the client
// from the main loop. A press still with the page is decided once the web process has answered
// a message sent after it: WebKit answers the press before that message, and hands the press
// back first when the page did not use it. A release whose press the view never saw counts as
// unused.
//
// Threads: GTK main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "platform/engine/browser.h"

namespace wd::engine {

// One key event as GDK delivers it: a copy WebKit hands back is equal to it.
struct KeyStroke {
  bool press = true;
  unsigned keyval = 0;
  uint16_t hardwareKeycode = 0;
  unsigned state = 0;
  uint32_t time = 0;
  bool operator==(const KeyStroke&) const = default;
};

class KeyRouter {
 public:
  // What the router asks of the browser.
  class Target {
   public:
    virtual ~Target() = default;
    // False once the browser is closing: no key reaches the client then.
    virtual bool Open() const = 0;
    // BrowserClient::OnPreKeyEvent and OnKeyEvent.
    virtual bool PreKey(const KeyEvent& key, bool& isKeyboardShortcut) = 0;
    virtual bool Key(const KeyEvent& key) = 0;
    // Runs `then` once the web process has answered a message sent now; never when the page
    // or the browser has gone first.
    virtual void AfterPageAnswers(std::function<void()> then) = 0;
    // Runs `body` from the main loop; never once the browser has gone.
    virtual void Later(std::function<void()> body) = 0;
  };

  // At most this many keys sent to the page, and as many handed back, are remembered: keys
  // the page used never come back.
  static constexpr std::size_t kRemembered = 32;

  explicit KeyRouter(Target& target) : target_(target) {}
  KeyRouter(const KeyRouter&) = delete;
  KeyRouter& operator=(const KeyRouter&) = delete;

  // A key at the page's view, before WebKit sends it to the page. True: swallowed, the page
  // does not see it.
  bool ViewKey(const KeyStroke& stroke, const KeyEvent& key);
  // A key at the view's ancestors: a copy the page did not use, or a key of another view there
  // (the developer tools). True: the client handled it.
  bool ContainerKey(const KeyStroke& stroke, const KeyEvent& key);

 private:
  struct SentKey {
    KeyStroke stroke;
    bool shortcut;  // the client saw it before the page
  };
  // The latest press of a key, until its release has been decided.
  struct PressFate {
    uint64_t serial;
    bool unused;  // handed back by the page
  };

  void ReleaseAfterItsPress(uint16_t hardwareKeycode, const KeyEvent& key);
  void RaiseRelease(const KeyEvent& key);
  static void Trim(std::deque<SentKey>& keys);

  Target& target_;
  std::deque<SentKey> sentToPage_;
  std::deque<SentKey> forwarded_;
  std::map<uint16_t, PressFate> pressFate_;  // by hardware key code
  uint64_t pressSerial_ = 0;
};

}  // namespace wd::engine
