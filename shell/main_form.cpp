/*
 * The program's main browser window: a frameless, centred window that paints its own title bar
 * shapes and the canvas strip below them, owns the tray icon, and keeps a handle file so later
 * copies can find it. Outside messages come in through an endpoint and are dispatched to the ZIZ
 * client's actions, copy-data requests from later copies, and transfer reports turned into page
 * scripts. Closing goes through CloseQuery, whose decision depends on Tag_; the exit paths end the
 * process through EndProcess after the clipboard is stored. Two timers run: one watches the ZIZ
 * client's window, the other reports network state to the page.
 */
#include "shell/main_form.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "core/common/common.h"
#include "core/common/screenshot_tool.h"
#include "core/msgdata/plm_messages.h"
#include "core/transfer/work_task.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/os/system_events.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard_store.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tray_icon.h"
#include "shell/base_form_frame.h"
#include "shell/forms_mgr.h"
#include "shell/frame_paint.h"
#include "shell/main_tray.h"
#include "shell/plm_exchange.h"
#include "shell/popup_form.h"
#include "shell/startup.h"
#include "shell/update_package.h"

namespace wd::shell {

// Set by start-up to the created main window; the destructor clears it only while it still points
// at that window.
TqnNewMainForm* qnNewMainForm = nullptr;

namespace {

// Each tick of tmr_Close checks whether the ZIZ client's window still exists, and tmr_checkOnline
// sends the network state to the page on each of its ticks.
constexpr unsigned kCloseIntervalMs = 1000;
constexpr unsigned kCheckOnlineIntervalMs = 5000;
constexpr char kExitQuestion[] = "确定退出当前系统吗？";
constexpr char kSnapshotFilter[] = "位图文件(*.bmp)|*.BMP";
// The canvas strip under the title bar: Rect(1, 1, Width - 1, 24).
constexpr int kCanvasStripBottom = 24;

// No window-manager frame: the title bar, its caption images and the resize borders come from the
// base form's frame.
ui::FormOptions MainFormOptions() {
  ui::FormOptions options;
  options.caption = "qnNewMainForm";
  options.clientWidth = 977;
  options.clientHeight = 676;
  options.decorated = false;
  options.centered = true;
  return options;
}

// A shape: filled with the brush, outlined with a 1-px pen.
void PaintShape(cairo_t* cr, const ShapeRect& r, Rgb pen, std::optional<Rgb> brush) {
  if (brush) {
    SetRgb(cr, *brush);
    cairo_rectangle(cr, r.left, r.top, r.width, r.height);
    cairo_fill(cr);
  }
  SetRgb(cr, pen);
  cairo_set_line_width(cr, 1);
  // A 1-px wide shape inset by half a pixel would have zero width, so it is filled instead of
  // stroked.
  if (r.width <= 1) {
    cairo_rectangle(cr, r.left, r.top, r.width, r.height);
    cairo_fill(cr);
  } else {
    // The half-pixel offset puts the outline on pixel centres, so with antialiasing off it covers
    // exactly the outer pixel row, e.g. a 10-px wide shape at left 0 strokes x 0.5 to 9.5 and
    // covers pixels 0 to 9.
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.width - 1, r.height - 1);
    cairo_stroke(cr);
  }
}

// The screen the window is centred on: the primary monitor (else the first).
GdkRectangle ScreenArea(GtkWindow* window) {
  // With no monitor at all the area stays all zero, and centring then works from a width and
  // height of 0.
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

// The page's picture as a BMP file, written whole or not at all.
void SaveBitmap(GdkPixbuf* picture, const std::string& path) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "bmp", &error, nullptr)) {
    // The error is owned here so it is freed once its message has been copied into the exception.
    const base::GErrorPtr owned(error);
    throw base::Error(std::string("Cannot make a bitmap: ") +
                      (owned ? owned->message : "unknown failure"));
  }
  // The buffer is freed when this returns, whether or not the atomic write throws.
  const base::GCharPtr owned(buffer);
  base::WriteFileAtomic(path,
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer), size));
}

}  // namespace

