// Keys in engine terms, and the route of real key events: before the page, shortcuts, and
// what the page leaves unused.
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

#include "platform/engine/engine_detail.h"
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
