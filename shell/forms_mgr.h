// The engine application of the process and the registry of open browser windows.
//
// Threads: GTK main thread only (every browser window, popups included, lives there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engine_app.h"

namespace wd::shell {

class TcefBaseForm;

// The process's engine application; owned here, cleared by the start-up at the end.
extern std::unique_ptr<engine::EngineApp> GlobalCEFApp;

inline constexpr char kEngineLocale[] = "zh-CN";
inline constexpr char kAcceptLanguageList[] = "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7";

// Makes GlobalCEFApp (locale, accept-language list, the extension folder ExeDir() + "webext"
// with the program folder as its data) unless it exists, and answers it.
engine::EngineApp& cefCreateGlobalCEFApp();

class TcefFormsMgr {
 public:
  using Key = std::uintptr_t;  // the window object's address

  // Adds the window and answers it. Throws wd::base::Error when the key is registered.
  TcefBaseForm* AddForm(Key key, TcefBaseForm* form);
  // Removes the key (nothing when absent); after a close-all, the last removal posts
  // WM_CLOSE to the application's main form.
  void DelForm(Key key);
  TcefBaseForm* GetCefForm(Key key) const;
  // The first window whose browser's main frame has exactly this name; windows without a
  // browser take no part.
  TcefBaseForm* GetCefFormByName(const std::string& name) const;
  int GetCefFormsCount() const { return static_cast<int>(FDict.size()); }
  // Drops the main form and posts WM_CLOSE to every other window (or to the main form when
  // none is left); from then on the last removal closes the main form.
  void CloseAllCefForms();
  bool InitApp() { return true; }

 private:
  // Takes the key out without the close-all check.
  void Remove(Key key);

  bool FIsInited = false;
  bool FIsKillAll = false;
  // In the order the windows were added.
  std::vector<std::pair<Key, TcefBaseForm*>> FDict;
};

// The one registry, made on first use.
TcefFormsMgr& FormsMgr();

}  // namespace wd::shell
