/*
 * Builds and runs the dialog for the screenshot tool's two hot keys. The constructor lays out two
 * read-only entries and Save and Cancel buttons, applies one font, and routes GTK signals to the
 * member handlers, then FormCreate fills the entries from the config file. Each key press records
 * its modifiers by hardware key code, and the matching release turns key and modifiers into
 * display text and into the stored value in the process-wide strings. ShowModal holds a reference
 * to the dialog itself and watches the owner; Close hides the window and runs the completion and
 * the release from an idle callback.
 */
#include "bridge/browser/snipaste_set_key_form.h"

#include <gtk/gtk.h>

#include <exception>
#include <utility>

#include "core/common/common.h"
#include "core/common/screenshot_tool.h"
#include "core/common/snipaste_keys.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/os/virtual_keys.h"
#include "platform/ui/dialog_answer.h"
#include "platform/ui/message_box.h"

namespace wd::bridge {

// Shared by every dialog in the process: each FormCreate overwrites them from the file, key
// releases change them, and Save writes them.
std::string SnipHotkeyValue;
std::string PasteHotkeyValue;

namespace {

constexpr int kClientWidth = 305;
constexpr int kClientHeight = 219;
constexpr int kBottomHeight = 45;
// The message of the box Save shows when the two fields' texts are equal.
constexpr char kSameKeys[] = "截屏与贴图的快捷键不能相同！";

// The dialog's font on every widget in it.
void ApplyFont(GtkWidget* widget, GtkCssProvider* css) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          ApplyFont(child, static_cast<GtkCssProvider*>(data));
        },
        css);
  }
}

// The user cannot type into it; only edtSnipKeyUp sets its text. The release mask lets key-release
// events reach the handler.
GtkWidget* ReadOnlyEdit() {
  GtkWidget* edit = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(edit), FALSE);
  gtk_entry_set_alignment(GTK_ENTRY(edit), 0.5F);
  gtk_widget_set_size_request(edit, 180, -1);
  gtk_widget_add_events(edit, GDK_KEY_RELEASE_MASK);
  return edit;
}

// The virtual key of the key itself, whatever the modifiers make it print: the keysym of the
// hardware key without any modifier.
int UnshiftedVirtualKey(const GdkEventKey& event) {
  // The hardware key code is translated with no modifiers in the event's group, so Shift+1 yields
  // the keysym of 1 and not of !. If translation fails, the event's own keysym is used.
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
  guint keyval = 0;
  if (!gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, GdkModifierType(0),
                                           event.group, &keyval, nullptr, nullptr, nullptr))
    keyval = event.keyval;
  return os::VirtualKeyFromKeysym(keyval);
}

}  // namespace