TqnNewMainForm::TqnNewMainForm(engine::EngineApp& engine)
    : TcefBaseForm(engine, MainFormOptions()),
      processExit_([](int exitCode) {
        // _Exit skips atexit handlers and static destructors, so buffered stdio output is flushed
        // by hand first.
        std::fflush(nullptr);
        std::_Exit(exitCode);
      }),
      tmr_Close(kCloseIntervalMs, [this] { tmr_CloseTimer(); }),
      tmr_checkOnline(kCheckOnlineIntervalMs, [this] { tmr_checkOnlineTimer(); }) {
  // Every outside message goes to HandleOutsideMessage; the endpoint is the first thing the
  // destructor drops.
  endpoint_ = os::MessageEndpoint::Create(
      [this](const os::Message& message) { return HandleOutsideMessage(message); });

  // The title bar's shapes and colours, and the canvas strip under it.
  headDrawHandler_ =
      g_signal_connect(Frame().pnl_head(), "draw", G_CALLBACK(&TqnNewMainForm::OnHeadDraw), this);
  // Handler ids are kept so the destructor can disconnect them before the widgets outlive this
  // form.
  surfaceDrawHandler_ =
      g_signal_connect(Frame().Surface(), "draw", G_CALLBACK(&TqnNewMainForm::OnSurfaceDraw), this);
  activeHandler_ = g_signal_connect(Window(), "notify::is-active",
                                    G_CALLBACK(&TqnNewMainForm::OnActiveChanged), this);

  // Creation, after the base window's.
  tray_ = std::make_unique<MainTray>(Window(), ui::Application::Instance().Title(),
                                     MainTray::Actions{
                                         .show = [this] { act_ShowExecute(); },
                                         .exit = [this] { act_ExitExecute(); },
                                         .hover = [this](int x, int y) { TrayHover(x, y); },
                                     });

  // A waiting update package; a damaged or refused one leaves the program as it is.
  if (!UpdaterZipName.empty()) {
    // A failed extraction is only traced; construction goes on with the installed program.
    try {
      if (ExtractUpdatePackage(core::ExeDir(), UpdaterZipName))
        base::DebugOutput("update package unpacked");
    } catch (const std::exception& e) {
      base::DebugOutput(std::string("update package not applied: ") + e.what());
    }
  }

  // FDropFiles starts empty; OnDragData fills it once the page exists.
  core::WorkTask().Init();
  FDropFiles.clear();

  // After the system resumes, WMPowerBroadCast runs the awaken script in the page.
  resumeWatch_ = std::make_unique<os::ResumeWatch>([this] { WMPowerBroadCast(); });

  // Started by the ZIZ client: tell it we are up, and end with it.
  if (StartLoginType == 1) {
    // Only for a start by the ZIZ client: tmr_Close then ends this process once that client's
    // window is gone.
    setDataToPLM(kPlmIsOkAction, "");
    tmr_Close.SetEnabled(true);
  }
  tmr_checkOnline.SetEnabled(true);
}

TqnNewMainForm::~TqnNewMainForm() {
  // No outside message may reach a half-destroyed window.
  endpoint_.reset();
  // The resume watch holds a callback into this form, so it goes before the members it uses.
  resumeWatch_.reset();
  if (activeHandler_) g_signal_handler_disconnect(Window(), activeHandler_);
  if (headDrawHandler_) g_signal_handler_disconnect(Frame().pnl_head(), headDrawHandler_);
  if (surfaceDrawHandler_) g_signal_handler_disconnect(Frame().Surface(), surfaceDrawHandler_);
  // The emission hook carries `this` and fires for every widget, so it must be removed before the
  // form goes.
  if (dropHook_ != 0) g_signal_remove_emission_hook(dropSignal_, dropHook_);
  // Removes the weak pointer so GObject never writes into this freed member when the widget dies
  // later.
  if (dropWidget_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(dropWidget_), reinterpret_cast<gpointer*>(&dropWidget_));
  FDropFiles.clear();
  ForgetMsgNotifyOwner(*this);
  if (qnNewMainForm == this) qnNewMainForm = nullptr;
}

