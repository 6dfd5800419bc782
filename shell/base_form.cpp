/*
 * Implements the browser window. The constructor registers the form with the forms manager, builds
 * a stack that holds the browser's container and the loading/error label, and creates the browser
 * on the first show. Engine callbacks mostly record state or post WM_CEFFORM_* messages, and
 * HandleMessage does the work later from the form's queue. Closing takes two rounds: CloseQuery
 * asks the browser to close and keeps returning false until OnBeforeClose sets FCanClose and posts
 * WM_CLOSE again.
 */
#include "shell/base_form.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/engine/engine_app.h"
#include "platform/os/messages.h"
#include "platform/ui/application.h"
#include "shell/base_form_frame.h"
#include "shell/forms_mgr.h"
#include "shell/popup_form.h"
#include "shell/startup.h"

namespace wd::shell {

namespace {

// The 750×580 client size is also the minimum; the window is undecorated and centered.
ui::FormOptions BaseFormOptions() {
  ui::FormOptions options;
  options.caption = "cefBaseForm";
  options.clientWidth = 750;
  options.clientHeight = 580;
  options.minWidth = 750;
  options.minHeight = 580;
  options.decorated = false;
  options.centered = true;
  return options;
}

// The list is cleared first, so it holds only the latest call's headers, each as "name=value".
void HeaderLines(const engine::Headers& headers, std::vector<std::string>& lines) {
  lines.clear();
  for (const auto& [name, value] : headers) lines.push_back(name + "=" + value);
}

}  // namespace

// ordered_json keeps "HandType" before "data", and dump(-1) is compact; e.g. argument "a" gives
// commonFunHandle({"HandType":"protocolEntry","data":{"argument":"a"}});. ToValidUtf8 matters
// because nlohmann's dump throws on invalid UTF-8.
std::string ProtocolEntryScript(const std::string& argument, bool escapeNonAscii) {
  nlohmann::ordered_json entry;
  entry["HandType"] = "protocolEntry";
  entry["data"]["argument"] = base::ToValidUtf8(argument);
  return "commonFunHandle(" + entry.dump(-1, ' ', escapeNonAscii) + ");";
}

std::string LoadFailedText(const std::string& errorText, const std::string& failedUrl) {
  return "加载失败(" + errorText + ")，请检查配置参数(" + failedUrl + ")是否正确";
}

TcefBaseForm::TcefBaseForm(engine::EngineApp& engine) : TcefBaseForm(engine, BaseFormOptions()) {}

TcefBaseForm::TcefBaseForm(engine::EngineApp& engine, const ui::FormOptions& options)
    : ui::Form(options), engine_(engine) {
  // The form's own address is its key; the destructor removes the same key.
  FormsMgr().AddForm(reinterpret_cast<TcefFormsMgr::Key>(this), this);
  FIsShowMenu = shell::IsShowMenu;
  BuildLayout();
  TcefFormFrame::ApplyDpiAwareness();
  // The handler id is kept so the destructor can disconnect it.
  showHandler_ = g_signal_connect(Window(), "show", G_CALLBACK(&TcefBaseForm::OnWindowShow), this);
}

TcefBaseForm::~TcefBaseForm() {
  if (showHandler_) g_signal_handler_disconnect(Window(), showHandler_);
  // The browser goes before the form leaves the forms manager.
  browser_.reset();
  FormsMgr().DelForm(reinterpret_cast<TcefFormsMgr::Key>(this));
}

void TcefBaseForm::BuildLayout() {
  // pnl_cefView shows either the page (pnl_Client) or the loading/error panel (pnl_Error).
  pnl_cefView_ = gtk_stack_new();
  // No transition, so switching between page and panel is immediate.
  gtk_stack_set_transition_type(GTK_STACK(pnl_cefView_), GTK_STACK_TRANSITION_TYPE_NONE);

  pnl_Client_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  cefWinParent_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(pnl_Client_), cefWinParent_, TRUE, TRUE, 0);