TSnipasteSetKeyForm::TSnipasteSetKeyForm() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_.reset(GTK_WIDGET(g_object_ref(window)));
  gtk_window_set_title(GTK_WINDOW(window), "设置快捷键");
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(box, kClientWidth, kClientHeight);
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkWidget* pnlTop = gtk_fixed_new();
  gtk_box_pack_start(GTK_BOX(box), pnlTop, TRUE, TRUE, 0);
  GtkWidget* lbl3 = gtk_label_new("请在键盘按下快捷键");
  gtk_fixed_put(GTK_FIXED(pnlTop), lbl3, 30, 16);
  GtkWidget* lbl1 = gtk_label_new("截屏");
  gtk_fixed_put(GTK_FIXED(pnlTop), lbl1, 40, 52);
  edtSnip = ReadOnlyEdit();
  gtk_fixed_put(GTK_FIXED(pnlTop), edtSnip, 85, 46);
  GtkWidget* lbl2 = gtk_label_new("贴图");
  gtk_fixed_put(GTK_FIXED(pnlTop), lbl2, 40, 94);
  edtPaste = ReadOnlyEdit();
  gtk_fixed_put(GTK_FIXED(pnlTop), edtPaste, 85, 88);
  GtkWidget* lbl4 = gtk_label_new("*按Backspace键清除当前快捷键");
  gtk_fixed_put(GTK_FIXED(pnlTop), lbl4, 30, 136);

  GtkWidget* pnlBottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_size_request(pnlBottom, -1, kBottomHeight);
  gtk_widget_set_halign(pnlBottom, GTK_ALIGN_END);
  gtk_widget_set_margin_end(pnlBottom, 16);
  gtk_box_pack_end(GTK_BOX(box), pnlBottom, FALSE, FALSE, 0);
  btnSave = gtk_button_new_with_label("保存");
  btn2 = gtk_button_new_with_label("取消");
  for (GtkWidget* button : {btnSave, btn2}) {
    gtk_widget_set_size_request(button, 75, -1);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(pnlBottom), button, FALSE, FALSE, 0);
  }

  base::GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "* { font-family: Tahoma; font-size: 11px; }", -1,
                                  nullptr);
  ApplyFont(window, css.get());

  // keyUp returns TRUE so the entry does not handle the release further. keyDown returns FALSE so
  // the press still propagates.
  auto keyUp = +[](GtkWidget* edit, GdkEventKey* event, gpointer self) -> gboolean {
    static_cast<TSnipasteSetKeyForm*>(self)->edtSnipKeyUp(edit, *event);
    return TRUE;
  };
  auto keyDown = +[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
    static_cast<TSnipasteSetKeyForm*>(self)->edtSnipKeyDown(*event);
    return FALSE;
  };
  for (GtkWidget* edit : {edtSnip, edtPaste}) {
    g_signal_connect(edit, "key-press-event", G_CALLBACK(keyDown), this);
    g_signal_connect(edit, "key-release-event", G_CALLBACK(keyUp), this);
  }
  g_signal_connect_swapped(btnSave, "clicked",
                           G_CALLBACK(+[](TSnipasteSetKeyForm* self) { self->btnSaveClick(); }),
                           this);
  g_signal_connect_swapped(btn2, "clicked",
                           G_CALLBACK(+[](TSnipasteSetKeyForm* self) { self->btn2Click(); }), this);
  // Returning TRUE keeps GTK from destroying the window; Close only hides it, and the destructor
  // destroys it.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<TSnipasteSetKeyForm*>(self)->Close(false);
                     return TRUE;
                   }),
                   this);
  // Only the box is shown, so the window stays hidden until ShowModal presents it.
  gtk_widget_show_all(box);
  FormCreate();
}

