/*
 * Wraps a WebKitGTK web view as a Browser. BrowserImpl packs the view into a horizontal GtkPaned,
 * gives parts of its work to helpers for the inspector, downloads, popups, context menu and keys,
 * and turns view signals into BrowserClient calls. Asynchronous requests carry an AsyncCall
 * holding a reference to cancellable_, so cancelling it in Teardown silences late answers. Closing
 * goes in steps: BeginClose sets closing_ and asks the client's OnClose from an idle,
 * DestroyWidgetNow detaches everything and destroys the widget, and OnBeforeClose is raised once
 * from another idle. After that, ended_ keeps this file's signal handlers from calling the client.
 */
#include "platform/engine/browser.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <set>
#include <utility>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/engine/browser_context_menu.h"
#include "platform/engine/browser_downloads.h"
#include "platform/engine/browser_keys.h"
#include "platform/engine/browser_popups.h"
#include "platform/engine/engine_app.h"
#include "platform/engine/engine_detail.h"
#include "platform/engine/inspector_dock.h"
#include "platform/engine/sealed_text.h"
#include "platform/engine/signal_handlers.h"

namespace wd::engine {

namespace {

using base::GObjectPtr;

// Copies the header pairs in iteration order, with null names or values as empty strings; null
// headers give an empty list.
Headers HeadersOf(SoupMessageHeaders* headers) {
  Headers list;
  if (headers == nullptr) return list;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value))
    list.emplace_back(base::TextOrEmpty(name), base::TextOrEmpty(value));
  return list;
}

// True only for a Content-Disposition whose type is "attachment" in any letter case, e.g.
// "Attachment; filename=a.pdf". A missing header, or one libsoup cannot parse, counts as not an
// attachment. The disposition string is owned here and freed before returning.
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment =
      disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

void ApplySettings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer extras let the view's web inspector be opened.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // Every window.open reaches OnBeforePopup, which decides; WebKit would otherwise drop the
  // ones made without a user gesture before asking.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
}

// A new view that owns a reference of ours (the floating one is sunk). It takes the context's
// in-memory data store.
GObjectPtr<WebKitWebView> NewView(WebKitWebContext* context) {
  // The web context is a construct-only property of the view, so it is passed at creation.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // A new widget starts with a floating reference; sinking it gives GObjectPtr a full reference,
  // so the view outlives its removal from any container.
  g_object_ref_sink(view);
  ApplySettings(view);
  return GObjectPtr<WebKitWebView>(view);
}

// A new message named `name` that carries `body` (its files passed with it).
WebKitUserMessage* NewUserMessage(const std::string& name, MessageBody body) {
  // Adopts body.files, so the list is released when this function returns.
  const GObjectPtr<GUnixFDList> files(body.files);
  return webkit_user_message_new_with_fd_list(name.c_str(), body.parameters, files.get());
}

// Keeps its own reference to a received message so the client can answer later; only the first
// Send goes out, and later ones do nothing.
class MessageReply final : public ProcessMessageReply {
 public:
  explicit MessageReply(WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}

  void Send(const std::string& name, os::TextOrFile text) override {
    if (!message_) return;
    webkit_user_message_send_reply(message_.get(),
                                   NewUserMessage(name, TextBodyOf(std::move(text))));
    message_.reset();
  }

 private:
  // Null once answered.
  GObjectPtr<WebKitUserMessage> message_;
};

class BrowserImpl final : public Browser {
 public:
  BrowserImpl(EngineApp* engine, BrowserClient& client, GObjectPtr<WebKitWebView> view, bool popup,
              std::string frameName)
      : engine_(engine),
        client_(client),
        view_(std::move(view)),
        cancellable_(g_cancellable_new()),
        document_(g_cancellable_new()),
        popup_(popup),
        frameName_(std::move(frameName)) {
    // The paned is sunk and held in container_, so this object owns the widget tree handed out by
    // Widget() until it destroys it.
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    container_.reset(GTK_WIDGET(g_object_ref_sink(paned)));
    // The view takes the first pane, growing with it but not shrinking below its request; the
    // helpers given the paned can use the second pane.
    gtk_paned_pack1(GTK_PANED(paned), GTK_WIDGET(view_.get()), TRUE, FALSE);
    gtk_widget_show(GTK_WIDGET(view_.get()));
    gtk_widget_show(paned);
    // Helpers queue their work through this object's idle list, so the destructor can remove what
    // has not run.
    const auto post = [this](std::function<void()> body) { Post(std::move(body)); };
    devTools_ = std::make_unique<InspectorDock>(view_.get(), paned, post, [this] {
      // Checking ended_ keeps the inspector's close from reaching a client that has already heard
      // OnBeforeClose.
      if (!ended_) client_.OnDevToolsClosed(*this);
    });
    downloads_ = std::make_unique<BrowserDownloads>(*this, client_, view_.get(), paned);
    // BrowserPopups calls back with this Browser, so the cast back to BrowserImpl holds.
    popups_ = std::make_unique<BrowserPopups>(
        *this, client_, view_.get(), [](Browser& host, const PopupFeatures& features) {
          static_cast<BrowserImpl&>(host).PopupReadyToShow(features);
        });
    menu_ = std::make_unique<BrowserContextMenu>(*this, client_, view_.get());
    keys_ = std::make_unique<BrowserKeys>(*this, client_, view_.get(), paned, post);
    ConnectSignals();
    // Ahead of the window's first drawing: the client's first load then starts the web
    // process while the window maps.
    Post([this] { client_.OnAfterCreated(*this); }, G_PRIORITY_DEFAULT);
  }

