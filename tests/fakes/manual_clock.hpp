#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

#include "core/clock.hpp"

namespace marvento::testing {

// A clock that moves only when told. In Mode::Advances a sleep moves time forward at once
// (a 900 x 900 ms poll loop finishes immediately); in Mode::Blocks a sleeper waits until the
// test advances time past its deadline, so a test decides exactly when a watchdog wakes.
// Mode::BackgroundBlocks blocks only the threads started by spawn_detached; a sleep on any
// other thread (the command thread, a command's own work started by spawn_command_work)
// returns at once and moves no time, so a command's own retries never wait for a test that is
// waiting for the command.
class ManualClock final : public Clock {
 public:
  enum class Mode { Advances, Blocks, BackgroundBlocks };

  explicit ManualClock(std::chrono::system_clock::time_point start = from_unix_seconds(1'700'000'000),
                       Mode mode = Mode::Advances);

  static std::chrono::system_clock::time_point from_unix_seconds(std::int64_t seconds);

  std::chrono::system_clock::time_point system_now() override;
  std::chrono::steady_clock::time_point steady_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  void thread_spawned() override;
  void thread_finished() override;

  // Moves both clocks forward and wakes the sleepers whose deadline has passed.
  void advance(std::chrono::nanoseconds duration);
  // Sets the wall clock only, as when the user turns the system clock (monotonic time stays).
  void set_system_time(std::chrono::system_clock::time_point time);
  void set_unix_seconds(std::int64_t seconds) { set_system_time(from_unix_seconds(seconds)); }

  // Blocks mode: waits until this many threads sleep on the clock.
  void wait_for_sleepers(std::size_t count);
  std::size_t sleepers();
  // Moves time forward by `duration`, stopping at every sleeper's deadline on the way until the
  // threads woken there have come to rest again: each sleeps with a deadline still ahead, or
  // has ended.
  void advance_and_settle(std::chrono::nanoseconds duration);
  // Waits, without moving time, until the background threads have come to rest.
  void settle();
  std::size_t running_threads();
  // Total time requested by all sleeps so far.
  std::chrono::nanoseconds slept();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::system_clock::time_point system_;
  std::chrono::steady_clock::time_point steady_;
  Mode mode_;
  bool at_rest_locked() const;

  std::size_t sleepers_ = 0;
  std::size_t running_ = 0;  // background threads spawned and not yet ended
  std::multiset<std::chrono::steady_clock::time_point> deadlines_;  // of the blocked sleepers
  std::chrono::nanoseconds slept_{0};
};

}  // namespace marvento::testing
