#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/clock.hpp"

namespace marvento::testing {

// A clock that moves only when told. In Mode::Advances a sleep moves time forward at once
// (a 900 x 900 ms poll loop finishes immediately); in Mode::Blocks a sleeper waits until the
// test advances time past its deadline, so a test decides exactly when a watchdog wakes.
class ManualClock final : public Clock {
 public:
  enum class Mode { Advances, Blocks };

  explicit ManualClock(std::chrono::system_clock::time_point start = from_unix_seconds(1'700'000'000),
                       Mode mode = Mode::Advances);

  static std::chrono::system_clock::time_point from_unix_seconds(std::int64_t seconds);

  std::chrono::system_clock::time_point system_now() override;
  std::chrono::steady_clock::time_point steady_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

  // Moves both clocks forward and wakes the sleepers whose deadline has passed.
  void advance(std::chrono::nanoseconds duration);
  // Sets the wall clock only, as when the user turns the system clock (monotonic time stays).
  void set_system_time(std::chrono::system_clock::time_point time);
  void set_unix_seconds(std::int64_t seconds) { set_system_time(from_unix_seconds(seconds)); }

  // Blocks mode: waits until this many threads sleep on the clock.
  void wait_for_sleepers(std::size_t count);
  std::size_t sleepers();
  // Total time requested by all sleeps so far.
  std::chrono::nanoseconds slept();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::system_clock::time_point system_;
  std::chrono::steady_clock::time_point steady_;
  Mode mode_;
  std::size_t sleepers_ = 0;
  std::chrono::nanoseconds slept_{0};
};

}  // namespace marvento::testing
