#include "platform/engine/browser.h"

#include <gdk/gdkkeysyms.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/engine/browser_downloads.h"
#include "platform/engine/engine_app.h"
#include "platform/engine/engine_detail.h"
#include "platform/engine/inspector_dock.h"
#include "platform/engine/sealed_text.h"
#include "platform/engine/window_features_compat.h"

namespace wd::engine {

namespace {

using base::GObjectPtr;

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
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // Every window.open reaches OnBeforePopup, which decides; WebKit would otherwise drop the
  // ones made without a user gesture before asking.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
}

// A new view that owns a reference of ours (the floating one is sunk). It takes the context's
// in-memory data store.
GObjectPtr<WebKitWebView> NewView(WebKitWebContext* context) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_ref_sink(view);
  ApplySettings(view);
  return GObjectPtr<WebKitWebView>(view);
}

// A popup's view shares the opener's web process and data store ("related-view").
GObjectPtr<WebKitWebView> NewRelatedView(WebKitWebView* opener) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr));
  g_object_ref_sink(view);
  ApplySettings(view);
  return GObjectPtr<WebKitWebView>(view);
}

// One key event as WebKit hands it back: WebKit sends every key to the web process and, when
// the page did not use it, dispatches a copy of the same event again.
struct KeySig {
  GdkEventType type;
  guint keyval;
  guint16 hardwareKeycode;
  guint state;
  guint32 time;
  bool operator==(const KeySig&) const = default;
};

KeySig SigOf(const GdkEventKey* event) {
  return {event->type, event->keyval, event->hardware_keycode, event->state, event->time};
}

// A new message named `name` that carries `body` (its files passed with it).
WebKitUserMessage* NewUserMessage(const std::string& name, MessageBody body) {
  const GObjectPtr<GUnixFDList> files(body.files);
  return webkit_user_message_new_with_fd_list(name.c_str(), body.parameters, files.get());
}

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

