// The downloads that one browser's pages start: the client decides where each goes (a path
// of its choosing, a save dialog, or nowhere).
//
// Threads: GTK main thread only.
#pragma once

#include <glib.h>

#include "platform/engine/browser.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;

namespace wd::engine {

class BrowserDownloads {
 public:
  // Downloads started from `view` reach `client` as `browser`'s; `anchor` is the widget whose
  // window parents the save dialog.
  BrowserDownloads(Browser& browser, BrowserClient& client, WebKitWebView* view, GtkWidget* anchor);
  ~BrowserDownloads();
  BrowserDownloads(const BrowserDownloads&) = delete;
  BrowserDownloads& operator=(const BrowserDownloads&) = delete;

  // Downloads that ask where to go from now on are cancelled.
  void Detach();

  // The web context's "download-started": hands the download to the downloads of the view
  // that started it, if any.
  static void Started(WebKitDownload* download);

 private:
  static BrowserDownloads* Of(WebKitDownload* download);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested,
                                      gpointer) noexcept;
  gboolean DecideDestination(WebKitDownload* download, const char* suggested);

  Browser& browser_;
  BrowserClient& client_;
  WebKitWebView* view_;  // the browser holds it
  GtkWidget* anchor_;    // the browser holds it
  bool detached_ = false;
};

}  // namespace wd::engine
