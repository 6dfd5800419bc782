// The hot-key dialog of the screenshot tool, shown for real and typed into with X input
// (XTest), and the two requests that use it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/browser/hot_keys.h"
#include "bridge/browser/snipaste_set_key_form.h"
#include "bridge/common/reply.h"
#include "core/common/common.h"
#include "platform/base/file.h"
#include "tests/gui/plugins/sc2/x_input.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_presenters.h"

namespace wd::bridge {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// FindDialog matches top-level windows whose title equals this string exactly.
constexpr char kDialogTitle[] = "设置快捷键";

// Keeps the answer the page would get.
class RecordingTarget final : public Reply::Target {
 public:
  // The answer slot is shared with the fixture, so a reply written here can still be read after
  // the dialog has gone; the window is handed back as the owner the dialog is placed over.
  RecordingTarget(std::shared_ptr<std::optional<std::string>> answer, GtkWindow* window)
      : answer_(std::move(answer)), window_(window) {}
  // Overwrites any earlier answer. Open gives each request a fresh slot, so one request's answer
  // is never read as another's.
  void Send(std::string answer) override { *answer_ = std::move(answer); }
  GtkWindow* Window() const override { return window_; }

 private:
  std::shared_ptr<std::optional<std::string>> answer_;
  GtkWindow* window_;
};

// Returns the last visible top-level window with the dialog's title, or null. A hidden window with
// that title is skipped, so a dialog that is closed but not yet destroyed counts as gone.
GtkWindow* FindDialog() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* title = gtk_window_get_title(window);
    if (title != nullptr && std::string(title) == kDialogTitle &&
        gtk_widget_get_visible(GTK_WIDGET(window)))
      found = window;
  }
  // Only the list is freed: gtk_window_list_toplevels does not reference the windows it lists.
  g_list_free(windows);
  return found;
}

// Walks the tree pre-order, each widget before its children and the children in container order.
// That order makes entries[0] the snip key and entries[1] the paste key in the tests below.
void CollectWidgets(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr; c = c->next) CollectWidgets(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

class HotKeyDialogTest : public test::TempDirTest {
 protected:
  // Every test needs a display: without one gtk_init_check fails and the whole suite stops here.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override {
    TempDirTest::SetUp();
    // The code under test reads app/plugins/sc2/config.ini relative to the program folder set on
    // the next line.
    fs::create_directories(dir_ / "app/plugins/sc2");
    core::SetExeDir((dir_ / "app").string());
    config_ = (dir_ / "app/plugins/sc2/config.ini").string();
    owner_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(owner_, 600, 400);
    gtk_widget_show(GTK_WIDGET(owner_));
  }

  void TearDown() override {
    // RunUntilIdle lets the pending destruction and its callbacks run before the program folder is
    // cleared.
    gtk_widget_destroy(GTK_WIDGET(owner_));
    test::RunUntilIdle();
    core::SetExeDir("");
  }

  void WriteConfig(const std::string& text) const { base::WriteFileAtomic(config_, text); }
  std::string Config() const {
    if (!fs::exists(config_)) return "<none>";
    const auto bytes = base::ReadFileBytes(config_);
    return {bytes.begin(), bytes.end()};
  }

  // Starts configShortcutKeys and waits for its dialog to have the keyboard.
  GtkWindow* Open() {
    configShortcutKeys_ = std::make_shared<std::optional<std::string>>();
    // The request's data comes back unchanged as "_data" in the answer.
    hot_keys::configShortcutKeys(R"({"from":"test"})", Reply(std::make_unique<RecordingTarget>(
                                                           configShortcutKeys_, owner_)));
    GtkWindow* dialog = nullptr;
    EXPECT_TRUE(test::RunUntil([&] { return (dialog = FindDialog()) != nullptr; }));
    if (dialog == nullptr) return nullptr;
    // No window manager on the test's display: the dialog is given the keyboard directly.
    EXPECT_TRUE(test::RunUntil([&] {
      if (!gtk_widget_get_mapped(GTK_WIDGET(dialog))) return false;
      // With no window manager, the dialog is presented again on each poll until it is active,
      // because XTest keys go to the focused window.
      if (!gtk_window_is_active(dialog)) gtk_window_present(dialog);
      return gtk_window_is_active(dialog) != FALSE;
    }));
    return dialog;
  }

  // G_TYPE_CHECK_INSTANCE_TYPE also matches subclasses of the type.
  static std::vector<GtkWidget*> Widgets(GtkWindow* dialog, GType type) {
    std::vector<GtkWidget*> all, matching;
    CollectWidgets(GTK_WIDGET(dialog), all);
    for (GtkWidget* w : all)
      if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) matching.push_back(w);
    return matching;
  }
  static GtkWidget* Button(GtkWindow* dialog, const std::string& label) {
    for (GtkWidget* b : Widgets(dialog, GTK_TYPE_BUTTON))
      if (label == gtk_button_get_label(GTK_BUTTON(b))) return b;
    return nullptr;
  }
  static std::string Text(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

  // Types the chords into the entry after giving it the focus, and waits until its text is
  // `expected`.
  static void Type(GtkWidget* entry, const std::vector<std::vector<std::string>>& chords,
                   const std::string& expected) {
    // XTest input reaches whichever widget has the focus, so the keys are sent only after the
    // entry holds it.
    gtk_widget_grab_focus(entry);
    ASSERT_TRUE(test::RunUntil([&] { return gtk_widget_has_focus(entry) != FALSE; }));
    wd::test::XInput input;
    ASSERT_TRUE(input.IsOpen());
    for (const auto& chord : chords) input.PressChord(chord);
    EXPECT_TRUE(test::RunUntil([&] { return Text(entry) == expected; }))
        << "shows \"" << Text(entry) << "\"";
  }

  Json Answer() {
    EXPECT_TRUE(test::RunUntil([&] { return configShortcutKeys_->has_value(); }));
    // When no answer came, this returns a null Json instead of parsing an empty slot, and the
    // caller's expectations then fail.
    return configShortcutKeys_->has_value() ? Json::parse(**configShortcutKeys_) : Json();
  }

  std::string config_;
  GtkWindow* owner_ = nullptr;
  std::shared_ptr<std::optional<std::string>> configShortcutKeys_;
};

