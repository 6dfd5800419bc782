/*
 * Builds the test browser's window. The constructor creates the engine browser, then BuildWindow
 * lays out the menu bar, a toolbar of buttons around the address entry, the browser widget and a
 * status bar. Each Action's callback reaches the engine through Browser(); most check it for null
 * first, while back and forward rely on being disabled without a browser. Results that arrive
 * later, such as script values and source, check Browser() again before use. The engine calls
 * OnAfterCreated and OnBeforeClose, which set hasBrowser_ and refresh the navigation buttons, and
 * OnLoadError and the context-menu hooks, which show an error page or open the developer tools at
 * a point.
 */
#include "viewtest/main_form.h"

#include <utility>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "viewtest/file_scheme.h"
#include "viewtest/sequence_code.h"

namespace wd::viewtest {

namespace {

constexpr char kDocumentationUrl[] = "https://webkitgtk.org/reference/webkit2gtk/stable/";
constexpr char kGroupUrl[] = "https://lists.webkit.org/mailman/listinfo/webkit-gtk";
constexpr char kFileSchemeUrl[] = "local://c/";
constexpr char kHookDomScript[] =
    "document.body.addEventListener(\"mouseover\", function (event) {\n"
    "  var path = \"\";\n"
    "  for (var node = event.target; node; node = node.parentNode)\n"
    "    path = \"<\" + node.nodeName + \">\" + path;\n"
    "  app.mouseover(path);\n"
    "});\n";
constexpr char kTextScript[] =
    "document.documentElement ? document.documentElement.innerText : \"\"";

// The source's bytes read in `charset`, the character set the page was shown in; what does
// not convert (or a set unknown here) is read as UTF-8, with U+FFFD for what is not.
std::string DecodeSource(const std::string& bytes, const std::string& charset) {
  // An empty or UTF-8 charset needs no conversion; the comparison ignores case, so "utf-8" matches
  // too.
  if (!charset.empty() && g_ascii_strcasecmp(charset.c_str(), "UTF-8") != 0) {
    gsize written = 0;
    GError* error = nullptr;
    base::GCharPtr text(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                  charset.c_str(), nullptr, &written, &error));
    base::GErrorPtr errorOwner(error);
    // g_convert gives null on failure, and errorOwner frees the error either way. The bytes then
    // go through ToValidUtf8 as if they were UTF-8.
    if (text) return std::string(text.get(), written);
  }
  return base::ToValidUtf8(bytes);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes past the inserted text, so the replacement itself is never searched again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

GtkWidget* AddMenu(GtkWidget* bar, const char* caption) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(caption);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

void Append(GtkWidget* menu, GtkWidget* item) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), item); }

}  // namespace

TMainForm::TMainForm(engine::EngineApp& engine, std::string defaultUrl)
    : ui::Form(ui::FormOptions{kMainFormCaption, kMainFormWidth, kMainFormHeight}),
      actPrev("<-", [this] { Browser()->GoBack(); }),
      actNext("->", [this] { Browser()->GoForward(); }),
      actHome("H", [this] { LoadInMainFrame(defaultUrl_); }),
      actReload("R",
                [this] {
                  if (Browser() == nullptr) return;
                  // The R button shows NextSequenceCode of the address text, with 5 as its second
                  // argument, in an information box.
                  ui::ShowInfoBox(NextSequenceCode(AddressText(), 5),
                                  ui::Application::Instance().Title());
                }),
      actGoTo(">", [this] { LoadInMainFrame(AddressText()); }),
      actGetSource("Get source", [this] { ShowSource(); }),
      actGetText("Get text",
                 [this] {
                   if (Browser() == nullptr) return;
                   Browser()->EvaluateJavaScript(
                       kTextScript, [this](bool ok, const std::string& text) {
                         // The result arrives later, and the browser may have closed in between;
                         // hence the second check.
                         if (ok && Browser() != nullptr)
                           Browser()->LoadString(SourcePage("Text:", text), "source://text");
                       });
                 }),
      actExecuteJS("Execute JavaScript",
                   [this] {
                     if (Browser() == nullptr) return;
                     Browser()->ExecuteJavaScript("alert('JavaScript execute works!');");
                     // The page's function runs once the box is answered.
                     std::weak_ptr<engine::Browser> browser = Browser()->WeakPtr();
                     ui::ShowInfoBox(Browser()->CurrentUrl(), ui::Application::Instance().Title(),
                                     [browser] {
                                       if (auto live = browser.lock())
                                         live->ExecuteJavaScript("callByHost();");
                                     });
                   }),
      actZoomIn("Zoom in",
                [this] {
                  if (Browser() != nullptr)
                    Browser()->SetZoomLevel(Browser()->ZoomLevel() + kZoomStep);
                }),
      actZoomOut("Zoom out",
                 [this] {
                   if (Browser() != nullptr)
                     Browser()->SetZoomLevel(Browser()->ZoomLevel() - kZoomStep);
                 }),
      actZoomReset("Zoom reset",
                   [this] {
                     if (Browser() != nullptr) Browser()->SetZoomLevel(0);
                   }),
      actDom("Hook DOM",
             [this] {
               if (Browser() != nullptr) Browser()->ExecuteJavaScript(kHookDomScript);
             }),
      actDevTool(
          "Show DevTools", [this] { ShowDevTools(actDevTool.Checked()); }, true),
      actDoc("Documentation", [this] { LoadInMainFrame(kDocumentationUrl); }),
      actGroup("Google group", [this] { LoadInMainFrame(kGroupUrl); }),
      actFileScheme("File Scheme", [this] { LoadInMainFrame(kFileSchemeUrl); }),
      actPrint("Print",
               [this] {
                 if (Browser() != nullptr) Browser()->Print();
               }),
      defaultUrl_(std::move(defaultUrl)) {
  // Created before BuildWindow, which packs crm_->Widget() and sets its developer tools extent.
  crm_ = engine::Browser::Create(engine, *this);
  BuildWindow();
  UpdateActions();
}

