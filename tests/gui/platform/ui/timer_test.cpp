// Timers on the main loop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/ui/timer.h"
#include "tests/gui/platform/ui/ui_test_support.h"

namespace wd::ui {
namespace {

using test::PumpFor;
using test::PumpUntil;

class TimerTest : public test::GtkTest {};

TEST_F(TimerTest, FiresRepeatedlyUntilDisabled) {
  int ticks = 0;
  Timer timer(
      10, [&] { ++ticks; }, true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  const int stopped = ticks;
  PumpFor(80);
  EXPECT_EQ(ticks, stopped);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks > stopped; }));
}

TEST_F(TimerTest, StartsDisabledAndIntervalZeroNeverFires) {
  int ticks = 0;
  Timer timer(10, [&] { ++ticks; });
  EXPECT_FALSE(timer.Enabled());
  PumpFor(50);
  EXPECT_EQ(ticks, 0);
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  PumpFor(50);
  EXPECT_EQ(ticks, 0);
  timer.SetInterval(10);  // an enabled timer starts with its new interval
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
}

TEST_F(TimerTest, SetIntervalRestartsThePeriod) {
  int ticks = 0;
  Timer timer(
      1000, [&] { ++ticks; }, true);
  timer.SetInterval(10);
  EXPECT_EQ(timer.Interval(), 10u);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }, 900))
      << "the old 1000 ms period is still running";
}

TEST_F(TimerTest, DestroyedWhileArmedNeverFires) {
  int ticks = 0;
  auto timer = std::make_unique<Timer>(
      5, [&] { ++ticks; }, true);
  timer.reset();
  PumpFor(50);
  EXPECT_EQ(ticks, 0);
}

TEST_F(TimerTest, CallbackMayDisableOrDestroyItsTimer) {
  int ticks = 0;
  std::unique_ptr<Timer> timer;
  timer = std::make_unique<Timer>(
      5,
      [&] {
        ++ticks;
        timer.reset();  // the timer dies inside its own callback
      },
      true);
  ASSERT_TRUE(PumpUntil([&] { return timer == nullptr; }));
  PumpFor(40);
  EXPECT_EQ(ticks, 1);

  int once = 0;
  Timer* self = nullptr;
  Timer oneShot(
      5,
      [&] {
        ++once;
        self->SetEnabled(false);
      },
      true);
  self = &oneShot;
  PumpFor(60);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(oneShot.Enabled());
}

}  // namespace
}  // namespace wd::ui
