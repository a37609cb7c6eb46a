#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace marvento {

// Every clock read and every sleep of the program goes through this interface, so tests can
// run a watchdog of many minutes in a few milliseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time; may lie before 1970 or jump when the user sets the clock.
  virtual std::chrono::system_clock::time_point system_now() = 0;
  // Monotonic time, for deadlines and intervals.
  virtual std::chrono::steady_clock::time_point steady_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // A background thread (spawn_detached) is about to start, and has ended.
  virtual void thread_spawned() {}
  virtual void thread_finished() {}
};

// The operating system's clocks and a real sleep.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point system_now() override;
  std::chrono::steady_clock::time_point steady_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
};

// The clock in use by the whole process (a SystemClock unless a test installed another).
std::shared_ptr<Clock> current_clock();
// Installs a clock for the whole process and returns the one it replaced; nullptr restores
// the system clock.
std::shared_ptr<Clock> set_current_clock(std::shared_ptr<Clock> clock);
// Makes `clock` the calling thread's own until it is bound again (nullptr: the process's)
// and returns the binding it replaced.
// A background thread keeps the clock it was started under, so a test's clock cannot be
// swapped out beneath a thread that is still asleep on it.
std::shared_ptr<Clock> bind_thread_clock(std::shared_ptr<Clock> clock);

// Installs a clock for the lifetime of the object, then puts the previous one back.
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> previous_;
};

// Time since the Unix epoch read from the current clock, truncated; 0 before 1970.
std::uint64_t unix_seconds();
std::uint64_t unix_millis();
std::uint64_t unix_micros();

// The current Unix time in whole seconds; 0 when the clock reads before 1970. Every record
// time stamp comes from here.
std::uint64_t unix_timestamp_secs();

// Monotonic now and sleep through the current clock.
std::chrono::steady_clock::time_point steady_now();
void sleep_for(std::chrono::nanoseconds duration);

}  // namespace marvento
