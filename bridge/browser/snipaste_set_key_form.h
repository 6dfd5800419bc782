// The dialog in which the user sets the screenshot tool's two hot keys ("设置快捷键"): it reads
// them from the tool's config.ini as it is made, takes a key released in either field, and on
// Save ends the running tool and writes both keys back. The stored forms of the two keys
// (SnipHotkeyValue, PasteHotkeyValue) are kept for the whole process: each new dialog reads
// them from the file, keys change them, Save writes them.
//
// The dialog never runs a main loop: ShowModal returns at once and its completion gets the
// answer once the dialog has closed.
//
// Threads: GTK main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/base/glib_ptr.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _GCancellable GCancellable;

namespace wd::ui {
class WindowWatch;
}

namespace wd::bridge {

// The stored values of the two keys (without quotes).
extern std::string SnipHotkeyValue;
extern std::string PasteHotkeyValue;

class TSnipasteSetKeyForm : public std::enable_shared_from_this<TSnipasteSetKeyForm> {
 public:
  // Makes the dialog, hidden, and reads the keys from the tool's config.ini. A file that
  // cannot be read leaves both fields and values empty.
  TSnipasteSetKeyForm();
  ~TSnipasteSetKeyForm();
  TSnipasteSetKeyForm(const TSnipasteSetKeyForm&) = delete;
  TSnipasteSetKeyForm& operator=(const TSnipasteSetKeyForm&) = delete;

  std::string getSnipKeys() const;
  std::string getPasteKeys() const;
  GtkWindow* Window() const;

  // Shows the dialog modally, centred on `owner` (may be null), and returns. `closed` runs
  // once, after the dialog has closed: true for Save (keys written, or the two equal keys
  // refused), false for Cancel, for the window's close button and when `owner` is destroyed
  // or `ending` (may be null) cancelled first. The dialog keeps itself alive until then.
  void ShowModal(GtkWindow* owner, GCancellable* ending, std::function<void(bool ok)> closed);

  // The key-down and key-up handling of both fields; `edit` is edtSnip or edtPaste. A key
  // takes the modifiers that were held when it went down.
  void edtSnipKeyDown(const GdkEventKey& event);
  void edtSnipKeyUp(GtkWidget* edit, const GdkEventKey& event);
  void btnSaveClick();
  void btn2Click();

 private:
  void FormCreate();
  void Close(bool ok);

  base::GObjectPtr<GtkWidget> window_;
  GtkWidget* edtSnip = nullptr;
  GtkWidget* edtPaste = nullptr;
  GtkWidget* btnSave = nullptr;
  GtkWidget* btn2 = nullptr;
  std::map<uint16_t, unsigned> downModifiers_;  // by hardware key code, while the key is down
  std::function<void(bool)> closed_;
  std::unique_ptr<ui::WindowWatch> ownerWatch_;
  std::shared_ptr<TSnipasteSetKeyForm> self_;  // while shown
};

}  // namespace wd::bridge