  // Pending idles are removed first so that none runs on a freed object. If the close steps never
  // destroyed the widget, it is torn down here; OnBeforeClose is then not raised, since no idle is
  // posted for it.
  ~BrowserImpl() override {
    for (guint id : idles_) g_source_remove(id);
    idles_.clear();
    if (!widgetDestroyed_) {
      widgetDestroyed_ = true;
      Teardown();
      gtk_widget_destroy(container_.get());
    }
  }

  EngineApp* engine() const { return engine_; }
  WebKitWebView* view() const { return view_.get(); }

  BrowserPopups& popups() const { return *popups_; }

  void PopupReadyToShow(const PopupFeatures& features) {
    if (!ended_) client_.OnPopupReadyToShow(*this, features);
  }

  // --- Browser ---

  GtkWidget* Widget() const override { return container_.get(); }
  bool IsPopup() const override { return popup_; }

  // Commands like this one do nothing once the widget has been destroyed.
  void LoadURL(const std::string& url) override {
    if (!widgetDestroyed_) webkit_web_view_load_uri(view_.get(), url.c_str());
  }
  void Reload() override {
    if (!widgetDestroyed_) webkit_web_view_reload(view_.get());
  }
  void StopLoad() override {
    if (!widgetDestroyed_) webkit_web_view_stop_loading(view_.get());
  }
  // Queries still reach the view after destruction, because view_ keeps its reference until this
  // object goes.
  bool CanGoBack() const override { return webkit_web_view_can_go_back(view_.get()); }
  bool CanGoForward() const override { return webkit_web_view_can_go_forward(view_.get()); }
  void GoBack() override {
    if (!widgetDestroyed_) webkit_web_view_go_back(view_.get());
  }
  void GoForward() override {
    if (!widgetDestroyed_) webkit_web_view_go_forward(view_.get());
  }
  std::string CurrentUrl() const override {
    return base::TextOrEmpty(webkit_web_view_get_uri(view_.get()));
  }
  std::string Title() const override {
    return base::TextOrEmpty(webkit_web_view_get_title(view_.get()));
  }
  bool IsLoading() const override { return webkit_web_view_is_loading(view_.get()); }
  // Empty until a committed load's window.name read answers, unless a popup was created with a
  // name.
  std::string MainFrameName() const override { return frameName_; }
  // Replaced by a fresh cancellable on each commit, so a holder must fetch it again for each
  // document.
  GCancellable* DocumentEnd() const override { return document_.get(); }
  const std::string& DocumentOrigin() const override { return documentOrigin_; }

