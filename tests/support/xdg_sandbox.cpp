/*
 * A gtest global environment that runs before any test and builds a temporary root with data and
 * config folders. In them it writes a desktop entry and a mimeapps.list that make that entry the
 * default handler for kRegisteredScheme. It then points XDG_DATA_HOME and XDG_CONFIG_HOME at those
 * folders. When all tests are done, the root is removed.
 */
#include "tests/support/xdg_sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace wd::test {
namespace {

namespace fs = std::filesystem;

class XdgSandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wd-xdg-XXXXXX").string();
    // On failure the setup stops here, leaving the XDG variables unchanged.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "data/applications/wd-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=/bin/true %u\n"
        << "NoDisplay=true\nMimeType=x-scheme-handler/" << kRegisteredScheme << ";\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/" << kRegisteredScheme
        << "=wd-test-handler.desktop\n";
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  // The XDG variables are not restored, only the folders removed.
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

// Registration happens during static initialization, before main runs the tests; gtest owns the
// environment afterwards.
[[maybe_unused]] ::testing::Environment* const kSandbox =
    ::testing::AddGlobalTestEnvironment(new XdgSandbox);

}  // namespace
}  // namespace wd::test