  pnl_Error_ = gtk_label_new(kLoadingText);
  gtk_label_set_line_wrap(GTK_LABEL(pnl_Error_), TRUE);
  gtk_label_set_justify(GTK_LABEL(pnl_Error_), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(pnl_Error_, 1);
  gtk_widget_set_margin_top(pnl_Error_, 1);
  gtk_widget_set_margin_end(pnl_Error_, 1);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_foreground_new(0xFFFF, 0, 0));
  // Red text, 12 pixels, absolute size; the label keeps its own reference, so the list is released
  // right away.
  pango_attr_list_insert(attrs, pango_attr_size_new_absolute(12 * PANGO_SCALE));
  gtk_label_set_attributes(GTK_LABEL(pnl_Error_), attrs);
  pango_attr_list_unref(attrs);

  gtk_stack_add_named(GTK_STACK(pnl_cefView_), pnl_Client_, "client");
  gtk_stack_add_named(GTK_STACK(pnl_cefView_), pnl_Error_, "error");
  gtk_widget_show_all(pnl_cefView_);
  // The panel starts in front and covers the page until the first load ends well.
  ShowErrorPanel(true);

  // The frame is built last, around the finished stack.
  frame_ = std::make_unique<TcefFormFrame>(*this, pnl_cefView_);
}

void TcefBaseForm::OnWindowShow(GtkWidget*, void* self) {
  base::Guarded("FormShow", [&] { static_cast<TcefBaseForm*>(self)->FormShow(); });
}

void TcefBaseForm::FormShow() {
  // Only the first show creates a browser; later shows reuse it.
  if (browser_) return;
  // A browser on the engine's in-memory data store, which every window of the run shares.
  AttachBrowser(engine::Browser::Create(engine_, *this));
}

void TcefBaseForm::AttachBrowser(std::unique_ptr<engine::Browser> browser) {
  browser_ = std::move(browser);
  GtkWidget* widget = browser_->Widget();
  gtk_box_pack_start(GTK_BOX(cefWinParent_), widget, TRUE, TRUE, 0);
  gtk_widget_show_all(widget);
}

void TcefBaseForm::SetURL(const std::string& value) {
  // Setting the same address again does not reload. Before after-created arrives, only FURL is
  // stored, and HandleMessage loads it then.
  if (value == FURL) return;
  FURL = value;
  if (browser_ && browserCreated_) browser_->LoadURL(FURL);
}

void TcefBaseForm::RunPageScript(const std::string& script) {
  // The web process looks at the document the main frame shows when the script would run:
  // a page of another origin (a link followed, a redirect) gets nothing, also while a load of
  // the service's page has not replaced it yet.
  if (browser_ && browserCreated_)
    browser_->SendProcessMessage({engine::kPageScriptMessage, {script}});
}

void TcefBaseForm::RunFrameScript(const std::string& frameName, const std::string& script) {
  // Sent under the same rule as RunPageScript.
  if (browser_ && browserCreated_)
    browser_->SendProcessMessage({engine::kFrameScriptMessage, {frameName, script}});
}

bool TcefBaseForm::ErrorPanelInFront() const {
  return gtk_stack_get_visible_child(GTK_STACK(pnl_cefView_)) == pnl_Error_;
}

std::string TcefBaseForm::ErrorPanelCaption() const {
  return gtk_label_get_text(GTK_LABEL(pnl_Error_));
}

void TcefBaseForm::ShowErrorPanel(bool inFront) {
  gtk_stack_set_visible_child(GTK_STACK(pnl_cefView_), inFront ? pnl_Error_ : pnl_Client_);
}

bool TcefBaseForm::IsCurrentAddress(const std::string& url) const {
  return base::SameTextAscii(url, CURL);
}

void TcefBaseForm::LoadErrorHook(const std::string&) {}
void TcefBaseForm::BeforeBrowseHook(const std::string&) {}

