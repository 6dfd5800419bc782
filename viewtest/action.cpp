/*
 * Keeps a command's enabled and checked state and copies it into every button and menu item made
 * for it. Each widget calls OnActivate when used and OnDestroy when destroyed: OnActivate runs
 * Execute and then Sync, and OnDestroy drops the widget from widgets_ so Sync reaches only live
 * widgets. syncing_ is set while Sync runs because setting a check item's mark emits "activate",
 * which would otherwise run the command a second time.
 */
#include "viewtest/action.h"

#include <algorithm>
#include <utility>

#include "platform/base/guarded.h"

namespace wd::viewtest {

Action::Action(std::string caption, std::function<void()> onExecute, bool checkable)
    : caption_(std::move(caption)), onExecute_(std::move(onExecute)), checkable_(checkable) {}

void Action::SetEnabled(bool enabled) {
  // An unchanged value returns early and leaves the widgets as they are.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Sync();
}

void Action::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Sync();
}

void Action::Execute() {
  if (!enabled_) return;
  // The mark flips before the callback runs, so the callback reads the new Checked() value.
  if (checkable_) SetChecked(!checked_);
  if (onExecute_) onExecute_();
}

GtkWidget* Action::MakeButton(int width, int height) {
  GtkWidget* button = gtk_button_new_with_label(caption_.c_str());
  gtk_widget_set_size_request(button, width, height);
  gtk_widget_set_can_focus(button, FALSE);
  g_signal_connect(button, "clicked", G_CALLBACK(OnActivate), this);
  g_signal_connect(button, "destroy", G_CALLBACK(OnDestroy), this);
  widgets_.push_back(button);
  Sync();
  return button;
}

GtkWidget* Action::MakeMenuItem(GtkAccelGroup* accelerators, guint key, GdkModifierType modifiers) {
  GtkWidget* item = checkable_ ? gtk_check_menu_item_new_with_label(caption_.c_str())
                               : gtk_menu_item_new_with_label(caption_.c_str());
  if (accelerators != nullptr && key != 0)
    gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  g_signal_connect(item, "activate", G_CALLBACK(OnActivate), this);
  g_signal_connect(item, "destroy", G_CALLBACK(OnDestroy), this);
  widgets_.push_back(item);
  Sync();
  return item;
}

// A check item has changed its own mark before this runs: Sync sets it back to the action's.
void Action::OnActivate(GtkWidget*, gpointer self) noexcept {
  auto* action = static_cast<Action*>(self);
  // This is the "activate" that Sync's own change of a check item's mark emitted, not a use of the
  // widget.
  if (action->syncing_) return;
  base::Guarded("viewtest action", [&] {
    action->Execute();
    // Sync runs even when Execute did nothing because the action is disabled, putting back the
    // mark that the check item changed by itself.
    action->Sync();
  });
}

void Action::OnDestroy(GtkWidget* widget, gpointer self) noexcept {
  auto& widgets = static_cast<Action*>(self)->widgets_;
  // Erase-remove drops every entry for this widget, so a widget listed twice is not left behind.
  widgets.erase(std::remove(widgets.begin(), widgets.end(), widget), widgets.end());
}

void Action::Sync() {
  syncing_ = true;
  for (GtkWidget* widget : widgets_) {
    gtk_widget_set_sensitive(widget, enabled_);
    if (GTK_IS_CHECK_MENU_ITEM(widget))
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked_);
  }
  syncing_ = false;
}

}  // namespace wd::viewtest