TEST_F(HotKeyDialogTest, TypedKeysAreSavedAndReported) {
  // The stored values show as F1 and F3. The [General] section and the key order must come back
  // unchanged after saving.
  WriteConfig(
      "[General]\nlanguage=zh\n[Hotkey]\nsnip=\"16777264, 112\"\npaste=\"16777266, 114\"\n");
  GtkWindow* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const auto entries = Widgets(dialog, GTK_TYPE_ENTRY);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(Text(entries[0]), "F1");
  EXPECT_EQ(Text(entries[1]), "F3");
  // The dialog's size and place: 305 x 219 inside, centred on the window that asked.
  int width = 0, height = 0;
  // The size reported is the window's inside size, without decorations.
  gtk_window_get_size(dialog, &width, &height);
  EXPECT_EQ(width, 305);
  EXPECT_EQ(height, 219);

  Type(entries[0], {{"Control_L", "Alt_L", "a"}}, "Ctrl+Alt+A");
  // The global value changes as soon as the key is typed, before anything is saved.
  EXPECT_EQ(SnipHotkeyValue, "201326657, 65");
  // Shift with the semicolon key is the semicolon key, whatever Shift makes it print; lone
  // modifiers and keys outside the table change nothing.
  Type(entries[1], {{"Shift_L", "semicolon"}, {"Control_L"}, {"Escape"}}, "Shift+;");
  EXPECT_EQ(PasteHotkeyValue, "33554491, 186");

  // Pressing the button with this label closes the dialog, answers with the entries' texts in
  // order, and rewrites only the values in the file.
  gtk_button_clicked(GTK_BUTTON(Button(dialog, "保存")));
  const Json answer = Answer();
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["_data"], Json({{"from", "test"}}));
  EXPECT_EQ(answer["contents"], Json({"Ctrl+Alt+A", "Shift+;"}));
  EXPECT_EQ(Config(),
            "[General]\nlanguage=zh\n[Hotkey]\nsnip=\"201326657, 65\"\n"
            "paste=\"33554491, 186\"\n");
  EXPECT_EQ(FindDialog(), nullptr);

  // Reopened, the dialog shows what was shown when saving, and so does getShortcutKeys.
  const Json keys = Json::parse(hot_keys::getShortcutKeys("{}"));
  // getShortcutKeys reads the file just written and does not open the dialog.
  EXPECT_EQ(keys["contents"], Json({"Ctrl+Alt+A", "Shift+;"}));
  EXPECT_EQ(FindDialog(), nullptr) << "getShortcutKeys showed the dialog";
}

// A key takes the modifiers that were held when it went down, whichever goes up first.
TEST_F(HotKeyDialogTest, AKeyTakesTheModifiersHeldWhenItWentDown) {
  // The section is spelled "Hotkey", "HotKey" and "hotkey" across these tests and is read every
  // time. Here the file has no paste value, yet two entries still appear.
  WriteConfig("[HotKey]\nsnip=\"16777264, 112\"\n");
  GtkWindow* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const auto entries = Widgets(dialog, GTK_TYPE_ENTRY);
  ASSERT_EQ(entries.size(), 2u);
  gtk_widget_grab_focus(entries[0]);
  // The focus is taken once here because the cases below type without calling Type.
  ASSERT_TRUE(test::RunUntil([&] { return gtk_widget_has_focus(entries[0]) != FALSE; }, 30s));
  struct Case {
    std::vector<std::string> presses, releases;
    std::string shown, value;
  };
  // In the third case "c" goes down before Control, so only "C" is shown, although Control is
  // released last.
  const Case cases[] = {
      {{"Control_L", "Alt_L", "b"}, {"Control_L", "Alt_L", "b"}, "Ctrl+Alt+B", "201326658, 66"},
      {{"Shift_L", "F5"}, {"Shift_L", "F5"}, "Shift+F5", "50331700, 116"},
      {{"c", "Control_L"}, {"c", "Control_L"}, "C", "67, 67"},
  };
  wd::test::XInput input;
  ASSERT_TRUE(input.IsOpen());
  for (const Case& c : cases) {
    input.PressThenRelease(c.presses, c.releases);
    EXPECT_TRUE(test::RunUntil([&] { return Text(entries[0]) == c.shown; }, 30s))
        << "shows \"" << Text(entries[0]) << "\" for " << c.shown;
    EXPECT_EQ(SnipHotkeyValue, c.value);
  }
}

