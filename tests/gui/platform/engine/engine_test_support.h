// Shared parts of the engine tests: a local HTTP server with the
// test pages, a client that records what the browser raises, and a window fixture.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/browser.h"
#include "platform/engine/engine_app.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"

namespace wd::engine::test {

using namespace std::chrono_literals;

using wd::test::RunUntil;
using wd::test::RunUntilIdle;

// A cpp-httplib server on 127.0.0.1 with an ephemeral port, serving the test pages:
//   /page?title=T   a page titled T
//   /slow           answers after a few seconds (or when the server stops)
//   /input          a page whose text field has the focus
//   /keys           a page that cancels the keydown of "k"
//   /links          a page with target=_blank links
//   /download       a file sent as an attachment
class TestServer {
 public:
  TestServer();
  ~TestServer();
  std::string Url(const std::string& path) const;
  int Port() const { return port_; }
  // How many times /slow has been asked for.
  int SlowRequests() const;
  // The Accept-Language header of the latest request.
  std::string LastAcceptLanguage() const;
  // The Cookie header of the latest request ("" without one).
  std::string LastCookie() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Real key and button events, built as the X server would deliver them and handed to GTK's
// event dispatch (the way WebKit itself re-dispatches key events).
void SendKey(GtkWidget* toplevel, guint keyval, GdkModifierType state, bool press);
void SendButton(GtkWidget* widget, int x, int y, guint button, bool press,
                GdkModifierType state = GdkModifierType(0));

using wd::test::ClosedPort;

// Records the events as lines ("beforebrowse <url>", "address <url>", "title <t>",
// "loadend <status> <url>",
// "loaderror <code> <text> <url>", "devtoolsclosed", "close", "beforeclose", ...) and answers as
// configured.
class RecordingClient : public BrowserClient {
 public:
  std::vector<std::string> events;
  bool afterCreated = false, beforeClose = false;
  bool delayClose = false;
  std::function<Browser*(Browser&, const PopupRequest&)> onPopup;
  std::vector<PopupRequest> popupRequests;
  std::vector<PopupFeatures> readyToShow;
  std::function<void(ContextMenu&)> editMenu;
  std::vector<ContextMenu::Item> menuSeen;
  std::vector<int> commands;
  bool commandAnswer = false;
  std::vector<std::string> keys;  // "pre <type> <code>", "key <type> <code>"
  std::function<bool(const KeyEvent&, bool&)> preKey;
  std::function<bool(const KeyEvent&)> keyEvent;
  std::vector<std::string> downloads;
  std::function<void(Download&)> download;

  bool Has(const std::string& prefix) const;
  // Index of the first event starting with `prefix`, or -1.
  int IndexOf(const std::string& prefix) const;

  void OnAfterCreated(Browser&) override;
  void OnBeforeBrowse(Browser&, bool, const std::string& url) override;
  void OnAddressChange(Browser&, const std::string& url) override;
  void OnTitleChange(Browser&, const std::string& title) override;
  void OnLoadEnd(Browser&, bool, const std::string& url, int status) override;
  void OnLoadError(Browser&, bool, const LoadError& error) override;
  Browser* OnBeforePopup(Browser& opener, const PopupRequest& request) override;
  void OnPopupReadyToShow(Browser&, const PopupFeatures& features) override;
  void OnBeforeContextMenu(Browser&, ContextMenu& menu) override;
  bool OnContextMenuCommand(Browser&, int id, int x, int y) override;
  bool OnPreKeyEvent(Browser&, const KeyEvent& key, bool& shortcut) override;
  bool OnKeyEvent(Browser&, const KeyEvent& key) override;
  void OnBeforeDownload(Browser&, Download& d) override;
  void OnDevToolsClosed(Browser&) override;
  bool OnClose(Browser&) override;
  void OnBeforeClose(Browser&) override;
};

// One engine and one server for the whole binary; a window with one browser per test.
class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Loads `url` and waits for its OnLoadEnd or OnLoadError.
  void LoadAndWait(const std::string& url);
  // EvaluateJavaScript, waited for.
  std::string Evaluate(const std::string& script);
  // The page's view inside Widget().
  GtkWidget* View() const;

  static EngineApp* engine_;
  static TestServer* server_;
  RecordingClient client_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<Browser> browser_;
};

}  // namespace wd::engine::test