void TcefBaseForm::ProtocolEntry(const std::string&) {
  // Runs at most once per form, and only when the first argument contains the scheme; the flag is
  // set before sending, so later load-ends do not resend.
  if (firstArgument_.find("wendrel://") == std::string::npos || Firstexecution) return;
  Firstexecution = true;
  RunPageScript(ProtocolEntryScript(firstArgument_, /*escapeNonAscii=*/true));
}

void TcefBaseForm::ShowDevToolsAt(int x, int y) {
  if (!browser_) return;
  // FDevToolHShow true docks the tools right, false docks them at the bottom.
  browser_->ShowDevTools(
      x, y, FDevToolHShow ? engine::DevToolsDock::kRight : engine::DevToolsDock::kBottom);
}

void TcefBaseForm::CloseDevToolsPanel() {
  if (browser_) browser_->CloseDevTools();
}

// F12 and Escape count as handled on key-down; their action happens on key-up.
bool TcefBaseForm::HandleKeyDown(int keyCode) { return keyCode == kVkF12 || keyCode == kVkEscape; }

bool TcefBaseForm::HandleKeyUp(int keyCode, bool shift, bool control) {
  if (keyCode == kVkF12) {
    const bool oldSide = FDevToolHShow;
    // F12 alone docks right and Ctrl+F12 docks at the bottom. If the tools are visible and the
    // side is unchanged, they close; otherwise they open or move; e.g. visible at right plus
    // Ctrl+F12 reopens them at the bottom.
    FDevToolHShow = !control;
    const bool visible = browser_ && browser_->DevToolsVisible();
    if (visible && oldSide == FDevToolHShow) {
      Post(WM_CEFFORM_CLOSEDEVTOOLS);
    } else {
      // wParam 0 unpacks to the point (0, 0).
      Post(WM_CEFFORM_SHOWDEVTOOLS, 0);
    }
    return true;
  }
  // Shift+Escape does nothing; false lets the key event go on.
  if (keyCode == kVkEscape && !shift) Minimize();
  return false;
}

void TcefBaseForm::HandleMessage(const ui::FormMessage& message) {
  switch (message.msg) {
    case WM_CEFFORM_AFTERCREATED:
      browserCreated_ = true;
      // A popup's browser is not sent FURL here.
      if (browser_ && !browser_->IsPopup()) browser_->LoadURL(FURL);
      break;
    case WM_CEFFORM_DESTROY:
      if (browser_) browser_->DestroyWidget();
      break;
    case WM_CEFFORM_SHOWDEVTOOLS: {
      // Packed by OnContextMenuCommand: x in the high 16 bits, y in the low; e.g. (100, 20)
      // arrives as 0x00640014. Each half comes back in 0..65535.
      const auto point = static_cast<uint32_t>(message.wParam);
      ShowDevToolsAt(static_cast<int>(point >> 16), static_cast<int>(point & 0xFFFF));
      break;
    }
    case WM_CEFFORM_CLOSEDEVTOOLS:
      CloseDevToolsPanel();
      break;
    case WM_CEFFORM_BEFOREBROWSE:
      BeforeBrowseHook(FURL);
      break;
    case WM_CEFFORM_LOADEND:
      ProtocolEntry(FURL);
      break;
    case WM_CEFFORM_LOADERROR:
      LoadErrorHook(FURL);
      break;
    default:
      ui::Form::HandleMessage(message);
      break;
  }
}

bool TcefBaseForm::CloseQuery() {
  // Only the first call starts the close; later calls just report FCanClose, which stays false
  // until OnBeforeClose.
  if (!FClosing) {
    FClosing = true;
    if (browser_) {
      browser_->CloseBrowser(true);
    } else {
      // No browser was ever made: nothing to wait for.
      FCanClose = true;
    }
  }
  return FCanClose;
}

void TcefBaseForm::OnClose(ui::CloseAction& action) { action = ui::CloseAction::kFree; }