TSnipasteSetKeyForm::~TSnipasteSetKeyForm() {
  // The watch's callback holds this, so it is dropped before anything else is torn down.
  ownerWatch_.reset();
  // Every handler carries this as its data, so all are disconnected before the window is
  // destroyed, and no signal reaches the freed object.
  g_signal_handlers_disconnect_by_data(edtSnip, this);
  g_signal_handlers_disconnect_by_data(edtPaste, this);
  g_signal_handlers_disconnect_by_data(btnSave, this);
  g_signal_handlers_disconnect_by_data(btn2, this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_widget_destroy(window_.get());
}

std::string TSnipasteSetKeyForm::getSnipKeys() const {
  return gtk_entry_get_text(GTK_ENTRY(edtSnip));
}

std::string TSnipasteSetKeyForm::getPasteKeys() const {
  return gtk_entry_get_text(GTK_ENTRY(edtPaste));
}

GtkWindow* TSnipasteSetKeyForm::Window() const { return GTK_WINDOW(window_.get()); }

void TSnipasteSetKeyForm::FormCreate() {
  // Default values stay empty when reading throws, so both fields show empty text.
  core::ShortcutKeyValues values;
  try {
    values = core::ReadShortcutKeyValues(core::SnipasteConfigPath());
  } catch (const base::Error& e) {
    base::DebugOutput(std::string("hot keys: ") + e.what());
  }
  SnipHotkeyValue = values.snip;
  gtk_entry_set_text(GTK_ENTRY(edtSnip), core::HotkeyValueToDisplayText(SnipHotkeyValue).c_str());
  PasteHotkeyValue = values.paste;
  gtk_entry_set_text(GTK_ENTRY(edtPaste), core::HotkeyValueToDisplayText(PasteHotkeyValue).c_str());
}

void TSnipasteSetKeyForm::ShowModal(GtkWindow* owner, GCancellable* ending,
                                    std::function<void(bool ok)> closed) {
  // The object must already be owned by a shared_ptr, or shared_from_this throws. self_ keeps it
  // alive until Close.
  self_ = shared_from_this();
  closed_ = std::move(closed);
  // An already-cancelled `ending` closes at once; the completion still runs later, from idle.
  if (ui::Ended(ending)) return Close(false);
  GtkWindow* window = Window();
  if (owner != nullptr) {
    gtk_window_set_transient_for(window, owner);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  ownerWatch_ = std::make_unique<ui::WindowWatch>(
      owner, [this] { Close(false); }, ending);
  gtk_window_set_modal(window, TRUE);
  gtk_window_present(window);
  // Focus starts in the snip field, so the first key released sets it.
  gtk_widget_grab_focus(edtSnip);
}

void TSnipasteSetKeyForm::edtSnipKeyDown(const GdkEventKey& event) {
  // Auto-repeat presses overwrite the same entry; the release erases it.
  downModifiers_[event.hardware_keycode] = event.state;
}

void TSnipasteSetKeyForm::edtSnipKeyUp(GtkWidget* edit, const GdkEventKey& event) {
  // The modifiers may have been released before the key: those held when it went down count.
  unsigned modifiers = event.state;
  // For example, press Ctrl, press A, release Ctrl, release A: the release of A carries no Control
  // bit, but the state recorded at its press does. A release with no recorded press keeps its own
  // state.
  if (const auto down = downModifiers_.find(event.hardware_keycode); down != downModifiers_.end()) {
    modifiers = down->second;
    downModifiers_.erase(down);
  }
  std::string& stored = edit == edtSnip ? SnipHotkeyValue : PasteHotkeyValue;
  const int key = UnshiftedVirtualKey(event);
  // Backspace clears the field and value whatever modifiers are held.
  if (key == os::kVkBackspace) {
    gtk_entry_set_text(GTK_ENTRY(edit), "");
    stored.clear();
    return;
  }
  const std::string name = core::KeyDisplayName(key);
  // A key with no display name leaves the field and the value unchanged.
  if (name.empty()) return;
  const core::ShiftState shift{(modifiers & GDK_CONTROL_MASK) != 0,
                               (modifiers & GDK_MOD1_MASK) != 0, (modifiers & GDK_SHIFT_MASK) != 0};
  gtk_entry_set_text(GTK_ENTRY(edit), (core::ModifierDisplayText(shift) + name).c_str());
  // The field shows the display text, but Save writes this stored form.
  stored = core::HotkeyValue(key, shift);
}

void TSnipasteSetKeyForm::btnSaveClick() {
  // Display texts are compared, so two empty fields also count as equal and get the box.
  if (getSnipKeys() == getPasteKeys()) {
    // The box belongs to the dialog; the dialog closes once the box is answered.
    std::weak_ptr<TSnipasteSetKeyForm> weak = weak_from_this();
    ui::ShowInfoBox(kSameKeys, "设置快捷键", [weak] {
      if (auto self = weak.lock()) self->Close(true);
    });
    return;
  }
  try {
    // The running tool would write its own keys over the new ones.
    core::KillProcessByExeName(core::ScreenshotToolPath());
    core::WriteShortcutKeyValues(core::SnipasteConfigPath(), {SnipHotkeyValue, PasteHotkeyValue});
  } catch (const base::Error& e) {
    // On failure the dialog stays open, so the user can retry or cancel.
    ui::ShowErrorBox(e.what(), "设置快捷键");
    return;
  }
  Close(true);
}

void TSnipasteSetKeyForm::btn2Click() { Close(false); }

void TSnipasteSetKeyForm::Close(bool ok) {
  // Later calls return here, so `closed` runs once.
  if (!self_) return;
  ownerWatch_.reset();
  gtk_widget_hide(window_.get());
  // The completion and the release run after the signal that closed the dialog has returned.
  auto* finish = new std::function<void()>(
      [self = std::exchange(self_, nullptr), closed = std::exchange(closed_, nullptr), ok] {
        if (closed) closed(ok);
      });
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        // Exceptions from the completion are logged and never propagate into the GLib main loop.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          base::DebugOutput(std::string("hot keys: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      finish, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace wd::bridge
