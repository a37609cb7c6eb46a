/*
 * Gives the program its time and its sleeps through a clock that can be swapped. The free
 * functions ask current_clock on each call, which prefers the clock bound to the calling thread
 * and otherwise takes the one shared by the process.
 */
#include "core/clock.hpp"

#include <atomic>
#include <thread>
#include <utility>

namespace marvento {

namespace {

// Created on first use, so it is ready even for code that runs during static initialization.
std::atomic<std::shared_ptr<Clock>>& clock_slot() {
  static std::atomic<std::shared_ptr<Clock>> slot{std::make_shared<SystemClock>()};
  return slot;
}

thread_local std::shared_ptr<Clock> thread_clock;

template <class Unit>
std::uint64_t since_epoch() {
  const auto elapsed = current_clock()->system_now().time_since_epoch();
  // A time before 1970 becomes 0 instead of wrapping to a huge unsigned number. Later times are
  // cut, not rounded: 1999 ms is 1 second.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<Unit>(elapsed).count());
}

}  // namespace

std::chrono::system_clock::time_point SystemClock::system_now() {
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::steady_now() {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep_for(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::shared_ptr<Clock> current_clock() { return thread_clock ? thread_clock : clock_slot().load(); }

std::shared_ptr<Clock> bind_thread_clock(std::shared_ptr<Clock> clock) {
  // Hands back the previous binding so the caller can restore it; binding null returns the thread
  // to the shared clock.
  return std::exchange(thread_clock, std::move(clock));
}

std::shared_ptr<Clock> set_current_clock(std::shared_ptr<Clock> clock) {
  // Keeps null out of the slot, since callers use current_clock without a check.
  if (!clock) clock = std::make_shared<SystemClock>();
  return clock_slot().exchange(std::move(clock));
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock)
    : previous_(set_current_clock(std::move(clock))) {}

// Nested scopes must end in reverse order, or an older clock is put back too early.
ScopedClock::~ScopedClock() { set_current_clock(std::move(previous_)); }

std::uint64_t unix_seconds() { return since_epoch<std::chrono::seconds>(); }
std::uint64_t unix_millis() { return since_epoch<std::chrono::milliseconds>(); }
std::uint64_t unix_micros() { return since_epoch<std::chrono::microseconds>(); }

std::uint64_t unix_timestamp_secs() { return unix_seconds(); }

std::chrono::steady_clock::time_point steady_now() { return current_clock()->steady_now(); }

void sleep_for(std::chrono::nanoseconds duration) { current_clock()->sleep_for(duration); }

}  // namespace marvento