// ---- handle file, activation, showing

void TqnNewMainForm::SaveHandleFile() {
  // The shared handle file's failure is only traced, while the local file's write may throw.
  const std::string text = HandleFileText(static_cast<uint32_t>(Handle()));
  // The shared file first: a program folder we may not write must not keep later copies
  // of other folders from finding this one.
  if (const std::string shared = SharedHandleFilePath(); !shared.empty()) {
    try {
      base::WriteFileAtomic(shared, text);
    } catch (const base::Error& e) {
      base::DebugOutput("shared handle file not written: " + std::string(e.what()));
    }
  }
  base::WriteFileAtomic(core::ExeDir() + HandleFileName, text);
}

void TqnNewMainForm::FormActivate() {
  SaveHandleFile();
  // Activating the main window clears the notification popup's current message, then raises this
  // window.
  if (!MsgNotifyFormIsNil()) MsgNotifyForm().ClearCurrMsgNode();
  showMainFormTop();
}

void TqnNewMainForm::FormDeactivate() { SaveHandleFile(); }

void TqnNewMainForm::OnActiveChanged(GtkWidget* window, GParamSpec*, void* data) {
  auto* self = static_cast<TqnNewMainForm*>(data);
  const bool active = gtk_window_is_active(GTK_WINDOW(window));
  // Both branches run under base::Guarded, named after the handler that runs.
  base::Guarded(active ? "FormActivate" : "FormDeactivate", [&] {
    if (active)
      self->FormActivate();
    else
      self->FormDeactivate();
  });
}

void TqnNewMainForm::FormShow() {
  TcefBaseForm::FormShow();
  SaveHandleFile();
}

void TqnNewMainForm::BringToFront() {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(Window()));
  if (window != nullptr && gtk_widget_get_visible(GTK_WIDGET(Window()))) gdk_window_raise(window);
}

// Restores a minimized window, else shows it; keep-above set and cleared again raises it once
// without pinning it.
std::string TqnNewMainForm::showMainFormTop() {
  if (State() == ui::WindowState::kMinimized)
    Restore();
  else
    Show();
  // Above the others once, without staying there.
  gtk_window_set_keep_above(Window(), TRUE);
  gtk_window_set_keep_above(Window(), FALSE);
  return "";
}

// Unlike showMainFormTop, this also presents the window, asking for focus.
void TqnNewMainForm::act_ShowExecute() {
  gtk_window_set_keep_above(Window(), TRUE);
  gtk_window_set_keep_above(Window(), FALSE);
  if (State() == ui::WindowState::kMinimized) Restore();
  Present();
}

// ---- sizes

int TqnNewMainForm::ScreenDpi() const {
  // GDK answers -1 when no resolution is set; the negated test also catches NaN, and both use
  // kDefaultDpi. A resolution of 96.4 gives 96.
  const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(Window())));
  if (!(resolution > 0)) return kDefaultDpi;
  return static_cast<int>(std::lround(resolution));
}