  // Nothing answers here: there is no cancellable and no callback. The call is skipped while the
  // view has no URI, i.e. before anything has loaded.
  void ExecuteJavaScript(const std::string& script) override {
    if (widgetDestroyed_ || webkit_web_view_get_uri(view_.get()) == nullptr) return;
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void EvaluateJavaScript(const std::string& script,
                          std::function<void(bool, const std::string&)> done) override {
    if (widgetDestroyed_) return;
    // The call holds its own reference to cancellable_, so OnEvaluated can see the cancellation
    // even after this object is gone; OnEvaluated also frees the call.
    auto* call = new AsyncCall<std::function<void(bool, const std::string&)>>{
        GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))), std::move(done)};
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        cancellable_.get(), OnEvaluated, call);
  }

  // The HTML is shown as if it came from `url`, which also serves as the base URI, so relative
  // links resolve against it.
  void LoadString(const std::string& html, const std::string& url) override {
    if (!widgetDestroyed_)
      webkit_web_view_load_alternate_html(view_.get(), html.c_str(), url.c_str(), url.c_str());
  }

  void GetSource(std::function<void(const std::string&)> done) override {
    if (widgetDestroyed_) return;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_.get());
    // With no main resource yet, the answer is an empty string, still delivered from an idle so
    // the callback never runs inside GetSource.
    if (resource == nullptr) {
      Post([done = std::move(done)] {
        if (done) done(std::string());
      });
      return;
    }
    auto* call = new AsyncCall<std::function<void(const std::string&)>>{
        GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))), std::move(done)};
    webkit_web_resource_get_data(resource, cancellable_.get(), OnSourceData, call);
  }

  // This is a one-way message: no reply is awaited, so no cancellable or callback is attached.
  void SendProcessMessage(ProcessMessage message) override {
    if (widgetDestroyed_) return;
    webkit_web_view_send_message_to_page(
        view_.get(), NewUserMessage(message.name, BodyOf(std::move(message.args))), nullptr,
        nullptr, nullptr);
  }

  // Unlike the one-way form, the arguments travel only as the variant from ArgsToVariant, with no
  // file list.
  void SendProcessMessage(const ProcessMessage& message,
                          std::function<void(bool, const ProcessMessage&)> onReply) override {
    if (widgetDestroyed_) return;
    auto* call = new AsyncCall<std::function<void(bool, const ProcessMessage&)>>{
        GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))),
        std::move(onReply)};
    webkit_web_view_send_message_to_page(
        view_.get(), webkit_user_message_new(message.name.c_str(), ArgsToVariant(message.args)),
        cancellable_.get(), OnMessageReply, call);
  }

  // Levels are exponents of 1.2: level 0 is factor 1, level 1 is 1.2 and level -1 is about 0.833.
  void SetZoomLevel(double level) override {
    if (!widgetDestroyed_)
      webkit_web_view_set_zoom_level(view_.get(), detail::ZoomFactorForLevel(level));
  }
  double ZoomLevel() const override {
    return detail::ZoomLevelForFactor(webkit_web_view_get_zoom_level(view_.get()));
  }

  // The print dialog is shown without running it: its answer arrives in OnPrintResponse, so
  // no main loop is nested while the user chooses.
  void Print() override {
    if (widgetDestroyed_) return;
    // The dialog is made transient only when the container sits inside a real window, and
    // destroy-with-parent closes it together with that window.
    GtkWidget* toplevel = gtk_widget_get_toplevel(container_.get());
    GtkWidget* dialog = gtk_print_unix_dialog_new(
        nullptr, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // The handler owns a view reference, dropped when the handler is disconnected with the dialog,
    // so a response that comes after this object is gone still prints from a live view.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(OnPrintResponse), g_object_ref(view_.get()),
        [](gpointer view, GClosure*) { g_object_unref(view); }, GConnectFlags{});
    gtk_widget_show(dialog);
  }

  // Any response other than OK, including closing the dialog, only destroys it.
  static void OnPrintResponse(GtkDialog* dialog, gint response, gpointer data) {
    if (response == GTK_RESPONSE_OK) {
      auto* unixDialog = GTK_PRINT_UNIX_DIALOG(dialog);
      WebKitPrintOperation* operation = webkit_print_operation_new(WEBKIT_WEB_VIEW(data));
      // get_settings returns a new reference, adopted here, while the page setup is borrowed from
      // the dialog for the operation to use.
      GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(unixDialog));
      webkit_print_operation_set_print_settings(operation, settings.get());
      webkit_print_operation_set_page_setup(operation,
                                            gtk_print_unix_dialog_get_page_setup(unixDialog));
      // Printing goes on after the dialog; the operation lives until it has finished.
      g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
      webkit_print_operation_print(operation);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }

  // Captures the visible region; OnSnapshot turns the surface into a pixbuf.
  void TakeSnapshot(std::function<void(GdkPixbuf*)> done) override {
    if (widgetDestroyed_) return;
    auto* call = new AsyncCall<std::function<void(GdkPixbuf*)>>{
        GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))), std::move(done)};
    webkit_web_view_get_snapshot(view_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_.get(), OnSnapshot,
                                 call);
  }

  // The position arguments are ignored, and the dock side alone places the inspector.
  void ShowDevTools(int /*x*/, int /*y*/, DevToolsDock dock) override {
    if (!widgetDestroyed_) devTools_->Show(dock);
  }
  void SetDevToolsExtent(int pixels) override { devTools_->SetExtent(pixels); }
  void CloseDevTools() override {
    if (!widgetDestroyed_) devTools_->Close();
  }
  bool DevToolsVisible() const override { return devTools_->Visible(); }
  DevToolsDock DevToolsSide() const override { return devTools_->Side(); }

  // force skips the page's beforeunload handlers; either way, a call made while closing or after
  // destruction does nothing.
  void CloseBrowser(bool force) override {
    if (closing_ || widgetDestroyed_) return;
    if (force) {
      BeginClose();
    } else {
      // The page's beforeunload handlers run first; the view's "close" signal starts the order.
      webkit_web_view_try_close(view_.get());
    }
  }

  // This finishes a close that OnClose delayed, or is reached from BeginClose's idle; outside the
  // closing state it does nothing.
  void DestroyWidget() override {
    if (closing_ && !widgetDestroyed_) DestroyWidgetNow();
  }

  bool IsClosing() const override { return closing_; }

 private:
  template <typename F>
  struct AsyncCall {
    GObjectPtr<GCancellable> cancellable;
    F done;
  };

  struct IdleCall {
    BrowserImpl* self;
    guint id;
    std::function<void()> body;
  };

  // Events go out from idle sources of their own; the destructor removes those not yet run.
  void Post(std::function<void()> body, int priority = G_PRIORITY_DEFAULT_IDLE) {
    // The IdleCall is freed by the source's destroy notify, whether the source ran or was removed,
    // and its id stays in idles_ until it runs.
    auto* call = new IdleCall{this, 0, std::move(body)};
    // The default idle priority lets pending drawing and input go first; the constructor passes
    // G_PRIORITY_DEFAULT to run ahead of the first drawing.
    call->id = g_idle_add_full(priority, RunIdle, call,
                               [](gpointer data) { delete static_cast<IdleCall*>(data); });
    idles_.insert(call->id);
  }

  static gboolean RunIdle(gpointer data) {
    auto* call = static_cast<IdleCall*>(data);
    // The id is dropped before the body runs, so a body that destroys this object leaves the
    // destructor no spent source to remove.
    call->self->idles_.erase(call->id);
    base::Guarded("engine idle", [&] { call->body(); });
    return G_SOURCE_REMOVE;
  }

  // Every handler gets this object as its user data, and handlers_ disconnects all of them in
  // Teardown.
  void Connect(gpointer instance, const char* signal, GCallback callback) {
    handlers_.Connect(instance, signal, callback, this);
  }

  void ConnectSignals() {
    WebKitWebView* view = view_.get();
    // decide-policy, load-failed, load-failed-with-tls-errors, the fullscreen pair and
    // user-message-received return values WebKit acts on; the other signals only report.
    Connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy));
    Connect(view, "notify::uri", G_CALLBACK(OnNotifyUri));
    Connect(view, "notify::title", G_CALLBACK(OnNotifyTitle));
    Connect(view, "notify::is-loading", G_CALLBACK(OnNotifyIsLoading));
    Connect(view, "load-changed", G_CALLBACK(OnLoadChanged));
    Connect(view, "resource-load-started", G_CALLBACK(OnResourceLoadStarted));
    Connect(view, "load-failed", G_CALLBACK(OnLoadFailed));
    Connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedTls));
    Connect(view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen));
    Connect(view, "leave-fullscreen", G_CALLBACK(OnLeaveFullscreen));
    Connect(view, "user-message-received", G_CALLBACK(OnUserMessage));
    Connect(view, "close", G_CALLBACK(OnViewClose));
  }

  // Nothing reaches this object from WebKit or GTK after this.
  void Teardown() {
    // Signals and the input helpers are cut first, then pending asynchronous answers are
    // cancelled, and the document ends without a successor before the remaining helpers detach.
    // document_ is cancelled but kept, so DocumentEnd() afterwards returns an already-cancelled
    // object.
    handlers_.DisconnectAll();
    keys_->Detach();
    menu_->Detach();
    g_cancellable_cancel(cancellable_.get());
    EndDocument(false);
    documentOrigin_.clear();
    popups_->Detach();
    downloads_->Detach();
    devTools_->Teardown();
  }

  // Reached from a forced close or from the view's close signal. The client's OnClose runs from an
  // idle, and answering true delays the close until the client calls DestroyWidget.
  void BeginClose() {
    if (closing_) return;
    closing_ = true;
    Post([this] {
      const bool delay = !ended_ && client_.OnClose(*this);
      if (!delay) DestroyWidget();
    });
  }

  // widgetDestroyed_ is set first, so every command method is refused from here on.
  void DestroyWidgetNow() {
    widgetDestroyed_ = true;
    Teardown();
    gtk_widget_destroy(container_.get());
    // OnBeforeClose is posted, not called, and ended_ makes sure it is raised at most once; if
    // this object is destroyed before the idle runs, the destructor removes it unrun.
    Post([this] {
      if (ended_) return;
      ended_ = true;
      client_.OnBeforeClose(*this);
    });
  }

  // The document shown so far has gone; `replaced`: a new one takes its place. The new one is
  // in place before what belonged to the old one hears of its end.
  void EndDocument(bool replaced) {
    // With replaced, document_ is swapped for a fresh cancellable before the old one is cancelled;
    // without it, an extra reference keeps document_ alive while it is cancelled in place.
    GObjectPtr<GCancellable> gone =
        replaced ? std::exchange(document_, GObjectPtr<GCancellable>(g_cancellable_new()))
                 : GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(document_.get())));
    g_cancellable_cancel(gone.get());
  }

  // --- navigation and loading ---

  gboolean DecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // FALSE leaves the decision to WebKit's default.
    if (ended_) return FALSE;
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(responseDecision);
        // Only the main frame's main resource sets the status and reports headers; other responses
        // still go through the download check below.
        if (webkit_response_policy_decision_is_main_frame_main_resource(responseDecision)) {
          mainStatus_ = static_cast<int>(webkit_uri_response_get_status_code(response));
          client_.OnResourceResponse(*this,
                                     HeadersOf(webkit_uri_response_get_http_headers(response)));
        }
        // A response WebKit cannot show, or one sent as an attachment, becomes a download, and
        // TRUE tells WebKit the decision has been made.
        if (!webkit_response_policy_decision_is_mime_type_supported(responseDecision) ||
            IsAttachment(response)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        // FALSE lets WebKit apply its default to a response it can show.
        return FALSE;
      }
      default:
        // Navigations go ahead: WebKit asks for those of sub-frames and within the document
        // too, without telling which frame navigates; load-changed has the main frame's
        // loads. New windows: "create" decides.
        return FALSE;
    }
  }

  // Follows one main-frame load: STARTED resets the per-load state, COMMITTED switches documents
  // and settles the status, and FINISHED reports the end unless the load failed before committing.
  // Example: a refused connection gives STARTED, then load-failed (setting failedBeforeCommit_),
  // then FINISHED, so the client hears OnLoadError but no OnLoadEnd.
  void LoadChanged(WebKitLoadEvent event) {
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        committed_ = false;
        failedBeforeCommit_ = false;
        mainStatus_ = 0;
        if (!ended_) client_.OnBeforeBrowse(*this, true, CurrentUrl());
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
      case WEBKIT_LOAD_COMMITTED: {
        committed_ = true;
        // The old document ends only at commit, because a load can still fail before then and
        // leave the old page in place.
        EndDocument(true);
        documentOrigin_ = base::OriginOf(CurrentUrl());
        // window.name is read again for each committed document, since each page may set its own.
        ReadFrameName();
        // When decide-policy did not set a status for this load, the main resource's response
        // supplies one if there is a response.
        if (mainStatus_ == 0) {
          WebKitWebResource* resource = webkit_web_view_get_main_resource(view_.get());
          WebKitURIResponse* response =
              resource ? webkit_web_resource_get_response(resource) : nullptr;
          if (response != nullptr)
            mainStatus_ = static_cast<int>(webkit_uri_response_get_status_code(response));
        }
        break;
      }
      case WEBKIT_LOAD_FINISHED:
        // The status passed is 0 when none was learned.
        if (!failedBeforeCommit_ && !ended_)
          client_.OnLoadEnd(*this, true, CurrentUrl(), mainStatus_);
        failedBeforeCommit_ = false;
        break;
    }
  }

  // The main frame's own request; sub-resources and sub-frames are not reported.
  void ResourceLoadStarted(WebKitWebResource* resource, WebKitURIRequest* request) {
    if (ended_ || resource != webkit_web_view_get_main_resource(view_.get())) return;
    client_.OnBeforeResourceLoad(*this, HeadersOf(webkit_uri_request_get_http_headers(request)));
  }

  gboolean LoadFailed(const char* failingUri, GError* error) {
    // A failure before commit keeps FINISHED from also reporting OnLoadEnd for the same load; a
    // failure after commit lets it through.
    if (!committed_) failedBeforeCommit_ = true;
    if (!ended_)
      client_.OnLoadError(*this, true, detail::LoadErrorFrom(error, base::TextOrEmpty(failingUri)));
    // No WebKit error page: the client's window shows the failure its own way.
    return TRUE;
  }

  // Every certificate problem is reported as ERR_CERT_INVALID, whatever its flags, and TRUE stops
  // any further handling of the event.
  gboolean LoadFailedTls(const char* failingUri) {
    if (!committed_) failedBeforeCommit_ = true;
    if (!ended_)
      client_.OnLoadError(*this, true,
                          LoadError{kErrCertInvalid, "ERR_CERT_INVALID",
                                    base::TextOrEmpty(failingUri), "Unacceptable TLS certificate"});
    return TRUE;
  }

  // WebKit does not tell a main frame's name; window.name is it (a popup's target name).
  void ReadFrameName() {
    // cancellable_ is cancelled in Teardown, which always runs before destruction, so a read still
    // pending then finishes with no value and never touches `this`.
    static constexpr char kScript[] = "window.name";
    webkit_web_view_evaluate_javascript(
        view_.get(), kScript, -1, nullptr, nullptr, cancellable_.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          GObjectPtr<JSCValue> owner(value);
          if (value == nullptr) return;  // also when cancelled: `data` may be gone
          base::GCharPtr text(jsc_value_to_string(value));
          // Each committed document starts a read, and whichever read answers last sets the name.
          static_cast<BrowserImpl*>(data)->frameName_ = base::TextOrEmpty(text.get());
        },
        this);
  }

  // --- static signal handlers ---

  static BrowserImpl* Self(gpointer data) { return static_cast<BrowserImpl*>(data); }

  // Each static handler recovers this object from the user data and runs the member inside
  // Guarded; the value given to Guarded is the answer if the member throws, here FALSE, which
  // leaves the decision to WebKit.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) noexcept {
    return base::Guarded("engine decide-policy", gboolean(FALSE),
                         [&] { return Self(self)->DecidePolicy(decision, type); });
  }
  static void OnNotifyUri(GObject*, GParamSpec*, gpointer self) noexcept {
    base::Guarded("engine notify::uri", [&] {
      if (!Self(self)->ended_)
        Self(self)->client_.OnAddressChange(*Self(self), Self(self)->CurrentUrl());
    });
  }
  static void OnNotifyTitle(GObject*, GParamSpec*, gpointer self) noexcept {
    base::Guarded("engine notify::title", [&] {
      if (!Self(self)->ended_) Self(self)->client_.OnTitleChange(*Self(self), Self(self)->Title());
    });
  }
  static void OnNotifyIsLoading(GObject*, GParamSpec*, gpointer self) noexcept {
    base::Guarded("engine notify::is-loading", [&] {
      if (!Self(self)->ended_)
        Self(self)->client_.OnLoadingStateChange(*Self(self), Self(self)->IsLoading());
    });
  }
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
    base::Guarded("engine load-changed", [&] { Self(self)->LoadChanged(event); });
  }
  static void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer self) noexcept {
    base::Guarded("engine resource-load-started",
                  [&] { Self(self)->ResourceLoadStarted(resource, request); });
  }
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer self) noexcept {
    // TRUE is also the answer if the member throws, so WebKit's error page is not shown in either
    // case.
    return base::Guarded("engine load-failed", gboolean(TRUE),
                         [&] { return Self(self)->LoadFailed(uri, error); });
  }
  static gboolean OnLoadFailedTls(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer self) noexcept {
    return base::Guarded("engine load-failed-with-tls-errors", gboolean(TRUE),
                         [&] { return Self(self)->LoadFailedTls(uri); });
  }
  static gboolean OnEnterFullscreen(WebKitWebView*, gpointer self) noexcept {
    return base::Guarded("engine enter-fullscreen", gboolean(FALSE), [&] {
      // TRUE from the client means it handles the change itself, which stops WebKit's own
      // fullscreen handling.
      return !Self(self)->ended_ && Self(self)->client_.OnFullScreenModeChange(*Self(self), true)
                 ? TRUE
                 : FALSE;
    });
  }
  static gboolean OnLeaveFullscreen(WebKitWebView*, gpointer self) noexcept {
    return base::Guarded("engine leave-fullscreen", gboolean(FALSE), [&] {
      return !Self(self)->ended_ && Self(self)->client_.OnFullScreenModeChange(*Self(self), false)
                 ? TRUE
                 : FALSE;
    });
  }
  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message,
                                gpointer self) noexcept {
    return base::Guarded("engine user-message-received", gboolean(FALSE), [&] {
      BrowserImpl* browser = Self(self);
      if (browser->ended_) return gboolean(FALSE);
      GVariant* parameters = webkit_user_message_get_parameters(message);
      ProcessMessage received{base::TextOrEmpty(webkit_user_message_get_name(message)), {}};
      // Parameters that TextOfVariant reads as a single text become one argument; anything else is
      // unpacked by ArgsFromVariant.
      if (const std::optional<std::string_view> text = TextOfVariant(parameters))
        received.args.emplace_back(*text);
      else
        received.args = ArgsFromVariant(parameters);
      // The reply object keeps its own message reference, so the client may answer after this
      // handler returns; the client's answer becomes the handled flag of the signal.
      return browser->client_.OnProcessMessageReceived(*browser, received,
                                                       std::make_unique<MessageReply>(message))
                 ? gboolean(TRUE)
                 : gboolean(FALSE);
    });
  }
  // The view asks to close, after its beforeunload handlers or from a script, and closing proceeds
  // as for a forced close.
  static void OnViewClose(WebKitWebView*, gpointer self) noexcept {
    base::Guarded("engine close", [&] { Self(self)->BeginClose(); });
  }
  // This is only a cast: the unique_ptr that each callback builds around the result frees the call
  // on every path.
  template <typename T>
  static T* TakeCall(gpointer data) {
    return static_cast<T*>(data);
  }

  // The result and error are taken before the cancel check, so WebKit's objects are always
  // released. Strings and undefined come back as text and other values as JSON, falling back to
  // plain text when JSON gives nothing. Example: 2+2 gives "4" and ({a:1}) gives {"a":1}.
  static void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<AsyncCall<std::function<void(bool, const std::string&)>>> call(
        TakeCall<AsyncCall<std::function<void(bool, const std::string&)>>>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    base::GErrorPtr errorOwner(error);
    GObjectPtr<JSCValue> valueOwner(value);
    // A cancelled call is dropped without running the callback, since the browser may already be
    // gone.
    if (g_cancellable_is_cancelled(call->cancellable.get()) || !call->done) return;
    base::Guarded("engine evaluate", [&] {
      if (value == nullptr) {
        call->done(false, error != nullptr ? base::TextOrEmpty(error->message) : std::string());
        return;
      }
      base::GCharPtr text(jsc_value_is_string(value) || jsc_value_is_undefined(value)
                              ? jsc_value_to_string(value)
                              : jsc_value_to_json(value, 0));
      if (!text) text.reset(jsc_value_to_string(value));
      call->done(true, base::TextOrEmpty(text.get()));
    });
  }

  // length bytes are copied, so embedded NUL bytes survive; a failed read gives an empty string,
  // the same as an empty page.
  static void OnSourceData(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<AsyncCall<std::function<void(const std::string&)>>> call(
        TakeCall<AsyncCall<std::function<void(const std::string&)>>>(data));
    gsize length = 0;
    GError* error = nullptr;
    base::GCharPtr bytes(reinterpret_cast<gchar*>(
        webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error)));
    base::GErrorPtr errorOwner(error);
    if (g_cancellable_is_cancelled(call->cancellable.get()) || !call->done) return;
    base::Guarded("engine source",
                  [&] { call->done(bytes ? std::string(bytes.get(), length) : std::string()); });
  }

  // A failed send reaches the callback as false with an empty message.
  static void OnMessageReply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<AsyncCall<std::function<void(bool, const ProcessMessage&)>>> call(
        TakeCall<AsyncCall<std::function<void(bool, const ProcessMessage&)>>>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    base::GErrorPtr errorOwner(error);
    // A full reference of ours (WebKit has sunk it).
    GObjectPtr<WebKitUserMessage> replyOwner(reply);
    if (g_cancellable_is_cancelled(call->cancellable.get()) || !call->done) return;
    base::Guarded("engine message reply", [&] {
      if (reply == nullptr) {
        call->done(false, ProcessMessage{});
        return;
      }
      call->done(true, ProcessMessage{base::TextOrEmpty(webkit_user_message_get_name(reply)),
                                      ArgsFromVariant(webkit_user_message_get_parameters(reply))});
    });
  }

  // The surface is converted and destroyed before the cancel check, so it is always released, and
  // a zero-sized surface gives a null pixbuf. Ownership of the pixbuf passes to the callback; when
  // the answer is dropped, the pixbuf is released here instead.
  static void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<AsyncCall<std::function<void(GdkPixbuf*)>>> call(
        TakeCall<AsyncCall<std::function<void(GdkPixbuf*)>>>(data));
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    base::GErrorPtr errorOwner(error);
    GdkPixbuf* pixbuf = nullptr;
    if (surface != nullptr) {
      const int width = cairo_image_surface_get_width(surface);
      const int height = cairo_image_surface_get_height(surface);
      if (width > 0 && height > 0)
        pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
      cairo_surface_destroy(surface);
    }
    if (g_cancellable_is_cancelled(call->cancellable.get()) || !call->done) {
      if (pixbuf != nullptr) g_object_unref(pixbuf);
      return;
    }
    base::Guarded("engine snapshot", [&] { call->done(pixbuf); });
  }

  EngineApp* engine_;
  BrowserClient& client_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWidget> container_;
  std::unique_ptr<InspectorDock> devTools_;
  std::unique_ptr<BrowserDownloads> downloads_;
  std::unique_ptr<BrowserPopups> popups_;
  std::unique_ptr<BrowserContextMenu> menu_;
  std::unique_ptr<BrowserKeys> keys_;
  // Cancelled once, in Teardown: every AsyncCall and the window.name read hang off it.
  GObjectPtr<GCancellable> cancellable_;
  // Stands for the current document: cancelled when that document ends and replaced at each
  // commit.
  GObjectPtr<GCancellable> document_;
  const bool popup_;
  std::string frameName_;
  std::string documentOrigin_;

  SignalHandlers handlers_;
  // Ids of Post's sources that have not run yet.
  std::set<guint> idles_;

  // closing_ is set by BeginClose and widgetDestroyed_ when the container is destroyed; together
  // they let each close step run once.
  bool closing_ = false;
  bool widgetDestroyed_ = false;
  bool ended_ = false;  // OnBeforeClose has been raised
  bool committed_ = false;
  // Set when a load fails before commit; it keeps FINISHED from reporting OnLoadEnd for that load.
  bool failedBeforeCommit_ = false;
  // HTTP status of the current main-frame load, or 0 until it is known.
  int mainStatus_ = 0;
};

}  // namespace

