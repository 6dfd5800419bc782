// A command of the window with its caption and state, run from the buttons and menu items made
// for it, whose sensitivity (and check mark) follow it.
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace wd::viewtest {

class Action {
 public:
  Action(std::string caption, std::function<void()> onExecute, bool checkable = false);
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  const std::string& Caption() const { return caption_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);

  // Runs the command; a checkable action first changes its check mark. Nothing while disabled.
  void Execute();

  // A button or a menu item that runs the action; the widgets belong to their containers.
  GtkWidget* MakeButton(int width, int height);
  GtkWidget* MakeMenuItem(GtkAccelGroup* accelerators = nullptr, guint key = 0,
                          GdkModifierType modifiers = GdkModifierType(0));

 private:
  static void OnActivate(GtkWidget*, gpointer self) noexcept;
  static void OnDestroy(GtkWidget* widget, gpointer self) noexcept;
  void Sync();

  std::string caption_;
  std::function<void()> onExecute_;
  bool checkable_;
  bool enabled_ = true;
  bool checked_ = false;
  bool syncing_ = false;
  std::vector<GtkWidget*> widgets_;  // weak: dropped when destroyed
};

}  // namespace wd::viewtest