// A limit of 0 or less means none: with min 800x600 and max 0x0 only the minimum hint is set, and
// a 700x650 window becomes 800x650.
void TqnNewMainForm::ApplySize(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  GdkGeometry geometry{};
  int hints = 0;
  if (minWidth > 0 || minHeight > 0) {
    geometry.min_width = minWidth;
    geometry.min_height = minHeight;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (maxWidth > 0 || maxHeight > 0) {
    // A max given for one side only leaves the other side bounded by G_MAXSHORT alone.
    geometry.max_width = maxWidth > 0 ? maxWidth : G_MAXSHORT;
    geometry.max_height = maxHeight > 0 ? maxHeight : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(Window(), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  // The constraints move the size at once, as the form library's do.
  int width = std::max(Width(), minWidth), height = std::max(Height(), minHeight);
  if (maxWidth > 0) width = std::min(width, maxWidth);
  if (maxHeight > 0) height = std::min(height, maxHeight);
  gtk_window_resize(Window(), width, height);
  // Only a normal, windowed form is recentred; a maximized or fullscreen one keeps its place.
  if (State() == ui::WindowState::kNormal && !FullScreen()) {
    const GdkRectangle screen = ScreenArea(Window());
    gtk_window_move(Window(), screen.x + CenteredStart(screen.width, width),
                    screen.y + CenteredStart(screen.height, height));
  }
}

void TqnNewMainForm::ShowNormalCaptionButtons() {
  // Hides restore, restore2 and max2, shows max and brings the window to normal state.
  Frame().ImageClick(FrameImage::img_restore2);
}

void TqnNewMainForm::setLoginPage() {
  // Minimum equals maximum, so the login page has one fixed size for the screen's DPI.
  const PixelSize size = LoginPageSize(ScreenDpi());
  ApplySize(size.width, size.height, size.width, size.height);
  ShowNormalCaptionButtons();
  // The login page shows none of the title bar shapes and a plain button-face head colour.
  shapeNavVisible_ = shapeMidVisible_ = shapeLineVisible_ = false;
  headColor_ = kBtnFaceColor;
  gtk_widget_queue_draw(Frame().pnl_head());
  BringToFront();
}

void TqnNewMainForm::setMainPage(int iwidth, int iheight) {
  const PixelSize size = MainPageMinSize(iwidth, iheight, ScreenDpi());
  // The main page gets a minimum size only and stays resizable upward.
  ApplySize(size.width, size.height, 0, 0);
  ShowNormalCaptionButtons();
  BringToFront();
}

// ---- title bar

std::string TqnNewMainForm::setTopBarColor(const std::string& data) {
  // ApplyTopBarColor updates topBar_ and answers the tray hint; the whole window is redrawn
  // because the canvas strip below the title bar changes too.
  const std::string hint = ApplyTopBarColor(data, topBar_, ui::Application::Instance().Title());
  gtk_widget_queue_draw(GTK_WIDGET(Window()));
  tray_->trycnMain().SetHint(hint);
  return "";
}

int TqnNewMainForm::OnHeadDraw(GtkWidget* widget, cairo_t* cr, void* data) {
  base::Guarded("FormPaint",
                [&] { static_cast<TqnNewMainForm*>(data)->PaintTitleBar(widget, cr); });
  // FALSE lets the caption images and other handlers draw after this one.
  return FALSE;  // the caption images draw on top
}

void TqnNewMainForm::PaintTitleBar(GtkWidget*, cairo_t* cr) {
  // The plan is kept in members because OnSurfaceDraw paints the canvas strip with the brush of
  // the last title bar paint.
  const TitleBarPaint paint = PlanTitleBarPaint(topBar_);
  if (paint.headColor) headColor_ = *paint.headColor;
  shapeNavVisible_ = paint.navVisible;
  shapeMidVisible_ = paint.midVisible;
  shapeLineVisible_ = paint.lineVisible;
  canvasBrush_ = paint.canvasBrush;

  SetRgb(cr, headColor_);
  cairo_paint(cr);
  // Antialiasing off keeps the 1-px outlines and shape edges sharp.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (shapeNavVisible_) PaintShape(cr, kShapeNav, kNavColor, kNavColor);
  if (shapeMidVisible_) PaintShape(cr, kShapeMid, kCanvasColor, kCanvasColor);
  if (shapeLineVisible_) PaintShape(cr, kShapeLine, kLineColor, std::nullopt);
}

int TqnNewMainForm::OnSurfaceDraw(GtkWidget* widget, cairo_t* cr, void* data) {
  auto* self = static_cast<TqnNewMainForm*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  SetRgb(cr, self->canvasBrush_);
  // The strip spans x 1 to width-1 and y 1 to 24; for a width of 977 it is 975 by 23 pixels.
  cairo_rectangle(cr, 1, 1, std::max(0, width - 2), kCanvasStripBottom - 1);
  cairo_fill(cr);
  return FALSE;
}

// ---- closing and the exit paths

bool TqnNewMainForm::CloseQuery() {
  // The close goes ahead only for kClose; every other decision hides, minimizes or closes the
  // other browser windows and keeps this one.
  switch (DecideClose(Tag_, FormsMgr().GetCefFormsCount(), tray_->trycnMain().Embedded())) {
    case CloseDecision::kHide:
      Hide();
      return false;
    case CloseDecision::kMinimize:
      Minimize();
      return false;
    case CloseDecision::kCloseAll:
      // Every other browser window closes first; the last one to go closes this one again.
      FormsMgr().CloseAllCefForms();
      return false;
    case CloseDecision::kClose:
      return true;
  }
  return false;
}

void TqnNewMainForm::CloseWinNoAfirm() {
  // The tag is set before Close so that CloseQuery's decision sees the forced close.
  Tag_ = ForceCloseTag;
  Close();
}

void TqnNewMainForm::EndProcess() {
  // The clipboard's content goes to the desktop's clipboard manager first, when one runs, so
  // that it stays after the process; this window may be gone by then.
  ui::StoreClipboard([exit = processExit_] {
    ui::Application::Instance().Terminate();
    exit(0);
  });
}

void TqnNewMainForm::act_ExitExecute(std::function<void()> declined) {
  // Callers while a question is open only queue their callback; a single question answers them
  // all.
  if (declined) exitDeclined_.push_back(std::move(declined));
  if (exitQuestionOpen_) return;
  exitQuestionOpen_ = true;
  // The question belongs to this window: when the window goes first (the ZIZ client closes
  // it), the question is cancelled and its answer reaches nothing here; the waiters' pages
  // went with it.
  ui::AskYesNo(kExitQuestion, ui::Application::Instance().Title(), Window(),
               [this, form = Target()](bool yes) {
                 // A question answered after the window has gone does nothing.
                 if (!form.Alive()) return;
                 // Cleared before the waiters run, so a waiter may ask again and open a fresh
                 // question.
                 exitQuestionOpen_ = false;
                 if (yes) {
                   ExitAfterQuestion();
                   return;
                 }
                 std::vector<std::function<void()>> declined;
                 // The queue is swapped out first, so waiters that ask again add to a new queue
                 // and each old waiter runs exactly once.
                 declined.swap(exitDeclined_);
                 for (const auto& waiter : declined) waiter();
               });
}

void TqnNewMainForm::CloseScreenshotTool() {
  try {
    // A failure to close the screenshot tool is only traced, so exiting goes on.
    core::CloseSnipaste();
  } catch (const std::exception& e) {
    base::DebugOutput(std::string("screenshot tool not closed: ") + e.what());
  }
}

// Order: the screenshot tool, the window by a forced close, the notification popup, then the
// process end.
void TqnNewMainForm::ExitAfterQuestion() {
  CloseScreenshotTool();
  CloseWinNoAfirm();
  CloseMsgNotifyForm();
  EndProcess();
}

// Unlike ExitAfterQuestion this leaves the screenshot tool and the window alone and only ends the
// process.
void TqnNewMainForm::exitApp() {
  CloseMsgNotifyForm();
  EndProcess();
}

void TqnNewMainForm::EndOnSignal() {
  CloseScreenshotTool();
  closeMainFormDirect();
}

void TqnNewMainForm::closeMainFormDirect() {
  Tag_ = ForceCloseTag;
  CloseMsgNotifyForm();
  EndProcess();
}

// ---- page and windows

void TqnNewMainForm::reloadThePcProject() {
  // Without a browser nothing is reloaded.
  if (engine::Browser* browser = chrmMain()) browser->LoadURL(FURL);
}

void TqnNewMainForm::CloseScrollForm() {
  for (ui::Form* form : ui::Application::Instance().Forms()) {
    // Only forms that are popup browser forms are closed; other windows stay.
    if (auto* popup = dynamic_cast<TcefPopupBaseForm*>(form)) popup->Close();
  }
}

// ---- the tray and the notification popup

ui::TrayIcon& TqnNewMainForm::trycnMain() const { return tray_->trycnMain(); }

void TqnNewMainForm::showBaloonHint(const std::string& title, const std::string& msg, int msgType) {
  tray_->showBaloonHint(title, msg, msgType);
}

void TqnNewMainForm::doFlashWindow() { tray_->doFlashWindow(); }

void TqnNewMainForm::TrayHover(int x, int anchorY) {
  TqnMsgNotifyForm& popup = MsgNotifyForm(*this);
  // The popup appears beside the tray icon only when it has something to show, and is raised over
  // other windows.
  if (popup.CanShow()) {
    popup.PopupAt(x, anchorY);
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(popup.Window())))
      gdk_window_raise(window);
  }
}

std::string TqnNewMainForm::afterRecvMsg(const std::string& data) {
  MsgNotifyForm(*this).AddMsg(data);
  return "";
}

void TqnNewMainForm::CloseMsgNotifyForm() {
  // Closing is posted rather than run at once, so the popup closes from its own message handling.
  if (!MsgNotifyFormIsNil()) MsgNotifyForm().Post(os::WM_CLOSE);
}

bool TqnNewMainForm::OwnerFocused() const {
  return gtk_widget_get_visible(GTK_WIDGET(Window())) && gtk_window_is_active(Window());
}

std::optional<ScreenRect> TqnNewMainForm::TrayIconArea() const { return tray_->IconArea(); }

ScreenPoint TqnNewMainForm::TrayMovePoint() const { return tray_->MovePoint(); }

void TqnNewMainForm::SetTrayAnimate(bool on) { tray_->SetTrayAnimate(on); }

// ---- timers and system events

void TqnNewMainForm::tmr_CloseTimer() {
  // The ZIZ client's window is gone, so this copy ends without asking.
  if (!os::IsWindow(FPLMHandle)) closeMainFormDirect();
}

void TqnNewMainForm::tmr_checkOnlineTimer() { RunPageScript(OnlineScript(os::NetworkAvailable())); }

void TqnNewMainForm::WMPowerBroadCast() { RunPageScript(kAwakenScript); }

bool TqnNewMainForm::ResumeWatched() const { return resumeWatch_ && resumeWatch_->Subscribed(); }

// ---- messages

void TqnNewMainForm::HandleMessage(const ui::FormMessage& message) {
  // Snapshot requests are handled here; every other message goes to the base form.
  if (message.msg == WM_CEFFORM_SNAPSHOT) {
    SaveSnapshot();
    return;
  }
  TcefBaseForm::HandleMessage(message);
}

void TqnNewMainForm::SaveSnapshot() {
  ui::FileDialogRequest request;
  request.mode = ui::FileDialogMode::kSaveFile;
  request.defaultExtension = "bmp";
  request.filter = kSnapshotFilter;
  // The dialog belongs to this window; the browser is looked at again once it is answered.
  request.parent = Window();
  engine::Browser* browser = chrmMain();
  // Without a browser no dialog opens.
  if (browser == nullptr) return;
  // The page is held weakly across the dialog, so a browser closed meanwhile makes the answer do
  // nothing.
  ui::RunFileDialog(request, [page = browser->WeakPtr()](const ui::FileDialogAnswer& paths) {
    const std::shared_ptr<engine::Browser> browser = page.lock();
    // A cancelled dialog, an empty path or a page gone means no snapshot.
    if (!paths || paths->front().empty() || !browser) return;
    browser->TakeSnapshot([path = paths->front()](GdkPixbuf* picture) {
      if (picture == nullptr) return;
      // The snapshot picture is adopted and released after the bitmap is written or the write
      // fails.
      const base::GObjectPtr<GdkPixbuf> owned(picture);
      base::Guarded("SaveSnapshot", [&] { SaveBitmap(owned.get(), path); });
    });
  });
}

void TqnNewMainForm::OnLoadEnd(engine::Browser& browser, bool isMainFrame, const std::string& url,
                               int httpStatusCode) {
  TcefBaseForm::OnLoadEnd(browser, isMainFrame, url, httpStatusCode);
  // Only a finished main-frame load of the current address that is not about:blank, while no error
  // panel tag is set, hides the error panel and posts WM_CEFFORM_LOADEND.
  if (isMainFrame && IsCurrentAddress(url) && url.find("about:blank") == std::string::npos &&
      ErrorPanelTag() == 0) {
    ShowErrorPanel(false);
    Post(WM_CEFFORM_LOADEND);
  }
}

// ---- the ZIZ client

std::string TqnNewMainForm::PlmShareName() {
  // Without start parameters the share name is empty.
  return StartParams != nullptr ? StartParams->sGetProp("sname") : std::string();
}

bool TqnNewMainForm::setDataToPLM(const std::string& action, const std::string& data) {
  // In debug mode nothing is sent and the answer is false, so callers such as NotifyIMIsOK do
  // nothing further.
  if (IsDebugMode) return false;
  // The data may hold the user's token: only its size is traced.
  base::DebugOutput("setDataToPLM: " + action + ", " + std::to_string(data.size()) + " bytes");
  const std::string sname = PlmShareName();
  const PlmRequestResult result =
      SendPlmRequest(sname, static_cast<int32_t>(::getpid()), Handle(), action, data);
  // The peer is recorded whenever the answer names one, even when the request failed; tmr_Close
  // then watches that handle.
  if (result.peer) {
    FPLMPID = static_cast<uint32_t>(result.peer->pid);
    FPLMHandle = result.peer->handle;
    FWDID = static_cast<uint32_t>(::getpid());
    FWDHandle = Handle();
  }
  // A failed request shows its error text in a box and answers false.
  if (!result.ok) ui::ShowErrorBox(result.errorText, ui::Application::Instance().Title());
  return result.ok;
}

void TqnNewMainForm::MsgDataFromPLM() {
  const std::string sname = PlmShareName();
  const PlmReceiveResult result = ReceivePlmAction(sname);
  if (!result.received) {
    ui::ShowErrorBox(result.errorText, ui::Application::Instance().Title());
    return;
  }
  // The peer is recorded before the page check, so tmr_Close follows the client even when the
  // action itself is dropped.
  FPLMPID = static_cast<uint32_t>(result.received->peer.pid);
  FPLMHandle = result.received->peer.handle;
  // Before the page exists an action is dropped.
  if (chrmMain() == nullptr || !mainFrameReady_) return;
  const PlmAction action = PlmActionFor(result.received->actionstr, result.received->actiondata);
  switch (action.kind) {
    case PlmAction::Kind::kCall:
      RunPageScript(PageFunctionCall(action.function, action.argument));
      break;
    case PlmAction::Kind::kShow:
      act_ShowExecute();
      break;
    // A refused action is only traced and never reaches the page.
    case PlmAction::Kind::kRefused:
      base::DebugOutput("MsgDataFromPLM: refused an action that is no plain function call");
      break;
  }
}

void TqnNewMainForm::NotifyIMIsOK() {
  // Tag is not ForceCloseTag here, so closing hides the window to the tray.
  if (setDataToPLM(kPlmIsOkAction, "")) Close();
}

void TqnNewMainForm::OnLoadingStateChange(engine::Browser& browser, bool isLoading) {
  TcefBaseForm::OnLoadingStateChange(browser, isLoading);
  // Each finished load calls StartScreenshotTool, which starts the tool only the first time.
  if (!isLoading) StartScreenshotTool();
}

void TqnNewMainForm::StartScreenshotTool() {
  if (screenshotToolStarted_) return;
  // Set before trying, so a failed start is not retried on later loads.
  screenshotToolStarted_ = true;
  try {
    core::StartSnipaste(true);
  } catch (const std::exception& e) {
    base::DebugOutput(std::string("screenshot tool not started: ") + e.what());
  }
}

void TqnNewMainForm::OnAfterCreated(engine::Browser& browser) {
  TcefBaseForm::OnAfterCreated(browser);
  // From here MsgDataFromPLM passes actions to the page.
  mainFrameReady_ = true;
  WatchDrops(browser.Widget());
}

// ---- files dropped on the page

void TqnNewMainForm::WatchDrops(GtkWidget* browserWidget) {
  // Watched once; the weak pointer nulls dropWidget_ when that widget is destroyed, after which
  // the hook ignores every drag.
  if (dropWidget_ != nullptr || browserWidget == nullptr) return;
  dropWidget_ = browserWidget;
  g_object_add_weak_pointer(G_OBJECT(dropWidget_), reinterpret_cast<gpointer*>(&dropWidget_));
  // The drag reaches the engine's view inside the browser's widget, whose own handlers use the
  // data; an emission hook sees it before any handler runs, whatever they do with it.
  dropSignal_ = g_signal_lookup("drag-data-received", GTK_TYPE_WIDGET);
  // The hook fires for drag-data-received on every widget; OnDragData keeps only those inside the
  // browser's widget.
  dropHook_ =
      g_signal_add_emission_hook(dropSignal_, 0, &TqnNewMainForm::OnDragData, this, nullptr);
}

int TqnNewMainForm::OnDragData(GSignalInvocationHint*, unsigned count, const GValue* values,
                               void* self) noexcept {
  base::Guarded("drop", [&] {
    auto* form = static_cast<TqnNewMainForm*>(self);
    // drag-data-received(widget, context, x, y, data, info, time)
    if (count < 5 || form->dropWidget_ == nullptr) return;
    // The browser's widget holds the engine's view, which gets the drag.
    auto* target = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (target != form->dropWidget_ && !gtk_widget_is_ancestor(target, form->dropWidget_)) return;
    auto* data = static_cast<GtkSelectionData*>(g_value_get_boxed(&values[4]));
    gchar** uris = data != nullptr ? gtk_selection_data_get_uris(data) : nullptr;
    if (uris == nullptr) return;
    // The drag data comes while the drag is over the page and again on the drop: each time
    // the list becomes the files of this drag.
    std::vector<std::string>& list = form->FDropFiles;
    list.clear();
    // URIs that are no local files give no file name and are skipped.
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      const base::GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
      if (path) list.emplace_back(path.get());
    }
    g_strfreev(uris);
  });
  // TRUE keeps the hook installed for later drags.
  return TRUE;  // stay
}

