/*
 * Routes each download a page starts to the client of the view that started it. The constructor
 * sets a pointer to this object on the view under a private quark, and Detach clears it, so Of
 * finds the owner from the download alone. Started connects "decide-destination" only for views
 * that have an owner. When WebKit asks, DecideDestination hands the client a DownloadRequest and
 * then acts on what the client recorded: it sets the destination, opens a native save dialog, or
 * cancels. The save dialog holds its own reference to the download until its response.
 */
#include "platform/engine/browser_downloads.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/text.h"
#include "platform/engine/engine_detail.h"

namespace wd::engine {

namespace {

using base::GObjectPtr;

// One quark for the process, made on first use; the constructor, Detach and Of must all use this
// same key.
GQuark DownloadsQuark() {
  static const GQuark quark = g_quark_from_static_string("wd-engine-downloads");
  return quark;
}

// The Download the client sees during OnBeforeDownload. It only records a choice, and
// DecideDestination acts on it after the call returns; a later call by the client overwrites an
// earlier one.
class DownloadRequest final : public Download {
 public:
  enum class Choice { kNone, kPath, kDialog, kCancel };

  DownloadRequest(WebKitDownload* download, std::string suggested)
      : download_(download), suggested_(std::move(suggested)) {}

  std::string SuggestedFileName() const override { return suggested_; }
  std::string Url() const override {
    WebKitURIRequest* request = webkit_download_get_request(download_);
    return request != nullptr ? base::TextOrEmpty(webkit_uri_request_get_uri(request))
                              : std::string();
  }
  // A non-empty path wins over showDialog. With an empty path, showDialog picks between dialog and
  // cancel, e.g. Continue("", false) gives kCancel.
  void Continue(const std::string& path, bool showDialog) override {
    if (!path.empty()) {
      choice_ = Choice::kPath;
      path_ = path;
    } else {
      choice_ = showDialog ? Choice::kDialog : Choice::kCancel;
    }
  }
  void Cancel() override { choice_ = Choice::kCancel; }

  Choice choice() const { return choice_; }
  const std::string& path() const { return path_; }

 private:
  WebKitDownload* download_;
  std::string suggested_;
  Choice choice_ = Choice::kNone;
  std::string path_;
};

// Owned by the dialog's "response" connection and freed by DeleteSaveDialog when that connection
// goes, which drops its references to the download and the dialog.
struct SaveDialog {
  GObjectPtr<WebKitDownload> download;
  GObjectPtr<GtkFileChooserNative> dialog;
};

void OnSaveDialogResponse(GtkNativeDialog*, gint response, gpointer data) noexcept {
  auto* save = static_cast<SaveDialog*>(data);
  base::Guarded("engine save dialog", [&] {
    // Any other response, or a chooser that returns no file, cancels the download, so it never
    // stays waiting without a destination.
    if (response == GTK_RESPONSE_ACCEPT) {
      base::GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(save->dialog.get())));
      if (file) {
        // The dialog already asked whether to replace an existing file.
        webkit_download_set_allow_overwrite(save->download.get(), TRUE);
        webkit_download_set_destination(save->download.get(), file.get());
        return;
      }
    }
    webkit_download_cancel(save->download.get());
  });
}

void DeleteSaveDialog(gpointer data, GClosure*) { delete static_cast<SaveDialog*>(data); }

// The dialog gets the anchor's toplevel as its parent only when that toplevel is a window;
// otherwise it has no parent.
void ShowSaveDialog(WebKitDownload* download, const std::string& suggested, GtkWidget* anchor) {
  GtkWidget* toplevel = anchor != nullptr ? gtk_widget_get_toplevel(anchor) : nullptr;
  GtkWindow* parent =
      toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  auto* save =
      new SaveDialog{GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))),
                     GObjectPtr<GtkFileChooserNative>(gtk_file_chooser_native_new(
                         nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr))};
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(save->dialog.get());
  // The chooser itself asks before replacing a file, which is why the response handler can then
  // allow overwrite.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  g_signal_connect_data(save->dialog.get(), "response", G_CALLBACK(OnSaveDialogResponse), save,
                        DeleteSaveDialog, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(save->dialog.get()));
}

}  // namespace

BrowserDownloads::BrowserDownloads(Browser& browser, BrowserClient& client, WebKitWebView* view,
                                   GtkWidget* anchor)
    : browser_(browser), client_(client), view_(view), anchor_(anchor) {
  g_object_set_qdata(G_OBJECT(view_), DownloadsQuark(), this);
}

BrowserDownloads::~BrowserDownloads() { Detach(); }

// Runs once; the destructor calls it again. Clearing the qdata makes Of return null, so this
// view's downloads that ask for a destination later are cancelled.
void BrowserDownloads::Detach() {
  if (detached_) return;
  detached_ = true;
  g_object_set_qdata(G_OBJECT(view_), DownloadsQuark(), nullptr);
}

BrowserDownloads* BrowserDownloads::Of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  return view != nullptr
             ? static_cast<BrowserDownloads*>(g_object_get_qdata(G_OBJECT(view), DownloadsQuark()))
             : nullptr;
}

// A download from a view without an owner is left to WebKit. No data pointer is passed because the
// owner is looked up again when the signal fires.
void BrowserDownloads::Started(WebKitDownload* download) {
  if (Of(download) == nullptr) return;
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

gboolean BrowserDownloads::OnDecideDestination(WebKitDownload* download, gchar* suggested,
                                               gpointer) noexcept {
  return base::Guarded("engine decide-destination", gboolean(FALSE), [&] {
    BrowserDownloads* downloads = Of(download);
    // The owner went between start and decision: the download is cancelled, and TRUE stops further
    // handlers from deciding.
    if (downloads == nullptr) {
      webkit_download_cancel(download);
      return gboolean(TRUE);
    }
    return downloads->DecideDestination(download, suggested);
  });
}

gboolean BrowserDownloads::DecideDestination(WebKitDownload* download, const char* suggested) {
  if (detached_) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The request lives only for this call, so the client must decide within OnBeforeDownload;
  // kNone, no decision at all, cancels like kCancel.
  DownloadRequest request(download, base::TextOrEmpty(suggested));
  client_.OnBeforeDownload(browser_, request);
  switch (request.choice()) {
    case DownloadRequest::Choice::kPath:
      // A path the client chose replaces any file already there.
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, request.path().c_str());
      break;
    case DownloadRequest::Choice::kDialog:
      // Returning TRUE while the dialog is open leaves the download waiting until the response
      // sets a destination or cancels.
      ShowSaveDialog(download, base::TextOrEmpty(suggested), anchor_);
      break;
    case DownloadRequest::Choice::kNone:
    case DownloadRequest::Choice::kCancel:
      webkit_download_cancel(download);
      break;
  }
  return TRUE;
}

namespace detail {

// Reached from the web context's "download-started" handler.
void HandleDownloadStarted(WebKitDownload* download) { BrowserDownloads::Started(download); }

}  // namespace detail
}  // namespace wd::engine
