// A fresh private folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wd::test {

// When mkdtemp fails, Path() stays empty and the destructor removes nothing.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wd-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Joins a name under the folder, so tmp_ / "a.txt" gives "<folder>/a.txt".
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here stops the test before its body runs.
    ASSERT_FALSE(tmp_.Path().empty()) << "mkdtemp failed";
    dir_ = tmp_.Path();
  }

  TempDir tmp_;
  std::filesystem::path dir_;
};

}  // namespace wd::test