// The message layer answers 0 for a handler that throws.
int64_t TqnNewMainForm::HandleOutsideMessage(const os::Message& message) {
  // Copy data from a later copy answers 1; the ZIZ client's messages and every other message
  // answer 0.
  if (auto copyData = os::AsCopyData(message)) {
    OpenExistsForm(message.wParam, std::string(reinterpret_cast<const char*>(copyData->data.data()),
                                               copyData->data.size()));
    return 1;
  }
  switch (message.msg) {
    case core::WM_PLM_CLOSE:
      CloseWinNoAfirm();
      return 0;
    case core::WM_PLM_NOTIFYIMOK:
      NotifyIMIsOK();
      return 0;
    case core::WM_PLM_MSGDATA:
      MsgDataFromPLM();
      return 0;
    default:
      break;
  }
  const std::string text(message.payload.begin(), message.payload.end());
  // Any other message becomes a page script only when TransferReportScript makes one from its
  // number and payload.
  if (auto script = TransferReportScript(message.msg, text)) RunPageScript(*script);
  return 0;
}

void TqnNewMainForm::OpenExistsForm(int64_t wParam, const std::string& text) {
  // Each copy-data request first shows and raises the window and stops the tray flashing, whatever
  // it asks for.
  Show();
  BringToFront();
  tray_->FlashWindow(false);
  switch (CopyDataRequestFor(wParam)) {
    case CopyDataRequest::kProtocolEntry:
      // The text reaches the page script with non-ASCII characters left unescaped.
      RunPageScript(ProtocolEntryScript(text, /*escapeNonAscii=*/false));
      break;
    case CopyDataRequest::kRestore:
      if (State() == ui::WindowState::kMinimized) Restore();
      break;
    case CopyDataRequest::kNone:
      break;
  }
}

}  // namespace wd::shell
