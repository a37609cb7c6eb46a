/*
 * Checks that wall time, steady time and sleeping all go through an installable clock. ScopedClock
 * swaps in a ManualClock for a scope, which either advances by itself when code sleeps or blocks
 * sleepers until the test advances it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/clock.hpp"
#include "fakes/manual_clock.hpp"

namespace marvento {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

TEST(CoreClock, UnixTimesComeFromTheInstalledClockAndAreZeroBefore1970) {
  struct Case {
    std::chrono::system_clock::time_point now;
    std::uint64_t seconds, millis, micros;
  };
  const auto epoch = std::chrono::system_clock::time_point{};
  // Fractions are cut off, so 999 ns after the epoch is still 0 microseconds. Times before the
  // epoch give 0 instead of wrapping round in the unsigned result.
  const Case cases[] = {
      {epoch + 1'700'000'123s + 456'789'123ns, 1'700'000'123, 1'700'000'123'456, 1'700'000'123'456'789},
      {epoch, 0, 0, 0},
      {epoch + 999ns, 0, 0, 0},
      {epoch - 1s, 0, 0, 0},
      {epoch - 1ns, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ScopedClock scoped(std::make_shared<ManualClock>(c.now));
    EXPECT_EQ(unix_seconds(), c.seconds);
    EXPECT_EQ(unix_timestamp_secs(), c.seconds);
    EXPECT_EQ(unix_millis(), c.millis);
    EXPECT_EQ(unix_micros(), c.micros);
  }
}

TEST(CoreClock, ScopedClockPutsTheSystemClockBack) {
  {
    ScopedClock scoped(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(5)));
    EXPECT_EQ(unix_seconds(), 5u);
  }
  const auto real = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // The two readings are taken at different moments, hence the tolerance of 2 seconds.
  EXPECT_NEAR(static_cast<double>(unix_seconds()), static_cast<double>(real), 2.0);
}

TEST(CoreClock, LongPollLoopsRunAtOnceOnAnAdvancingClock) {
  auto clock = std::make_shared<ManualClock>(ManualClock::from_unix_seconds(1000));
  ScopedClock scoped(clock);
  const auto wall_start = std::chrono::steady_clock::now();
  const auto start = steady_now();
  // 900 sleeps of 900 ms make 810 s of clock time, which moves the Unix time from 1000 to 1810
  // while little real time passes.
  for (int poll = 0; poll < 900; ++poll) sleep_for(900ms);
  EXPECT_EQ(steady_now() - start, 810s);
  EXPECT_EQ(unix_seconds(), 1810u);
  EXPECT_LT(std::chrono::steady_clock::now() - wall_start, 2s);
}

TEST(CoreClock, BlockingClockWakesASleeperOnlyPastItsDeadline) {
  auto clock = std::make_shared<ManualClock>(ManualClock::from_unix_seconds(0), ManualClock::Mode::Blocks);
  ScopedClock scoped(clock);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    sleep_for(180s);
    woke = true;
  });
  // Advancing before the thread is asleep would set its deadline from the later time, and the 180
  // s in total would no longer reach it.
  clock->wait_for_sleepers(1);
  clock->advance(179s);
  // Gives a sleeper woken too early real time in which to set the flag.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke.load());
  // 179 s and 1 s reach the deadline exactly, which is enough to wake the sleeper.
  clock->advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(unix_seconds(), 180u);
}

}  // namespace
}  // namespace marvento