// A window the page opened, waiting for its features ("ready-to-show") before the client is
// asked whether to host it.
struct PendingPopup {
  GObjectPtr<WebKitWebView> view;
  PopupRequest request;
  bool fromLink = false;
  gulong readyHandler = 0;
  // The geometry as the page asked for it, before WebKit fills and clamps it.
  compat::AskedGeometry asked;
  Browser* adoptedBy = nullptr;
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
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    container_.reset(GTK_WIDGET(g_object_ref_sink(paned)));
    gtk_paned_pack1(GTK_PANED(paned), GTK_WIDGET(view_.get()), TRUE, FALSE);
    gtk_widget_show(GTK_WIDGET(view_.get()));
    gtk_widget_show(paned);
    devTools_ = std::make_unique<InspectorDock>(
        view_.get(), paned, [this](std::function<void()> body) { Post(std::move(body)); },
        [this] {
          if (!ended_) client_.OnDevToolsClosed(*this);
        });
    downloads_ = std::make_unique<BrowserDownloads>(*this, client_, view_.get(), paned);
    ConnectSignals();
    // Ahead of the window's first drawing: the client's first load then starts the web
    // process while the window maps.
    Post([this] { client_.OnAfterCreated(*this); }, G_PRIORITY_DEFAULT);
  }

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

  // The popup the client is deciding on in OnBeforePopup, if any.
  PendingPopup* adopting() const { return adopting_; }

  void PopupReadyToShow(const PopupFeatures& features) {
    if (!ended_) client_.OnPopupReadyToShow(*this, features);
  }

  // --- Browser ---

  GtkWidget* Widget() const override { return container_.get(); }
  bool IsPopup() const override { return popup_; }

  void LoadURL(const std::string& url) override {
    if (!widgetDestroyed_) webkit_web_view_load_uri(view_.get(), url.c_str());
  }
  void Reload() override {
    if (!widgetDestroyed_) webkit_web_view_reload(view_.get());
  }
  void StopLoad() override {
    if (!widgetDestroyed_) webkit_web_view_stop_loading(view_.get());
  }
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
  std::string MainFrameName() const override { return frameName_; }
  GCancellable* DocumentEnd() const override { return document_.get(); }
  const std::string& DocumentOrigin() const override { return documentOrigin_; }

  void ExecuteJavaScript(const std::string& script) override {
    if (widgetDestroyed_ || webkit_web_view_get_uri(view_.get()) == nullptr) return;
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void EvaluateJavaScript(const std::string& script,
                          std::function<void(bool, const std::string&)> done) override {
    if (widgetDestroyed_) return;
    auto* call = new AsyncCall<std::function<void(bool, const std::string&)>>{
        GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))), std::move(done)};
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        cancellable_.get(), OnEvaluated, call);
  }

  void LoadString(const std::string& html, const std::string& url) override {
    if (!widgetDestroyed_)
      webkit_web_view_load_alternate_html(view_.get(), html.c_str(), url.c_str(), url.c_str());
  }

  void GetSource(std::function<void(const std::string&)> done) override {
    if (widgetDestroyed_) return;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_.get());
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

  void SendProcessMessage(ProcessMessage message) override {
    if (widgetDestroyed_) return;
    webkit_web_view_send_message_to_page(
        view_.get(), NewUserMessage(message.name, BodyOf(std::move(message.args))), nullptr,
        nullptr, nullptr);
  }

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
    GtkWidget* toplevel = gtk_widget_get_toplevel(container_.get());
    GtkWidget* dialog = gtk_print_unix_dialog_new(
        nullptr, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(OnPrintResponse), g_object_ref(view_.get()),
        [](gpointer view, GClosure*) { g_object_unref(view); }, GConnectFlags{});
    gtk_widget_show(dialog);
  }

  static void OnPrintResponse(GtkDialog* dialog, gint response, gpointer data) {
    if (response == GTK_RESPONSE_OK) {
      auto* unixDialog = GTK_PRINT_UNIX_DIALOG(dialog);
      WebKitPrintOperation* operation = webkit_print_operation_new(WEBKIT_WEB_VIEW(data));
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

  void TakeSnapshot(std::function<void(GdkPixbuf*)> done) override {
    if (widgetDestroyed_) return;
    auto* call = new AsyncCall<std::function<void(GdkPixbuf*)>>{
        GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))), std::move(done)};
    webkit_web_view_get_snapshot(view_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_.get(), OnSnapshot,
                                 call);
  }

  void ShowDevTools(int /*x*/, int /*y*/, DevToolsDock dock) override {
    if (!widgetDestroyed_) devTools_->Show(dock);
  }
  void SetDevToolsExtent(int pixels) override { devTools_->SetExtent(pixels); }
  void CloseDevTools() override {
    if (!widgetDestroyed_) devTools_->Close();
  }
  bool DevToolsVisible() const override { return devTools_->Visible(); }
  DevToolsDock DevToolsSide() const override { return devTools_->Side(); }

  void CloseBrowser(bool force) override {
    if (closing_ || widgetDestroyed_) return;
    if (force) {
      BeginClose();
    } else {
      // The page's beforeunload handlers run first; the view's "close" signal starts the order.
      webkit_web_view_try_close(view_.get());
    }
  }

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

  struct Handler {
    gpointer instance;
    gulong id;
  };

  // Events go out from idle sources of their own; the destructor removes those not yet run.
  void Post(std::function<void()> body, int priority = G_PRIORITY_DEFAULT_IDLE) {
    auto* call = new IdleCall{this, 0, std::move(body)};
    call->id = g_idle_add_full(priority, RunIdle, call,
                               [](gpointer data) { delete static_cast<IdleCall*>(data); });
    idles_.insert(call->id);
  }

  static gboolean RunIdle(gpointer data) {
    auto* call = static_cast<IdleCall*>(data);
    call->self->idles_.erase(call->id);
    base::Guarded("engine idle", [&] { call->body(); });
    return G_SOURCE_REMOVE;
  }

  void Connect(gpointer instance, const char* signal, GCallback callback, gpointer data = nullptr) {
    handlers_.push_back(
        {instance, g_signal_connect(instance, signal, callback, data ? data : this)});
  }

  void ConnectSignals() {
    WebKitWebView* view = view_.get();
    Connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy));
    Connect(view, "create", G_CALLBACK(OnCreate));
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
    Connect(view, "context-menu", G_CALLBACK(OnContextMenu));
    Connect(view, "close", G_CALLBACK(OnViewClose));
    // Handlers run before WebKit's own key handling (a class handler that runs last).
    Connect(view, "key-press-event", G_CALLBACK(OnViewKey));
    Connect(view, "key-release-event", G_CALLBACK(OnViewKey));
    // Keys the page did not use come back to the view's ancestors.
    Connect(container_.get(), "key-press-event", G_CALLBACK(OnContainerKey));
    Connect(container_.get(), "key-release-event", G_CALLBACK(OnContainerKey));
  }

  // Nothing reaches this object from WebKit or GTK after this.
  void Teardown() {
    // A widget destroyed with the window that held it has lost its handlers already.
    for (const Handler& handler : handlers_) {
      if (g_signal_handler_is_connected(handler.instance, handler.id))
        g_signal_handler_disconnect(handler.instance, handler.id);
    }
    handlers_.clear();
    ClearMenuActions();
    g_cancellable_cancel(cancellable_.get());
    EndDocument(false);
    documentOrigin_.clear();
    for (auto& pending : pendingPopups_) DropPending(*pending);
    pendingPopups_.clear();
    downloads_->Detach();
    devTools_->Teardown();
  }

  void BeginClose() {
    if (closing_) return;
    closing_ = true;
    Post([this] {
      const bool delay = !ended_ && client_.OnClose(*this);
      if (!delay) DestroyWidget();
    });
  }

  void DestroyWidgetNow() {
    widgetDestroyed_ = true;
    Teardown();
    gtk_widget_destroy(container_.get());
    Post([this] {
      if (ended_) return;
      ended_ = true;
      client_.OnBeforeClose(*this);
    });
  }

  // The document shown so far has gone; `replaced`: a new one takes its place. The new one is
  // in place before what belonged to the old one hears of its end.
  void EndDocument(bool replaced) {
    GObjectPtr<GCancellable> gone =
        replaced ? std::exchange(document_, GObjectPtr<GCancellable>(g_cancellable_new()))
                 : GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(document_.get())));
    g_cancellable_cancel(gone.get());
  }

  // --- navigation and loading ---

  gboolean DecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (ended_) return FALSE;
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(responseDecision);
        if (webkit_response_policy_decision_is_main_frame_main_resource(responseDecision)) {
          mainStatus_ = static_cast<int>(webkit_uri_response_get_status_code(response));
          client_.OnResourceResponse(*this,
                                     HeadersOf(webkit_uri_response_get_http_headers(response)));
        }
        if (!webkit_response_policy_decision_is_mime_type_supported(responseDecision) ||
            IsAttachment(response)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        return FALSE;
      }
      default:
        // Navigations go ahead: WebKit asks for those of sub-frames and within the document
        // too, without telling which frame navigates; load-changed has the main frame's
        // loads. New windows: "create" decides.
        return FALSE;
    }
  }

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
        EndDocument(true);
        documentOrigin_ = base::OriginOf(CurrentUrl());
        ReadFrameName();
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
    if (!committed_) failedBeforeCommit_ = true;
    if (!ended_)
      client_.OnLoadError(*this, true, detail::LoadErrorFrom(error, base::TextOrEmpty(failingUri)));
    // No WebKit error page: the client's window shows the failure its own way.
    return TRUE;
  }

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
    static constexpr char kScript[] = "window.name";
    webkit_web_view_evaluate_javascript(
        view_.get(), kScript, -1, nullptr, nullptr, cancellable_.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          GObjectPtr<JSCValue> owner(value);
          if (value == nullptr) return;  // also when cancelled: `data` may be gone
          base::GCharPtr text(jsc_value_to_string(value));
          static_cast<BrowserImpl*>(data)->frameName_ = base::TextOrEmpty(text.get());
        },
        this);
  }

  // --- popups ---

  GtkWidget* CreatePopupView(WebKitNavigationAction* action) {
    if (ended_ || closing_) return nullptr;
    auto pending = std::make_unique<PendingPopup>();
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    pending->request.targetUrl =
        request ? base::TextOrEmpty(webkit_uri_request_get_uri(request)) : std::string();
    std::string frameName = base::TextOrEmpty(webkit_navigation_action_get_frame_name(action));
    if (frameName == "_blank") frameName.clear();
    pending->request.targetFrameName = frameName;
    pending->request.userGesture = webkit_navigation_action_is_user_gesture(action);
    pending->fromLink =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    pending->request.disposition =
        pending->fromLink
            ? detail::DispositionForLink(webkit_navigation_action_get_mouse_button(action),
                                         webkit_navigation_action_get_modifiers(action))
            : WindowOpenDisposition::kNewWindow;
    pending->view = NewRelatedView(view_.get());
    pending->readyHandler = g_signal_connect(pending->view.get(), "ready-to-show",
                                             G_CALLBACK(OnPopupReadyToShow), this);
    pending->asked.Watch(webkit_web_view_get_window_properties(pending->view.get()));
    // WebKit takes the view without a reference of its own; ours lives in the pending entry.
    GtkWidget* widget = GTK_WIDGET(pending->view.get());
    pendingPopups_.push_back(std::move(pending));
    return widget;
  }

  void PopupReady(WebKitWebView* popupView) {
    auto it = std::find_if(pendingPopups_.begin(), pendingPopups_.end(),
                           [popupView](const auto& p) { return p->view.get() == popupView; });
    if (it == pendingPopups_.end()) return;
    std::unique_ptr<PendingPopup> pending = std::move(*it);
    pendingPopups_.erase(it);
    g_signal_handler_disconnect(popupView, pending->readyHandler);
    pending->readyHandler = 0;

    const PopupFeatures features = compat::FeaturesFromWindowProperties(
        webkit_web_view_get_window_properties(popupView), pending->asked);
    if (!pending->fromLink)
      pending->request.disposition = detail::DispositionForScriptOpen(features);

    Browser* host = nullptr;
    if (!ended_ && !closing_) {
      adopting_ = pending.get();
      try {
        host = client_.OnBeforePopup(*this, pending->request);
      } catch (...) {
        adopting_ = nullptr;
        DropPending(*pending);
        throw;
      }
      adopting_ = nullptr;
    }
    if (host != nullptr && pending->adoptedBy == host) {
      static_cast<BrowserImpl*>(host)->PopupReadyToShow(features);
    } else {
      DropPending(*pending);
    }
  }

  static void DropPending(PendingPopup& pending) {
    if (!pending.view) return;
    if (pending.readyHandler != 0)
      g_signal_handler_disconnect(pending.view.get(), pending.readyHandler);
    pending.readyHandler = 0;
    gtk_widget_destroy(GTK_WIDGET(pending.view.get()));
    pending.view.reset();
  }

  // --- context menu ---

  gboolean ContextMenuShown(WebKitContextMenu* menu, GdkEvent* event) {
    if (ended_ || closing_) return TRUE;  // no menu on a closing browser
    gdouble x = 0, y = 0;
    if (event != nullptr && !gdk_event_get_coords(event, &x, &y)) x = y = 0;
    menuX_ = static_cast<int>(x);
    menuY_ = static_cast<int>(y);

    // Our references keep the engine's items alive while the menu is emptied and rebuilt.
    std::vector<GObjectPtr<WebKitContextMenuItem>> originals;
    ContextMenu model;
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      if (IsInspectorItem(item)) {
        // WebKit offers its inspector because the developer tools are enabled; they are the
        // client's to open (ShowDevTools), so the item goes, with the separator before it.
        if (!model.Items().empty() && model.Items().back().separator)
          model.MutableItems().pop_back();
        continue;
      }
      ContextMenu::Item entry;
      entry.engineIndex = static_cast<int>(originals.size());
      if (webkit_context_menu_item_is_separator(item)) {
        entry.separator = true;
      } else {
        entry.commandId =
            detail::CommandIdForStockAction(webkit_context_menu_item_get_stock_action(item));
      }
      model.MutableItems().push_back(std::move(entry));
      originals.emplace_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    }

    client_.OnBeforeContextMenu(*this, model);

    ClearMenuActions();
    webkit_context_menu_remove_all(menu);
    std::vector<bool> used(originals.size(), false);
    for (const ContextMenu::Item& entry : model.Items()) {
      if (entry.engineIndex >= 0) {
        const auto index = static_cast<std::size_t>(entry.engineIndex);
        if (index < originals.size() && !used[index]) {
          used[index] = true;
          webkit_context_menu_append(menu, originals[index].get());
        }
      } else if (entry.separator) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
      } else {
        const std::string name = "wd-menu-" + std::to_string(entry.commandId);
        GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
        auto* command = new MenuCommand{this, entry.commandId};
        const gulong id = g_signal_connect_data(
            action, "activate", G_CALLBACK(OnMenuAction), command,
            [](gpointer data, GClosure*) { delete static_cast<MenuCommand*>(data); },
            GConnectFlags(0));
        menuActions_.push_back({GObjectPtr<GSimpleAction>(action), id});
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                             G_ACTION(action), entry.label.c_str(), nullptr));
      }
    }
    return FALSE;
  }

  static bool IsInspectorItem(WebKitContextMenuItem* item) {
    return !webkit_context_menu_item_is_separator(item) &&
           webkit_context_menu_item_get_stock_action(item) ==
               WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
  }

  void MenuCommandActivated(int commandId) {
    if (ended_) return;
    const bool handled = client_.OnContextMenuCommand(*this, commandId, menuX_, menuY_);
    if (!handled && commandId == kMenuReload && !widgetDestroyed_)
      webkit_web_view_reload(view_.get());
  }

  void ClearMenuActions() {
    for (auto& entry : menuActions_) g_signal_handler_disconnect(entry.action.get(), entry.handler);
    menuActions_.clear();
  }

  // --- keys ---

  gboolean ViewKey(GdkEventKey* event) {
    const KeySig sig = SigOf(event);
    auto sent = std::find_if(sentToPage_.begin(), sentToPage_.end(),
                             [&](const SentKey& k) { return k.sig == sig; });
    if (sent != sentToPage_.end()) {
      // WebKit hands back a key the page did not use; let it travel on to the container.
      const auto press = pressFate_.find(event->hardware_keycode);
      if (press != pressFate_.end()) press->second.fate = PressFate::kUnused;
      forwarded_.push_back(*sent);
      sentToPage_.erase(sent);
      Trim(forwarded_);
      return FALSE;
    }
    if (ended_ || closing_) return FALSE;
    const KeyEvent key =
        detail::KeyEventFromGdk(event->type == GDK_KEY_PRESS, event->keyval, event->state);
    bool shortcut = false;
    if (client_.OnPreKeyEvent(*this, key, shortcut)) return TRUE;
    if (shortcut && client_.OnKeyEvent(*this, key)) return TRUE;
    if (event->type == GDK_KEY_RELEASE) {
      if (!shortcut) ReleaseAfterItsPress(event->hardware_keycode, key);
      return FALSE;
    }
    sentToPage_.push_back({sig, shortcut});
    Trim(sentToPage_);
    pressFate_[event->hardware_keycode] = {++pressSerial_, PressFate::kPending};
    return FALSE;
  }

  // WebKitGTK 2.50 never hands a key release back, used by the page or not: a release follows
  // its press. When the page kept the press, the release is the page's too; otherwise it
  // reaches the client from the main loop. A press still with the page is decided once the web
  // process has answered a message sent after it: WebKit answers the press before that message,
  // and hands the press back first when the page did not use it. A release whose press this
  // view never saw counts as unused.
  void ReleaseAfterItsPress(guint16 hardwareKeycode, const KeyEvent& key) {
    const auto it = pressFate_.find(hardwareKeycode);
    if (it == pressFate_.end() || it->second.fate != PressFate::kPending) {
      if (it != pressFate_.end()) pressFate_.erase(it);
      RaiseRelease(key);
      return;
    }
    const uint64_t serial = it->second.serial;
    auto* call = new AsyncCall<std::function<void(bool, const ProcessMessage&)>>{
        GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable_.get()))),
        [this, hardwareKeycode, serial, key](bool, const ProcessMessage&) {
          const auto press = pressFate_.find(hardwareKeycode);
          if (press == pressFate_.end() || press->second.serial != serial) return;
          const bool unused = press->second.fate == PressFate::kUnused;
          pressFate_.erase(press);
          if (unused) RaiseRelease(key);
        }};
    webkit_web_view_send_message_to_page(view_.get(),
                                         webkit_user_message_new(kProbeMessage, ArgsToVariant({})),
                                         cancellable_.get(), OnMessageReply, call);
  }

  void RaiseRelease(const KeyEvent& key) {
    Post([this, key] {
      if (!ended_ && !closing_) client_.OnKeyEvent(*this, key);
    });
  }

  gboolean ContainerKey(GdkEventKey* event) {
    const KeySig sig = SigOf(event);
    auto it = std::find_if(forwarded_.begin(), forwarded_.end(),
                           [&](const SentKey& k) { return k.sig == sig; });
    if (it == forwarded_.end()) return FALSE;  // e.g. a key of the developer tools' view
    const bool alreadyRaised = it->shortcut;
    forwarded_.erase(it);
    if (alreadyRaised || ended_ || closing_) return FALSE;
    const KeyEvent key =
        detail::KeyEventFromGdk(event->type == GDK_KEY_PRESS, event->keyval, event->state);
    return client_.OnKeyEvent(*this, key) ? TRUE : FALSE;
  }

  struct SentKey {
    KeySig sig;
    bool shortcut;
  };

  // The latest press of a key, until its release has been decided.
  struct PressFate {
    enum Fate { kPending, kUnused };
    uint64_t serial;
    Fate fate;
  };

  // Keys the page used never come back; keep only the latest few.
  static void Trim(std::deque<SentKey>& keys) {
    while (keys.size() > 32) keys.pop_front();
  }

  // --- static signal handlers ---

  static BrowserImpl* Self(gpointer data) { return static_cast<BrowserImpl*>(data); }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) noexcept {
    return base::Guarded("engine decide-policy", gboolean(FALSE),
                         [&] { return Self(self)->DecidePolicy(decision, type); });
  }
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                             gpointer self) noexcept {
    return base::Guarded("engine create", static_cast<GtkWidget*>(nullptr),
                         [&] { return Self(self)->CreatePopupView(action); });
  }
  static void OnPopupReadyToShow(WebKitWebView* popup, gpointer self) noexcept {
    base::Guarded("engine ready-to-show", [&] { Self(self)->PopupReady(popup); });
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
      if (const std::optional<std::string_view> text = TextOfVariant(parameters))
        received.args.emplace_back(*text);
      else
        received.args = ArgsFromVariant(parameters);
      return browser->client_.OnProcessMessageReceived(*browser, received,
                                                       std::make_unique<MessageReply>(message))
                 ? gboolean(TRUE)
                 : gboolean(FALSE);
    });
  }
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult*, gpointer self) noexcept {
    return base::Guarded("engine context-menu", gboolean(TRUE),
                         [&] { return Self(self)->ContextMenuShown(menu, event); });
  }
  static void OnViewClose(WebKitWebView*, gpointer self) noexcept {
    base::Guarded("engine close", [&] { Self(self)->BeginClose(); });
  }
  static gboolean OnViewKey(GtkWidget*, GdkEventKey* event, gpointer self) noexcept {
    return base::Guarded("engine key", gboolean(FALSE), [&] { return Self(self)->ViewKey(event); });
  }
  static gboolean OnContainerKey(GtkWidget*, GdkEventKey* event, gpointer self) noexcept {
    return base::Guarded("engine key", gboolean(FALSE),
                         [&] { return Self(self)->ContainerKey(event); });
  }
  struct MenuCommand {
    BrowserImpl* self;
    int commandId;
  };
  static void OnMenuAction(GSimpleAction*, GVariant*, gpointer data) noexcept {
    auto* command = static_cast<MenuCommand*>(data);
    base::Guarded("engine menu command",
                  [&] { command->self->MenuCommandActivated(command->commandId); });
  }

  template <typename T>
  static T* TakeCall(gpointer data) {
    return static_cast<T*>(data);
  }

  static void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<AsyncCall<std::function<void(bool, const std::string&)>>> call(
        TakeCall<AsyncCall<std::function<void(bool, const std::string&)>>>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    base::GErrorPtr errorOwner(error);
    GObjectPtr<JSCValue> valueOwner(value);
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

  struct MenuAction {
    GObjectPtr<GSimpleAction> action;
    gulong handler;
  };

  EngineApp* engine_;
  BrowserClient& client_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWidget> container_;
  std::unique_ptr<InspectorDock> devTools_;
  std::unique_ptr<BrowserDownloads> downloads_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GCancellable> document_;
  const bool popup_;
  std::string frameName_;
  std::string documentOrigin_;

  std::vector<Handler> handlers_;
  std::set<guint> idles_;
  std::vector<MenuAction> menuActions_;
  std::vector<std::unique_ptr<PendingPopup>> pendingPopups_;
  PendingPopup* adopting_ = nullptr;
  std::deque<SentKey> sentToPage_;
  std::deque<SentKey> forwarded_;
  std::map<guint16, PressFate> pressFate_;  // by hardware key code
  uint64_t pressSerial_ = 0;

  bool closing_ = false;
  bool widgetDestroyed_ = false;
  bool ended_ = false;  // OnBeforeClose has been raised
  bool committed_ = false;
  bool failedBeforeCommit_ = false;
  int mainStatus_ = 0;
  int menuX_ = 0, menuY_ = 0;
};

}  // namespace

