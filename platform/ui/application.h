// The application object: owns the process's forms, knows the main form, and runs the main
// loop until the main form has closed or Terminate is called.
//
// Threads: GTK main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace wd::ui {

class Form;

// The visible top-level window that has the focus, or null; dialogs are modal for it.
GtkWindow* ActiveWindow();

class Application {
 public:
  // The one instance of the process.
  static Application& Instance();

  // gtk_init with the X11 backend forced and LC_NUMERIC reset to "C". False without a display.
  bool Initialize(int* argc, char*** argv);
  bool Initialized() const { return initialized_; }

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);

  // Takes the form; the first form adopted becomes the main form.
  template <class T>
  T* CreateForm(std::unique_ptr<T> form) {
    T* raw = form.get();
    Adopt(std::move(form));
    return raw;
  }
  void Adopt(std::unique_ptr<Form> form);
  Form* MainForm() const { return mainForm_; }
  // The adopted forms in the order they were adopted (the screen's form list).
  std::vector<Form*> Forms() const {
    std::vector<Form*> forms;
    for (const auto& form : forms_) forms.push_back(form.get());
    return forms;
  }
  bool Owns(const Form* form) const;
  // Destroys an adopted form from the main loop, after the current event. When it is the main
  // form, Run returns.
  void Release(Form* form);

  // Runs the main loop until the main form is released or Terminate is called; returns at once
  // when Terminate came before it. Run clears the flag as it returns, so a later Run runs again.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Destroys every form that is left (the main form last); drops pending releases.
  void DestroyForms();

 private:
  Application() = default;
  static int OnRelease(void* self);
  void DestroyForm(Form* form);

  bool initialized_ = false;
  bool terminated_ = false;
  std::string title_;
  std::vector<std::unique_ptr<Form>> forms_;
  Form* mainForm_ = nullptr;
  std::vector<Form*> released_;  // waiting for OnRelease
  unsigned releaseSource_ = 0;
};

}  // namespace wd::ui