// A top-level browser gets a view of its own on the engine's context and an empty frame name.
std::unique_ptr<Browser> Browser::Create(EngineApp& engine, BrowserClient& client) {
  return std::make_unique<BrowserImpl>(&engine, client, NewView(engine.Context()), false,
                                       std::string());
}

std::unique_ptr<Browser> Browser::CreatePopup(Browser& opener, BrowserClient& client) {
  auto& from = static_cast<BrowserImpl&>(opener);
  // AdoptPending builds the browser through this lambda from the view it holds, with that view's
  // frame name; a null answer falls through to a fresh related view.
  std::unique_ptr<Browser> popup = from.popups().AdoptPending(
      [&](GObjectPtr<WebKitWebView> view, std::string frameName) -> std::unique_ptr<Browser> {
        return std::make_unique<BrowserImpl>(from.engine(), client, std::move(view), true,
                                             std::move(frameName));
      });
  if (popup) return popup;
  // Outside OnBeforePopup: a related view that no page opened.
  return std::make_unique<BrowserImpl>(from.engine(), client, detail::NewRelatedView(from.view()),
                                       true, std::string());
}

namespace detail {

// A related view shares the opener's web context and web process.
GObjectPtr<WebKitWebView> NewRelatedView(WebKitWebView* opener) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr));
  g_object_ref_sink(view);
  ApplySettings(view);
  return GObjectPtr<WebKitWebView>(view);
}

