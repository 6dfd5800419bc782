// Helpers of the form tests: GTK set up once, and a bounded main-loop pump.
#pragma once

#include "tests/support/main_loop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "platform/ui/application.h"

namespace wd::ui::test {

class GtkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(Application::Instance().Initialize(nullptr, nullptr)) << "no display";
  }
  void TearDown() override { Application::Instance().DestroyForms(); }
};

using wd::test::RunUntilIdle;

// Runs the main loop until `done` holds or the hang limit has passed; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done) { return wd::test::RunUntil(done); }

// Runs the main loop for `ms` milliseconds.
inline void PumpFor(int ms) { wd::test::RunFor(std::chrono::milliseconds(ms)); }

}  // namespace wd::ui::test