std::unique_ptr<Browser> Browser::Create(EngineApp& engine, BrowserClient& client) {
  return std::make_unique<BrowserImpl>(&engine, client, NewView(engine.Context()), false,
                                       std::string());
}

std::unique_ptr<Browser> Browser::CreatePopup(Browser& opener, BrowserClient& client) {
  auto& from = static_cast<BrowserImpl&>(opener);
  PendingPopup* pending = from.adopting();
  if (pending != nullptr && pending->adoptedBy == nullptr && pending->view) {
    auto popup = std::make_unique<BrowserImpl>(from.engine(), client, std::move(pending->view),
                                               true, pending->request.targetFrameName);
    pending->adoptedBy = popup.get();
    return popup;
  }
  // Outside OnBeforePopup: a related view that no page opened.
  return std::make_unique<BrowserImpl>(from.engine(), client, NewRelatedView(from.view()), true,
                                       std::string());
}

namespace detail {

int WindowsKeyCode(guint keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
    return 112 + static_cast<int>(keyval - GDK_KEY_F1);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return 48 + static_cast<int>(keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 65 + static_cast<int>(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 65 + static_cast<int>(keyval - GDK_KEY_A);
  switch (keyval) {
    case GDK_KEY_Escape:
      return 27;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return 13;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return 9;
    case GDK_KEY_BackSpace:
      return 8;
    case GDK_KEY_space:
      return 32;
    case GDK_KEY_Page_Up:
      return 33;
    case GDK_KEY_Page_Down:
      return 34;
    case GDK_KEY_End:
      return 35;
    case GDK_KEY_Home:
      return 36;
    case GDK_KEY_Left:
      return 37;
    case GDK_KEY_Up:
      return 38;
    case GDK_KEY_Right:
      return 39;
    case GDK_KEY_Down:
      return 40;
    case GDK_KEY_Insert:
      return 45;
    case GDK_KEY_Delete:
      return 46;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return 16;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return 17;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      return 18;
    default:
      return 0;
  }
}

KeyEvent KeyEventFromGdk(bool press, guint keyval, guint gdkModifierState) {
  KeyEvent key;
  key.type = press ? KeyEventType::kRawKeyDown : KeyEventType::kKeyUp;
  key.windowsKeyCode = WindowsKeyCode(keyval);
  key.shift = (gdkModifierState & GDK_SHIFT_MASK) != 0;
  key.control = (gdkModifierState & GDK_CONTROL_MASK) != 0;
  key.alt = (gdkModifierState & GDK_MOD1_MASK) != 0;
  return key;
}

LoadError LoadErrorFrom(const GError* error, const std::string& failedUrl) {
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

WindowOpenDisposition DispositionForLink(guint mouseButton, guint gdkModifierState) {
  const bool background = mouseButton == 2 || (gdkModifierState & GDK_CONTROL_MASK) != 0;
  return background ? WindowOpenDisposition::kNewBackgroundTab
                    : WindowOpenDisposition::kNewForegroundTab;
}

WindowOpenDisposition DispositionForScriptOpen(const PopupFeatures& f) {
  const bool popup = f.x || f.y || f.width || f.height || !f.toolBarVisible || !f.menuBarVisible ||
                     !f.locationBarVisible || !f.statusBarVisible || !f.scrollbarsVisible ||
                     !f.resizable;
  return popup ? WindowOpenDisposition::kNewPopup : WindowOpenDisposition::kNewWindow;
}

double ZoomFactorForLevel(double level) { return std::pow(1.2, level); }
double ZoomLevelForFactor(double factor) {
  return factor > 0 ? std::log(factor) / std::log(1.2) : 0.0;
}

}  // namespace detail
}  // namespace wd::engine
