/*
 * A process-wide singleton that owns the program's forms; the first form adopted becomes the main
 * form. Release only marks a form and schedules an idle callback, so a form can release itself
 * from within its own handler and still be destroyed later, from the main loop. Destroying the
 * main form ends Run. DestroyForms tears down every form that remains, the main form last.
 */
#include "application.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>

#include "platform/ui/form.h"

namespace wd::ui {

// Answers the first toplevel that is both active and visible, or null. Only the list is freed, not
// the windows.
GtkWindow* ActiveWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* active = nullptr;
  for (GList* l = windows; l != nullptr; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    if (gtk_window_is_active(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
      active = window;
      break;
    }
  }
  g_list_free(windows);
  return active;
}

Application& Application::Instance() {
  static Application instance;
  return instance;
}

bool Application::Initialize(int* argc, char*** argv) {
  // A second call does nothing and answers true.
  if (initialized_) return true;
  // The program draws its own frames and positions windows itself: X11 only.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(argc, argv)) return false;
  // Number text must not follow the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  initialized_ = true;
  return true;
}

void Application::SetTitle(std::string title) { title_ = std::move(title); }

void Application::Adopt(std::unique_ptr<Form> form) {
  if (!form) return;
  // Only the first form adopted becomes main; a null form is ignored.
  if (mainForm_ == nullptr) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

bool Application::Owns(const Form* form) const {
  return std::any_of(forms_.begin(), forms_.end(), [&](const auto& f) { return f.get() == form; });
}

void Application::Release(Form* form) {
  // Unknown forms and forms already released are ignored, so each form is destroyed at most once.
  if (!Owns(form) || std::find(released_.begin(), released_.end(), form) != released_.end()) return;
  released_.push_back(form);
  // One idle source serves every release made before it runs.
  if (releaseSource_ == 0)
    releaseSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &Application::OnRelease, this, nullptr);
}

int Application::OnRelease(void* data) {
  auto* self = static_cast<Application*>(data);
  // The source id and the list are cleared before any form is destroyed, so releases made during
  // destruction schedule a fresh source.
  self->releaseSource_ = 0;
  // A destructor may release further forms; they get a new source.
  std::vector<Form*> released;
  released.swap(self->released_);
  for (Form* form : released) self->DestroyForm(form);
  return G_SOURCE_REMOVE;
}

void Application::DestroyForm(Form* form) {
  auto it =
      std::find_if(forms_.begin(), forms_.end(), [&](const auto& f) { return f.get() == form; });
  if (it == forms_.end()) return;
  // The form is taken out of forms_ before it is destroyed, so its destructor never finds itself
  // there.
  std::unique_ptr<Form> owned = std::move(*it);
  forms_.erase(it);
  bool wasMain = form == mainForm_;
  if (wasMain) mainForm_ = nullptr;
  owned.reset();
  // Terminate runs only after the main form is fully destroyed.
  if (wasMain) Terminate();
}

void Application::Run() {
  while (!terminated_) gtk_main_iteration_do(TRUE);
  // Cleared so that Run can be entered again.
  terminated_ = false;
}

void Application::Terminate() {
  terminated_ = true;
  // Wakes a Run that waits for the next event.
  g_main_context_wakeup(g_main_context_default());
}

void Application::DestroyForms() {
  // The pending idle callback is removed so that it never runs on forms destroyed here.
  if (releaseSource_ != 0) g_source_remove(releaseSource_);
  releaseSource_ = 0;
  released_.clear();
  while (!forms_.empty()) {
    // The main form last; the others newest first.
    auto it = std::find_if(forms_.rbegin(), forms_.rend(),
                           [&](const auto& f) { return f.get() != mainForm_; });
    // With forms [main, A, B], the order is B, then A, then main; main is taken only when it is
    // all that is left.
    Form* form = it != forms_.rend() ? it->get() : forms_.front().get();
    auto pos =
        std::find_if(forms_.begin(), forms_.end(), [&](const auto& f) { return f.get() == form; });
    std::unique_ptr<Form> owned = std::move(*pos);
    forms_.erase(pos);
    if (form == mainForm_) mainForm_ = nullptr;
    owned.reset();
  }
}

}  // namespace wd::ui