void TcefBaseForm::OnStateChanged() { frame_->OnStateChanged(); }

void TcefBaseForm::OnResize() { frame_->OnResize(); }

void TcefBaseForm::OnAfterCreated(engine::Browser&) { Post(WM_CEFFORM_AFTERCREATED); }

void TcefBaseForm::OnBeforeBrowse(engine::Browser&, bool isMainFrame, const std::string&) {
  // Subframe navigations, and any once closing is allowed, leave the panel alone. Otherwise the
  // tag is reset, the loading text returns and the page is covered.
  if (!isMainFrame || FCanClose) return;
  errorTag_ = 0;
  gtk_label_set_text(GTK_LABEL(pnl_Error_), kLoadingText);
  ShowErrorPanel(true);
  Post(WM_CEFFORM_BEFOREBROWSE);
}

// CURL follows each address change and is what IsCurrentAddress compares with.
void TcefBaseForm::OnAddressChange(engine::Browser&, const std::string& url) { CURL = url; }

void TcefBaseForm::OnTitleChange(engine::Browser&, const std::string& title) {
  if (FIsShowTitle) SetCaption(title);
}

void TcefBaseForm::OnLoadingStateChange(engine::Browser&, bool isLoading) {
  SetBusyCursor(isLoading);
}

void TcefBaseForm::OnLoadEnd(engine::Browser&, bool isMainFrame, const std::string& url, int) {
  // The panel lifts only for a main-frame load of the current address that is not about:blank (the
  // initial FURL) and has no error since navigation began; e.g. after a failure sets errorTag_ to
  // 1, the later load-end of that page keeps the error up.
  if (isMainFrame && IsCurrentAddress(url) && url.find("about:blank") == std::string::npos &&
      errorTag_ == 0) {
    ShowErrorPanel(false);
  }
}

void TcefBaseForm::OnLoadError(engine::Browser&, bool isMainFrame, const engine::LoadError& error) {
  // When no address change has come yet, FURL stands in, so an early failure can still match.
  if (CURL.empty()) CURL = FURL;
  // Aborted loads and subframe errors show no error text; the else branch brings the page to the
  // front instead.
  if (isMainFrame && IsCurrentAddress(error.failedUrl) && error.code != engine::kErrAborted) {
    errorTag_ = 1;
    gtk_label_set_text(GTK_LABEL(pnl_Error_), LoadFailedText(error.text, error.failedUrl).c_str());
    ShowErrorPanel(true);
    Post(WM_CEFFORM_LOADERROR);
  } else {
    ShowErrorPanel(false);
  }
}

engine::Browser* TcefBaseForm::OnBeforePopup(engine::Browser& opener,
                                             const engine::PopupRequest& request) {
  using engine::WindowOpenDisposition;
  // Only new tabs, new windows and popups open a form; every other disposition returns null.
  switch (request.disposition) {
    case WindowOpenDisposition::kNewForegroundTab:
    case WindowOpenDisposition::kNewBackgroundTab:
    case WindowOpenDisposition::kNewWindow:
    case WindowOpenDisposition::kNewPopup:
      break;
    default:
      return nullptr;
  }
  auto popup = std::make_unique<TcefPopupBaseForm>(engine_);
  popup->SetURL(request.targetUrl);
  engine::Browser* browser = popup->CreateClientHandler(opener, request);
  // When no browser is made, the unique_ptr frees the popup form on return.
  if (!browser) return nullptr;  // the popup is cancelled and its form goes with it
  popup->SetIsShowTitle(true);
  popup->SetApplyPopupFeatures(request.disposition == WindowOpenDisposition::kNewPopup);
  // Ownership passes to the application only once the browser exists.
  ui::Application::Instance().Adopt(std::move(popup));
  return browser;
}

