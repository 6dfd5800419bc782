// The test browser's window in this process over the real engine, with the "local" scheme
// registered as the program registers it, a page server on 127.0.0.1 and a private folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine_app.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "viewtest/main_form.h"

namespace wd::viewtest::test {

class ViewtestWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The value of `script` in the window's page as text ("" on an error or timeout).
  std::string Evaluate(const std::string& script);
  // Loads `url` through the address bar and Enter; true once the page's document has that
  // address and has loaded.
  bool LoadFromAddressBar(const std::string& url);
  bool WaitForDocument(const std::string& url);
  // The addresses the scheme was asked for.
  static std::vector<std::string> SchemeRequests();

  static engine::EngineApp* engine_;
  static wd::test::LocalHttpServer* server_;
  wd::test::TempDir dir_;
  std::string folderUrl_;  // local://c/<private folder>/
  TMainForm* form_ = nullptr;
};

}  // namespace wd::viewtest::test