TMainForm::~TMainForm() {
  // The engine browser is released before the widgets it sits in are destroyed.
  crm_.reset();
  // The widgets go while the actions they call still exist.
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(Window()))) gtk_widget_destroy(child);
}

std::string TMainForm::SourcePage(const std::string& heading, const std::string& text) {
  std::string escaped = text;
  // Angle brackets become entities, so tags in the text show as text inside <pre>.
  ReplaceAll(escaped, "<", "&lt;");
  ReplaceAll(escaped, ">", "&gt;");
  return "<html><body>" + heading + "<pre>" + escaped + "</pre></body></html>";
}

std::string TMainForm::ErrorPage(const engine::LoadError& error) {
  // The URL is escaped once and used in both the title and the heading; the message and its text
  // are escaped as well.
  const std::string url = EscapeHtml(error.failedUrl);
  return "<html><head><meta charset=\"utf-8\"><title>" + url +
         "</title></head><body><h2>Failed to load URL " + url + "</h2><p>" +
         EscapeHtml(error.message) + " (" + EscapeHtml(error.text) + ")</p></body></html>";
}

// The page's bytes come as the server sent them: the page tells which character set they are in.
void TMainForm::ShowSource() {
  if (Browser() == nullptr) return;
  // There are two steps: the page's character set is asked for first, then the source, so the
  // bytes are decoded in the set the page was shown in.
  Browser()->EvaluateJavaScript("document.characterSet", [this](bool ok, const std::string& set) {
    if (Browser() == nullptr) return;
    // A failed query leaves charset empty, which DecodeSource reads as UTF-8.
    Browser()->GetSource([this, charset = ok ? set : std::string()](const std::string& source) {
      if (Browser() != nullptr)
        Browser()->LoadString(SourcePage("Source:", DecodeSource(source, charset)),
                              "source://html");
    });
  });
}

void TMainForm::BuildWindow() {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(Window(), accelerators);
  // The window keeps its own reference to the group, so this one is dropped at once; the group is
  // still passed on to BuildMenus.
  g_object_unref(accelerators);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  mainMenu_ = BuildMenus(accelerators);
  gtk_box_pack_start(GTK_BOX(box), mainMenu_, FALSE, FALSE, 0);

  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(panel, -1, 25);
  // Back, forward, home and reload go at the left as 23 by 22 buttons; the go button is packed at
  // the right end.
  for (Action* action : {&actPrev, &actNext, &actHome, &actReload})
    gtk_box_pack_start(GTK_BOX(panel), action->MakeButton(23, 22), FALSE, FALSE, 0);
  edAddress_ = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(edAddress_), defaultUrl_.c_str());
  g_signal_connect(edAddress_, "activate", G_CALLBACK(OnAddressActivate), this);
  gtk_box_pack_start(GTK_BOX(panel), edAddress_, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(panel), actGoTo.MakeButton(23, 22), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), panel, FALSE, FALSE, 0);

  // The page with the developer tools' panel below it.
  crm_->SetDevToolsExtent(kDevToolsHeight);
  gtk_box_pack_start(GTK_BOX(box), crm_->Widget(), TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), gtk_statusbar_new(), FALSE, FALSE, 0);

  gtk_container_add(GTK_CONTAINER(Window()), box);
  gtk_widget_show_all(box);
}

