// The test browser's window: a toolbar with the navigation buttons and the address bar, the
// menus of test actions, the page, the developer tools docked below it, and a status bar.
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/engine/browser.h"
#include "platform/engine/engine_app.h"
#include "platform/ui/form.h"
#include "viewtest/action.h"

namespace wd::viewtest {

inline constexpr char kDefaultUrl[] = "http://127.0.0.1:8080/plmwebserver/static/NewFile.html";
inline constexpr char kMainFormCaption[] = "Chromium Embedded";
inline constexpr int kMainFormWidth = 864;
inline constexpr int kMainFormHeight = 652;
inline constexpr int kDevToolsHeight = 200;
// The context menu's "Inspect Element".
inline constexpr int kInspectElementCommand = 7241221;
inline constexpr double kZoomStep = 0.5;

class TMainForm : public ui::Form, public engine::BrowserClient {
 public:
  TMainForm(engine::EngineApp& engine, std::string defaultUrl = kDefaultUrl);
  ~TMainForm() override;

  // The browser control's browser; null until it is created and after it has closed.
  engine::Browser* Browser() const { return hasBrowser_ ? crm_.get() : nullptr; }
  const std::string& DefaultUrl() const { return defaultUrl_; }
  GtkEntry* edAddress() const { return GTK_ENTRY(edAddress_); }
  GtkWidget* MainMenu() const { return mainMenu_; }

  Action actPrev, actNext, actHome, actReload, actGoTo;
  Action actGetSource, actGetText, actExecuteJS, actZoomIn, actZoomOut, actZoomReset;
  Action actDom, actDevTool, actDoc, actGroup, actFileScheme, actPrint;

  // The page the source and text actions show for a text ("Source:" or "Text:").
  static std::string SourcePage(const std::string& heading, const std::string& text);
  // The page a failed load shows: the address and the engine's words, as text.
  static std::string ErrorPage(const engine::LoadError& error);

 protected:
  void OnClose(ui::CloseAction& action) override { action = ui::CloseAction::kFree; }

 private:
  // engine::BrowserClient
  void OnAfterCreated(engine::Browser&) override;
  void OnAddressChange(engine::Browser&, const std::string&) override { UpdateActions(); }
  void OnLoadingStateChange(engine::Browser&, bool) override { UpdateActions(); }
  void OnLoadEnd(engine::Browser&, bool, const std::string&, int) override { UpdateActions(); }
  void OnLoadError(engine::Browser& browser, bool isMainFrame,
                   const engine::LoadError& error) override;
  void OnDevToolsClosed(engine::Browser&) override { actDevTool.SetChecked(false); }
  void OnBeforeContextMenu(engine::Browser&, engine::ContextMenu& menu) override;
  bool OnContextMenuCommand(engine::Browser&, int commandId, int x, int y) override;
  void OnBeforeClose(engine::Browser&) override;

  void BuildWindow();
  GtkWidget* BuildMenus(GtkAccelGroup* accelerators);
  void UpdateActions();
  void ShowSource();
  std::string AddressText() const;
  void LoadInMainFrame(const std::string& url);
  void ShowDevTools(bool show, int x = 0, int y = 0);
  static void OnAddressActivate(GtkEntry*, gpointer self) noexcept;

  std::string defaultUrl_;
  GtkWidget* edAddress_ = nullptr;
  GtkWidget* mainMenu_ = nullptr;
  bool hasBrowser_ = false;
  // Last member: the browser goes first, with every callback it still holds.
  std::unique_ptr<engine::Browser> crm_;
};

}  // namespace wd::viewtest
