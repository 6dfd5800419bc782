/*
 * Creates the process's single engine application on demand and keeps a registry of browser
 * windows keyed by their object addresses. Windows join through AddForm and leave through DelForm.
 * CloseAllCefForms sets a flag, and from then on the removal that empties the registry posts
 * WM_CLOSE to the application's main form. The main form is therefore closed only after every
 * other browser window has gone.
 */
#include "shell/forms_mgr.h"

#include <algorithm>

#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/url.h"
#include "platform/os/messages.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "shell/base_form.h"
#include "shell/startup.h"

namespace wd::shell {

std::unique_ptr<engine::EngineApp> GlobalCEFApp;

engine::EngineApp& cefCreateGlobalCEFApp() {
  // Later calls return the existing application unchanged, so the settings here take effect only
  // on the first call.
  if (!GlobalCEFApp) {
    engine::EngineSettings settings;
    settings.locale = kEngineLocale;
    settings.acceptLanguageList = kAcceptLanguageList;
    settings.programFolder = core::ExeDir();
    settings.extensionFolder = settings.programFolder + "webext";
    settings.serviceOrigin = base::OriginOf(ServiceStartUrl());
    GlobalCEFApp = std::make_unique<engine::EngineApp>(std::move(settings));
  }
  return *GlobalCEFApp;
}

TcefBaseForm* TcefFormsMgr::AddForm(Key key, TcefBaseForm* form) {
  // The lookup is linear over the vector. A second registration of the same key throws before
  // anything is stored.
  if (GetCefForm(key)) throw base::Error("Duplicates not allowed");
  FDict.emplace_back(key, form);
  return form;
}

void TcefFormsMgr::Remove(Key key) {
  std::erase_if(FDict, [key](const auto& entry) { return entry.first == key; });
}

void TcefFormsMgr::DelForm(Key key) {
  Remove(key);
  // This needs both a close-all and an empty registry afterwards. A DelForm for an absent key
  // still posts the close once the list is already empty.
  if (FIsKillAll && FDict.empty()) {
    if (ui::Form* mainForm = ui::Application::Instance().MainForm()) mainForm->Post(os::WM_CLOSE);
  }
}

TcefBaseForm* TcefFormsMgr::GetCefForm(Key key) const {
  auto it = std::find_if(FDict.begin(), FDict.end(),
                         [key](const auto& entry) { return entry.first == key; });
  return it == FDict.end() ? nullptr : it->second;
}

TcefBaseForm* TcefFormsMgr::GetCefFormByName(const std::string& name) const {
  for (const auto& [key, form] : FDict) {
    const engine::Browser* browser = form->chrmMain();
    if (browser && browser->MainFrameName() == name) return form;
  }
  return nullptr;
}

void TcefFormsMgr::CloseAllCefForms() {
  FIsKillAll = true;
  ui::Form* mainForm = ui::Application::Instance().MainForm();
  // The main form leaves the registry without the close-all check, so it never counts as a window
  // still to close. It is closed last, by the final removal.
  if (auto* mainCefForm = dynamic_cast<TcefBaseForm*>(mainForm))
    Remove(reinterpret_cast<Key>(mainCefForm));
  if (FDict.empty()) {
    if (mainForm) mainForm->Post(os::WM_CLOSE);
    return;
  }
  // The loop runs over a copy, so entries removed while it runs cannot invalidate it.
  const auto snapshot = FDict;
  for (const auto& [key, form] : snapshot) form->Post(os::WM_CLOSE);
}

TcefFormsMgr& FormsMgr() {
  // Function-local static: built on the first call, with initialisation the language makes
  // thread-safe.
  static TcefFormsMgr registry;
  return registry;
}

}  // namespace wd::shell