void TcefBaseForm::OnBeforeContextMenu(engine::Browser&, engine::ContextMenu& menu) {
  // The engine's reload goes too: "重新加载" is one of the window's own items, offered only
  // with the extra items.
  for (int id :
       {engine::kMenuBack, engine::kMenuForward, engine::kMenuReload, engine::kMenuReloadNoCache,
        engine::kMenuStop, engine::kMenuPrint, engine::kMenuViewSource}) {
    menu.Remove(id);
  }
  if (FIsShowMenu) {
    menu.AddSeparator();
    menu.AddItem(engine::kMenuReload, "重新加载");
    menu.AddItem(kMenuSnapshot, "拷贝界面");
    menu.AddItem(kMenuInspect, "检查元素");
  }
}

bool TcefBaseForm::OnContextMenuCommand(engine::Browser&, int commandId, int x, int y) {
  if (commandId == kMenuSnapshot) {
    Post(WM_CEFFORM_SNAPSHOT);
  } else if (commandId == kMenuInspect) {
    // x goes in the high half and y in the low, each cut to 16 bits, for HandleMessage to unpack.
    const uint32_t point =
        (static_cast<uint32_t>(x & 0xFFFF) << 16) | static_cast<uint32_t>(y & 0xFFFF);
    Post(WM_CEFFORM_SHOWDEVTOOLS, point);
  }
  return false;
}

bool TcefBaseForm::OnPreKeyEvent(engine::Browser&, const engine::KeyEvent& event,
                                 bool& isKeyboardShortcut) {
  if ((event.type == engine::KeyEventType::kKeyDown ||
       event.type == engine::KeyEventType::kKeyUp) &&
      event.windowsKeyCode == kVkF12) {
    // F12 down and up are marked as shortcuts; returning false does not consume the event here.
    isKeyboardShortcut = true;
  }
  return false;
}

bool TcefBaseForm::OnKeyEvent(engine::Browser&, const engine::KeyEvent& event) {
  switch (event.type) {
    // Raw and ordinary key-downs take the same path, and char events are never handled.
    case engine::KeyEventType::kRawKeyDown:
    case engine::KeyEventType::kKeyDown:
      return HandleKeyDown(event.windowsKeyCode);
    case engine::KeyEventType::kKeyUp:
      return HandleKeyUp(event.windowsKeyCode, event.shift, event.control);
    case engine::KeyEventType::kChar:
      return false;
  }
  return false;
}

bool TcefBaseForm::OnFullScreenModeChange(engine::Browser&, bool fullscreen) {
  frame_->OnFullScreenModeChange(fullscreen);
  // The frame handles full screen and the engine is told it was handled.
  return true;
}

void TcefBaseForm::OnBeforeResourceLoad(engine::Browser&, const engine::Headers& headers) {
  HeaderLines(headers, FRequest);
}

bool TcefBaseForm::OnProcessMessageReceived(engine::Browser& browser,
                                            const engine::ProcessMessage& message,
                                            std::unique_ptr<engine::ProcessMessageReply> reply) {
  const std::string& origin = engine_.Settings().serviceOrigin;
  // An empty origin setting serves no page; the document's origin must equal it exactly.
  if (origin.empty() || browser.DocumentOrigin() != origin) return false;
  const engine::EngineApp::MessageDispatcher& dispatch = engine_.Dispatcher();
  // Without a dispatcher the message is refused; otherwise the reply is handed on with it.
  return dispatch && dispatch(browser, message, std::move(reply));
}

void TcefBaseForm::OnResourceResponse(engine::Browser&, const engine::Headers& headers) {
  HeaderLines(headers, FResponse);
}

bool TcefBaseForm::OnClose(engine::Browser&) {
  // The widget is destroyed later through the queue, not inside this callback.
  Post(WM_CEFFORM_DESTROY);
  return true;
}

void TcefBaseForm::OnBeforeClose(engine::Browser&) {
  // FCanClose is set before WM_CLOSE is posted, so the CloseQuery it triggers returns true.
  FCanClose = true;
  Post(os::WM_CLOSE);
}

}  // namespace wd::shell