// Starts from ERR_FAILED with the error's message and narrows the code by domain. Example:
// G_IO_ERROR_CONNECTION_REFUSED gives kErrConnectionRefused, an unlisted code in a listed domain
// stays ERR_FAILED, and any resolver error gives ERR_NAME_NOT_RESOLVED.
LoadError LoadErrorFrom(const GError* error, const std::string& failedUrl) {
  // A null error still yields ERR_FAILED, with an empty message.
  LoadError result{kErrFailed, "ERR_FAILED", failedUrl, {}};
  if (error == nullptr) return result;
  if (error->message != nullptr) result.message = error->message;
  auto set = [&](int code, const char* text) {
    result.code = code;
    result.text = text;
  };
  const GQuark domain = error->domain;
  const int code = error->code;
  if (domain == WEBKIT_NETWORK_ERROR) {
    // A cancelled network load counts as aborted, and so does a policy change that interrupts the
    // frame load, such as a response turned into a download.
    if (code == WEBKIT_NETWORK_ERROR_CANCELLED) set(kErrAborted, "ERR_ABORTED");
  } else if (domain == WEBKIT_POLICY_ERROR) {
    if (code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
      set(kErrAborted, "ERR_ABORTED");
  } else if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CANCELLED:
        set(kErrAborted, "ERR_ABORTED");
        break;
      case G_IO_ERROR_CONNECTION_REFUSED:
        set(kErrConnectionRefused, "ERR_CONNECTION_REFUSED");
        break;
      case G_IO_ERROR_TIMED_OUT:
        set(kErrTimedOut, "ERR_TIMED_OUT");
        break;
      case G_IO_ERROR_HOST_NOT_FOUND:
        set(kErrNameNotResolved, "ERR_NAME_NOT_RESOLVED");
        break;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        set(kErrAddressUnreachable, "ERR_ADDRESS_UNREACHABLE");
        break;
      default:
        break;
    }
  } else if (domain == G_RESOLVER_ERROR) {
    set(kErrNameNotResolved, "ERR_NAME_NOT_RESOLVED");
  } else if (domain == G_TLS_ERROR) {
    set(kErrCertInvalid, "ERR_CERT_INVALID");
  }
  return result;
}

// Example: level 2 gives 1.44, and ZoomLevelForFactor inverts it, since log(1.44)/log(1.2) = 2.
double ZoomFactorForLevel(double level) { return std::pow(1.2, level); }
double ZoomLevelForFactor(double factor) {
  // A factor of zero or less maps to level 0 instead of taking the logarithm.
  return factor > 0 ? std::log(factor) / std::log(1.2) : 0.0;
}

}  // namespace detail
}  // namespace wd::engine