GtkWidget* TMainForm::BuildMenus(GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = AddMenu(bar, "_File");
  Append(file, actPrint.MakeMenuItem());
  GtkWidget* exit = gtk_menu_item_new_with_label("Exit");
  gtk_widget_add_accelerator(exit, "activate", accelerators, GDK_KEY_q, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  // The swapped connection makes the form the callback's only argument, and the unary + turns the
  // captureless lambda into a plain function pointer for G_CALLBACK.
  g_signal_connect_swapped(exit, "activate", G_CALLBACK(+[](gpointer self) noexcept {
                             base::Guarded("viewtest exit",
                                           [&] { static_cast<TMainForm*>(self)->Close(); });
                           }),
                           this);
  Append(file, exit);

  GtkWidget* test = AddMenu(bar, "_Test");
  for (Action* action : {&actGetSource, &actGetText, &actExecuteJS, &actZoomIn, &actZoomOut,
                         &actZoomReset, &actFileScheme, &actDom})
    Append(test, action->MakeMenuItem());
  // F12 toggles the developer tools, as Ctrl+Q runs Exit above.
  Append(test, actDevTool.MakeMenuItem(accelerators, GDK_KEY_F12));

  GtkWidget* help = AddMenu(bar, "Help");
  Append(help, actDoc.MakeMenuItem());
  Append(help, actGroup.MakeMenuItem());
  return bar;
}

void TMainForm::UpdateActions() {
  engine::Browser* browser = Browser();
  // Back and forward follow the browser's history as it stands at this call.
  actPrev.SetEnabled(browser != nullptr && browser->CanGoBack());
  actNext.SetEnabled(browser != nullptr && browser->CanGoForward());
  actHome.SetEnabled(browser != nullptr);
  actReload.SetEnabled(browser != nullptr);
}

std::string TMainForm::AddressText() const { return gtk_entry_get_text(GTK_ENTRY(edAddress_)); }

void TMainForm::LoadInMainFrame(const std::string& url) {
  if (Browser() != nullptr) Browser()->LoadURL(url);
}

void TMainForm::ShowDevTools(bool show, int x, int y) {
  if (Browser() == nullptr) return;
  if (show)
    Browser()->ShowDevTools(x, y, engine::DevToolsDock::kBottom);
  else
    Browser()->CloseDevTools();
}

void TMainForm::OnAfterCreated(engine::Browser& browser) {
  hasBrowser_ = true;
  UpdateActions();
  // The first page loads only once the engine reports that the browser exists.
  browser.LoadURL(defaultUrl_);
}

// The engine's words for the failure, on a page of ours under the address that failed; a load
// that was aborted (a new one, a stop) leaves the page as it is.
void TMainForm::OnLoadError(engine::Browser& browser, bool isMainFrame,
                            const engine::LoadError& error) {
  if (isMainFrame && error.code != engine::kErrAborted)
    browser.LoadString(ErrorPage(error), error.failedUrl);
}

void TMainForm::OnBeforeContextMenu(engine::Browser&, engine::ContextMenu& menu) {
  menu.AddItem(kInspectElementCommand, "Inspect Element");
}

bool TMainForm::OnContextMenuCommand(engine::Browser&, int commandId, int x, int y) {
  if (commandId != kInspectElementCommand) return false;
  // SetChecked does not run the command, so the mark is set here and the tools are opened directly
  // at the clicked point.
  actDevTool.SetChecked(true);
  ShowDevTools(true, x, y);
  return true;
}

void TMainForm::OnBeforeClose(engine::Browser&) {
  hasBrowser_ = false;
  UpdateActions();
}

void TMainForm::OnAddressActivate(GtkEntry*, gpointer self) noexcept {
  base::Guarded("viewtest address", [&] {
    auto* form = static_cast<TMainForm*>(self);
    // Enter in the address field loads what it holds, as the > button does.
    form->LoadInMainFrame(form->AddressText());
  });
}

}  // namespace wd::viewtest