TEST_F(HotKeyDialogTest, BackspaceClearsAndSavesAnEmptyKey) {
  // Paste comes before snip in this file. The save keeps that order and writes the cleared key as
  // an empty quoted value.
  WriteConfig("[HotKey]\npaste=\"16777266, 114\"\nsnip=\"201326657, 65\"\n");
  GtkWindow* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const auto entries = Widgets(dialog, GTK_TYPE_ENTRY);
  ASSERT_EQ(entries.size(), 2u);
  // BackSpace empties the entry instead of being recorded as a key.
  Type(entries[1], {{"BackSpace"}}, "");
  EXPECT_EQ(PasteHotkeyValue, "");
  gtk_button_clicked(GTK_BUTTON(Button(dialog, "保存")));
  EXPECT_EQ(Answer()["contents"], Json({"Ctrl+Alt+A", ""}));
  EXPECT_EQ(Config(), "[HotKey]\npaste=\"\"\nsnip=\"201326657, 65\"\n");
}

TEST_F(HotKeyDialogTest, EqualKeysAreRefusedAndNothingIsWritten) {
  const std::string before = "[HotKey]\npaste=\"16777266, 114\"\nsnip=\"201326657, 65\"\n";
  WriteConfig(before);
  // The message boxes the dialog raises are collected here as texts, not shown on screen.
  wd::test::TestMessageBoxes boxes(true);
  ui::ScopedMessageBoxPresenter scope(boxes);
  GtkWindow* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const auto entries = Widgets(dialog, GTK_TYPE_ENTRY);
  ASSERT_EQ(entries.size(), 2u);
  Type(entries[1], {{"Control_L", "Alt_L", "a"}}, "Ctrl+Alt+A");
  gtk_button_clicked(GTK_BUTTON(Button(dialog, "保存")));
  const Json answer = Answer();
  // The error box's text is compared as it stands, and the file keeps its earlier bytes.
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"截屏与贴图的快捷键不能相同！"});
  EXPECT_EQ(Config(), before);
  // The dialog still closes as saved and reports what it showed.
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["contents"], Json({"Ctrl+Alt+A", "Ctrl+Alt+A"}));
}

TEST_F(HotKeyDialogTest, CancelAndAClosedOwnerAnswerWithoutContents) {
  WriteConfig("[HotKey]\nsnip=\"201326657, 65\"\n");
  GtkWindow* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  // The cancel button answers with errcode 0 but without a "contents" key.
  gtk_button_clicked(GTK_BUTTON(Button(dialog, "取消")));
  Json answer = Answer();
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_FALSE(answer.contains("contents")) << answer.dump();

  dialog = Open();
  ASSERT_NE(dialog, nullptr);
  // Destroying the owner while its dialog is open ends the request without contents. A new owner
  // is created so that TearDown has a window to destroy.
  gtk_widget_destroy(GTK_WIDGET(owner_));
  owner_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  answer = Answer();
  EXPECT_FALSE(answer.contains("contents")) << answer.dump();
  EXPECT_TRUE(test::RunUntil([] { return FindDialog() == nullptr; }));
  EXPECT_EQ(Config(), "[HotKey]\nsnip=\"201326657, 65\"\n");
}

TEST_F(HotKeyDialogTest, GetShortcutKeysReadsTheFile) {
  // With no config file, both keys come back empty, and the array request is echoed as "_data".
  Json keys = Json::parse(hot_keys::getShortcutKeys("[1]"));
  EXPECT_EQ(keys["errcode"], 0);
  EXPECT_EQ(keys["_data"], Json({1}));
  EXPECT_EQ(keys["contents"], Json({"", ""}));
  // One value with the Meta flag, one that is not two numbers.
  WriteConfig("[hotkey]\nsnip=\"268435521, 65\"\npaste=\"65\"\n");
  keys = Json::parse(hot_keys::getShortcutKeys("{}"));
  // A value that is not two numbers reads as an empty key.
  EXPECT_EQ(keys["contents"], Json({"A", ""}));
}

}  // namespace
}  // namespace wd::bridge
