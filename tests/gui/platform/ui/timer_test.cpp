// Timers on the main loop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/ui/timer.h"
#include "tests/gui/platform/ui/ui_test_support.h"

namespace wd::ui {
namespace {

using test::PumpUntil;

class TimerTest : public test::GtkTest {};

// Runs the main loop while a timer of `intervalMs` started now ticks `count` times: by then a
// timer of that interval armed before would have fired, however busy the machine is.
void RunForTicks(unsigned intervalMs, int count) {
  int ticks = 0;
  const Timer reference(
      intervalMs, [&] { ++ticks; }, true);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= count; }));
}

TEST_F(TimerTest, FiresRepeatedlyUntilDisabled) {
  int ticks = 0;
  Timer timer(
      10, [&] { ++ticks; }, true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  const int stopped = ticks;
  RunForTicks(10, 3);
  EXPECT_EQ(ticks, stopped);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks > stopped; }));
}

TEST_F(TimerTest, StartsDisabledAndIntervalZeroNeverFires) {
  int ticks = 0;
  Timer timer(10, [&] { ++ticks; });
  EXPECT_FALSE(timer.Enabled());
  RunForTicks(10, 3);
  EXPECT_EQ(ticks, 0);
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  RunForTicks(10, 3);
  EXPECT_EQ(ticks, 0);
  timer.SetInterval(10);  // an enabled timer starts with its new interval
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
}

TEST_F(TimerTest, SetIntervalRestartsThePeriod) {
  // An old period of an hour would outlast any wait of the test.
  int ticks = 0;
  Timer timer(
      3600 * 1000, [&] { ++ticks; }, true);
  timer.SetInterval(10);
  EXPECT_EQ(timer.Interval(), 10u);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; })) << "the old period is still running";
}

TEST_F(TimerTest, DestroyedWhileArmedNeverFires) {
  int ticks = 0;
  auto timer = std::make_unique<Timer>(
      5, [&] { ++ticks; }, true);
  timer.reset();
  RunForTicks(5, 3);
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
  RunForTicks(5, 3);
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
  ASSERT_TRUE(PumpUntil([&] { return once == 1; }));
  RunForTicks(5, 3);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(oneShot.Enabled());
}

}  // namespace
}  // namespace wd::ui
