// Keys in engine terms, the router's decisions without a window, and the route of real key
// events: before the page, shortcuts, and what the page leaves unused.
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

#include "platform/engine/engine_detail.h"
#include "platform/engine/key_router.h"
#include "tests/gui/platform/engine/engine_test_support.h"

namespace wd::engine::test {
namespace {

TEST(KeyMapping, GdkKeysBecomeWindowsKeyCodes) {
  const std::pair<guint, int> cases[] = {
      {GDK_KEY_F1, 112},         {GDK_KEY_F12, 123},      {GDK_KEY_Escape, 27},
      {GDK_KEY_Return, 13},      {GDK_KEY_KP_Enter, 13},  {GDK_KEY_Tab, 9},
      {GDK_KEY_ISO_Left_Tab, 9}, {GDK_KEY_BackSpace, 8},  {GDK_KEY_space, 32},
      {GDK_KEY_Page_Up, 33},     {GDK_KEY_Page_Down, 34}, {GDK_KEY_End, 35},
      {GDK_KEY_Home, 36},        {GDK_KEY_Left, 37},      {GDK_KEY_Up, 38},
      {GDK_KEY_Right, 39},       {GDK_KEY_Down, 40},      {GDK_KEY_Insert, 45},
      {GDK_KEY_Delete, 46},      {GDK_KEY_0, 48},         {GDK_KEY_9, 57},
      {GDK_KEY_a, 65},           {GDK_KEY_A, 65},         {GDK_KEY_z, 90},
      {GDK_KEY_Z, 90},           {GDK_KEY_Shift_L, 16},   {GDK_KEY_Shift_R, 16},
      {GDK_KEY_Control_L, 17},   {GDK_KEY_Control_R, 17}, {GDK_KEY_Alt_L, 18},
      {GDK_KEY_Alt_R, 18},       {GDK_KEY_F13, 0},        {GDK_KEY_exclam, 0},
      {GDK_KEY_KP_5, 0},
  };
  for (const auto& [keyval, code] : cases)
    EXPECT_EQ(detail::WindowsKeyCode(keyval), code) << gdk_keyval_name(keyval);
}

TEST(KeyMapping, PressIsRawKeyDownReleaseIsKeyUpWithModifiers) {
  const KeyEvent down =
      detail::KeyEventFromGdk(true, GDK_KEY_F12, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(down.type, KeyEventType::kRawKeyDown);
  EXPECT_EQ(down.windowsKeyCode, 123);
  EXPECT_TRUE(down.control);
  EXPECT_TRUE(down.shift);
  EXPECT_FALSE(down.alt);
  const KeyEvent up = detail::KeyEventFromGdk(false, GDK_KEY_Escape, GDK_MOD1_MASK);
  EXPECT_EQ(up.type, KeyEventType::kKeyUp);
  EXPECT_EQ(up.windowsKeyCode, 27);
  EXPECT_TRUE(up.alt);
  EXPECT_FALSE(up.control);
}

// --- the router's decisions ---

// Records what the router asks ("pre down 65", "key up 65") and holds its probes and later
// bodies until the test runs them.
class RouterTarget : public KeyRouter::Target {
 public:
  bool open = true;
  std::function<bool(const KeyEvent&, bool&)> pre;
  std::function<bool(const KeyEvent&)> key;
  std::vector<std::string> calls;
  std::vector<std::function<void()>> probes, later;

  bool Open() const override { return open; }
  bool PreKey(const KeyEvent& k, bool& shortcut) override {
    calls.push_back("pre " + Text(k));
    return pre ? pre(k, shortcut) : false;
  }
  bool Key(const KeyEvent& k) override {
    calls.push_back("key " + Text(k));
    return key ? key(k) : false;
  }
  void AfterPageAnswers(std::function<void()> then) override { probes.push_back(std::move(then)); }
  void Later(std::function<void()> body) override { later.push_back(std::move(body)); }

  // Runs the probe answers (in the order sent) or the later bodies queued so far.
  static void Run(std::vector<std::function<void()>>& bodies) {
    for (auto& body : std::exchange(bodies, {})) body();
  }

 private:
  static std::string Text(const KeyEvent& k) {
    return (k.type == KeyEventType::kKeyUp ? "up " : "down ") + std::to_string(k.windowsKeyCode);
  }
};

// Key `code` (its hardware code too) at time `time`: each event is a stroke of its own.
KeyStroke Stroke(bool press, int code, uint32_t time) {
  return {press, static_cast<unsigned>(code), static_cast<uint16_t>(code), 0, time};
}

// A router and what it asked of its browser.
struct Routed {
  RouterTarget target;
  KeyRouter router{target};

  static KeyEvent Event(bool press, int code) {
    KeyEvent key;
    key.type = press ? KeyEventType::kRawKeyDown : KeyEventType::kKeyUp;
    key.windowsKeyCode = code;
    return key;
  }
  // The view's handler; true: swallowed.
  bool AtView(bool press, int code, uint32_t time) {
    return router.ViewKey(Stroke(press, code, time), Event(press, code));
  }
  bool AtContainer(bool press, int code, uint32_t time) {
    return router.ContainerKey(Stroke(press, code, time), Event(press, code));
  }
  // The same event handed back by the page, at the view and then at the container.
  bool HandedBack(bool press, int code, uint32_t time) {
    EXPECT_FALSE(AtView(press, code, time)) << "a handed-back key travels on";
    return AtContainer(press, code, time);
  }
};

TEST(KeyRouter, AKeyThePageLeavesComesBackToTheClientAndSoDoesItsRelease) {
  Routed r;
  r.target.key = [](const KeyEvent&) { return true; };
  EXPECT_FALSE(r.AtView(true, 65, 1));
  EXPECT_TRUE(r.HandedBack(true, 65, 1));
  EXPECT_FALSE(r.AtView(false, 65, 2));
  EXPECT_TRUE(r.target.probes.empty());  // the press is decided already
  EXPECT_EQ(r.target.calls, (std::vector<std::string>{"pre down 65", "key down 65", "pre up 65"}));
  RouterTarget::Run(r.target.later);
  EXPECT_EQ(r.target.calls.back(), "key up 65");
  EXPECT_EQ(r.target.calls.size(), 4u);
}

// The release of a press still with the page waits for the page's answer to a probe sent after
// it: a press handed back before that answer makes the release the client's.
TEST(KeyRouter, AReleaseFollowsItsPressOnceThePageHasAnswered) {
  for (const bool pressHandedBack : {false, true}) {
    Routed r;
    EXPECT_FALSE(r.AtView(true, 66, 1));
    EXPECT_FALSE(r.AtView(false, 66, 2));
    ASSERT_EQ(r.target.probes.size(), 1u);
    EXPECT_TRUE(r.target.later.empty());
    if (pressHandedBack) {
      EXPECT_FALSE(r.HandedBack(true, 66, 1));
    }
    RouterTarget::Run(r.target.probes);
    RouterTarget::Run(r.target.later);
    const bool raised = r.target.calls.back() == "key up 66";
    EXPECT_EQ(raised, pressHandedBack) << testing::PrintToString(r.target.calls);
  }
}

// The answer to a probe for an earlier press of the same key decides nothing: the latest press
// does.
TEST(KeyRouter, AnAnswerForAnEarlierPressOfTheKeyDecidesNothing) {
  Routed r;
  r.AtView(true, 67, 1);
  r.AtView(false, 67, 2);  // the page keeps this press
  r.AtView(true, 67, 3);
  r.AtView(false, 67, 4);
  ASSERT_EQ(r.target.probes.size(), 2u);
  r.HandedBack(true, 67, 3);
  r.target.probes[0]();
  EXPECT_TRUE(r.target.later.empty());
  r.target.probes[1]();
  RouterTarget::Run(r.target.later);
  EXPECT_EQ(std::count(r.target.calls.begin(), r.target.calls.end(), "key up 67"), 1);
}

TEST(KeyRouter, AReleaseWhosePressTheViewNeverSawIsTheClients) {
  Routed r;
  EXPECT_FALSE(r.AtView(false, 68, 1));
  EXPECT_TRUE(r.target.probes.empty());
  RouterTarget::Run(r.target.later);
  EXPECT_EQ(r.target.calls, (std::vector<std::string>{"pre up 68", "key up 68"}));
}

TEST(KeyRouter, PreKeyEventSwallowsAKeyBeforeThePage) {
  Routed r;
  r.target.pre = [](const KeyEvent& key, bool&) { return key.windowsKeyCode == 27; };
  EXPECT_TRUE(r.AtView(true, 27, 1));
  // Not sent to the page, so not expected back: the same event again is a new key.
  EXPECT_TRUE(r.AtView(true, 27, 1));
  EXPECT_TRUE(r.AtView(false, 27, 2));
  EXPECT_TRUE(r.target.later.empty());
  EXPECT_EQ(r.target.calls, (std::vector<std::string>{"pre down 27", "pre down 27", "pre up 27"}));
}

// A shortcut reaches OnKeyEvent before the page: handled there, the page never sees it;
// otherwise it goes to the page, and what comes back is not raised a second time.
TEST(KeyRouter, AShortcutIsRaisedOnceBeforeThePage) {
  for (const bool handled : {true, false}) {
    Routed r;
    r.target.pre = [](const KeyEvent&, bool& shortcut) {
      shortcut = true;
      return false;
    };
    r.target.key = [&](const KeyEvent&) { return handled; };
    EXPECT_EQ(r.AtView(true, 123, 1), handled);
    EXPECT_EQ(r.AtView(false, 123, 2), handled);
    if (!handled) {
      EXPECT_FALSE(r.HandedBack(true, 123, 1));
    }
    // A shortcut's release is decided at once: no probe, nothing later.
    EXPECT_TRUE(r.target.probes.empty());
    EXPECT_TRUE(r.target.later.empty());
    EXPECT_EQ(r.target.calls, (std::vector<std::string>{"pre down 123", "key down 123",
                                                        "pre up 123", "key up 123"}))
        << "handled " << handled;
  }
}

TEST(KeyRouter, AClosingBrowserRaisesNoKeys) {
  Routed r;
  r.AtView(true, 69, 1);
  r.AtView(false, 70, 2);  // its release waits on the main loop
  r.target.open = false;
  const std::size_t before = r.target.calls.size();
  EXPECT_FALSE(r.HandedBack(true, 69, 1));
  EXPECT_FALSE(r.AtView(true, 71, 3));
  RouterTarget::Run(r.target.later);
  EXPECT_EQ(r.target.calls.size(), before) << testing::PrintToString(r.target.calls);
}

TEST(KeyRouter, TheContainerLeavesKeysThePageDidNotHandBack) {
  Routed r;
  r.target.key = [](const KeyEvent&) { return true; };
  // A key of another view in the browser's widget (the developer tools), and a key the page
  // still has.
  EXPECT_FALSE(r.AtContainer(true, 72, 1));
  r.AtView(true, 73, 2);
  EXPECT_FALSE(r.AtContainer(true, 73, 2));
  EXPECT_EQ(r.target.calls, std::vector<std::string>{"pre down 73"});
}

// Keys the page used never come back: only the latest ones are remembered, and the oldest one
// returning late counts as a new key.
TEST(KeyRouter, OnlyTheLatestKeysSentToThePageAreRemembered) {
  Routed r;
  const auto last = static_cast<uint32_t>(KeyRouter::kRemembered + 1);
  for (uint32_t time = 1; time <= last; ++time) r.AtView(true, 74, time);
  r.target.calls.clear();
  r.AtView(true, 74, last);  // the latest: handed back
  EXPECT_TRUE(r.target.calls.empty());
  r.AtView(true, 74, 1);  // the oldest: forgotten
  EXPECT_EQ(r.target.calls, std::vector<std::string>{"pre down 74"});
}

class BrowserKeyTest : public BrowserTest {
 protected:
  // Presses and releases a key, each half only once the one before has been through: a
  // script run after a key answers once the web process has handled the key, and an idle
  // callback queued then runs after the browser's own (a release follows from the main loop).
  // So what the page left unused has come back before the next key goes out, however slow the
  // web process is.
  void Press(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    SendKey(window_, keyval, modifiers, true);
    Settle();
    SendKey(window_, keyval, modifiers, false);
    Settle();
  }
  void Settle() {
    Evaluate("0");
    ASSERT_TRUE(RunUntilIdle());
  }
  // The keys the page saw ("down:F12", "up:k", ...).
  std::string PageSaw() { return Evaluate("seen.join(',')"); }
  void LoadKeysPage() {
    LoadAndWait(server_->Url("/keys"));
    browser_->ExecuteJavaScript(
        "window.seen = [];"
        "addEventListener('keydown', e => seen.push('down:' + e.key));"
        "addEventListener('keyup', e => seen.push('up:' + e.key));");
    FocusPage();
  }
  // The page's view takes the focus, and the page knows it before a key goes out.
  void FocusPage() {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(View());
    ASSERT_TRUE(RunUntil([&] { return Evaluate("String(document.hasFocus())") == "true"; }));
  }
  bool KeysSeen(std::size_t count) {
    return RunUntil([&] { return client_.keys.size() >= count; });
  }
};

TEST_F(BrowserKeyTest, F12ReleaseAsShortcutReachesTheClientBeforeThePage) {
  LoadKeysPage();
  client_.preKey = [](const KeyEvent& key, bool& shortcut) {
    shortcut = key.windowsKeyCode == 123 && key.type == KeyEventType::kKeyUp;
    return false;
  };
  client_.keyEvent = [](const KeyEvent& key) { return key.windowsKeyCode == 123; };
  Press(GDK_KEY_F12);
  ASSERT_TRUE(KeysSeen(4)) << testing::PrintToString(client_.keys);
  // The press goes to the page first and comes back unused; the release is a shortcut.
  EXPECT_EQ(client_.keys,
            (std::vector<std::string>{"pre down 123", "key down 123", "pre up 123", "key up 123"}));
  EXPECT_EQ(PageSaw(), "down:F12");
}

TEST_F(BrowserKeyTest, PreKeySwallowsEscape) {
  LoadKeysPage();
  client_.preKey = [](const KeyEvent& key, bool&) { return key.windowsKeyCode == 27; };
  Press(GDK_KEY_Escape);
  Press(GDK_KEY_j);
  ASSERT_TRUE(KeysSeen(6)) << testing::PrintToString(client_.keys);
  EXPECT_EQ(client_.keys, (std::vector<std::string>{"pre down 27", "pre up 27", "pre down 74",
                                                    "key down 74", "pre up 74", "key up 74"}));
  EXPECT_EQ(PageSaw(), "down:j,up:j");
}

// A release goes with its press: the page kept the press of "k", so its release is the page's
// too; Home is left to the client both ways.
TEST_F(BrowserKeyTest, KeysThePageUsesDoNotComeBack) {
  LoadKeysPage();
  Press(GDK_KEY_k);  // the page cancels its keydown
  Press(GDK_KEY_Home, GDK_SHIFT_MASK);
  ASSERT_TRUE(KeysSeen(6)) << testing::PrintToString(client_.keys);
  Settle();  // a late release would be here by now
  EXPECT_EQ(client_.keys,
            (std::vector<std::string>{"pre down 75", "pre up 75", "pre down 36 shift",
                                      "key down 36 shift", "pre up 36 shift", "key up 36 shift"}));
  EXPECT_EQ(PageSaw(), "down:k,up:k,down:Home,up:Home");
}

TEST_F(BrowserKeyTest, TextFieldConsumesTypedKeys) {
  LoadAndWait(server_->Url("/input"));
  FocusPage();
  Press(GDK_KEY_x);
  Press(GDK_KEY_F5);
  ASSERT_TRUE(RunUntil([&] { return Evaluate("document.getElementById('field').value") == "x"; }));
  ASSERT_TRUE(KeysSeen(5)) << testing::PrintToString(client_.keys);
  // "x" went into the field; F5 means nothing to the page and comes back.
  const auto& keys = client_.keys;
  EXPECT_NE(std::find(keys.begin(), keys.end(), "pre down 88"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "key down 88"), keys.end())
      << testing::PrintToString(keys);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "key down 116"), keys.end())
      << testing::PrintToString(keys);
}

}  // namespace
}  // namespace wd::engine::test
