// Translations between WebKitGTK's terms and the engine terms of browser.h, and the hooks the
// engine's parts use among themselves. Internal to platform/engine and its tests.
#pragma once

#include <glib.h>

#include <string>

#include "platform/base/glib_ptr.h"
#include "platform/engine/browser.h"

typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitWebView WebKitWebView;

namespace wd::engine::detail {

// The command id of a WebKitContextMenuAction: back, forward, reload, stop and the editing
// actions have ids of their own, everything else is kMenuOtherEngineItem. WebKitGTK has no
// undo and redo items, so kMenuUndo and kMenuRedo never come from the engine.
int CommandIdForStockAction(int webkitContextMenuAction);

// The Windows virtual-key code of a GDK key value; 0 for keys without one here.
int WindowsKeyCode(guint keyval);
// A GDK key event in engine terms: a press is a raw key-down, a release a key-up.
KeyEvent KeyEventFromGdk(bool press, guint keyval, guint gdkModifierState);

// A load failure as the client's windows know it (code, text such as
// "ERR_CONNECTION_REFUSED", the failed address).
LoadError LoadErrorFrom(const GError* error, const std::string& failedUrl);

// A link opened in a new window: middle click or Ctrl opens it in the background.
WindowOpenDisposition DispositionForLink(guint mouseButton, guint gdkModifierState);
// window.open: a popup when the features ask for a size or position or hide a bar,
// otherwise a plain new window.
WindowOpenDisposition DispositionForScriptOpen(const PopupFeatures& features);

// The engine's zoom level (0 = 100 %, each step a factor of 1.2) and WebKit's zoom factor.
double ZoomFactorForLevel(double level);
double ZoomLevelForFactor(double factor);

// A popup's new view with the engine's settings: it shares `opener`'s web process and data
// store ("related-view"). The reference is ours (the floating one is sunk).
base::GObjectPtr<WebKitWebView> NewRelatedView(WebKitWebView* opener);

// Hands a download a page started to the browser whose view started it (engine_app.cpp
// connects the web context's "download-started" to this; browser_downloads.cpp serves it).
void HandleDownloadStarted(WebKitDownload* download);

}  // namespace wd::engine::detail
