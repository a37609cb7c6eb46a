/*
 * A test clock whose wall time and monotonic time are two plain values guarded by one mutex. A
 * blocked sleeper puts its deadline into a set and waits on the condition variable; the methods
 * that move monotonic time change the values and wake it. The spawn and finish notices keep a
 * count of background threads, which settling compares with the deadlines still ahead to tell when
 * those threads have nothing left to do.
 */
#include "fakes/manual_clock.hpp"

#include <algorithm>

#include "core/background.hpp"

namespace marvento::testing {

ManualClock::ManualClock(std::chrono::system_clock::time_point start, Mode mode)
    : system_(start), steady_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)), mode_(mode) {}

std::chrono::system_clock::time_point ManualClock::from_unix_seconds(std::int64_t seconds) {
  return std::chrono::system_clock::time_point{} + std::chrono::seconds(seconds);
}

std::chrono::system_clock::time_point ManualClock::system_now() {
  std::lock_guard lock(mutex_);
  return system_;
}

std::chrono::steady_clock::time_point ManualClock::steady_now() {
  std::lock_guard lock(mutex_);
  return steady_;
}

void ManualClock::sleep_for(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  slept_ += duration;
  if (mode_ == Mode::Advances) {
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    steady_ += duration;
    changed_.notify_all();
    return;
  }
  // The request is already added to the total, so a sleep that returns here still shows up in
  // slept().
  if (mode_ == Mode::BackgroundBlocks && !on_background_thread()) return;
  const auto deadline = steady_ + duration;
  ++sleepers_;
  // The iterator is kept so that waking erases exactly this entry; erasing by value would also
  // drop other threads that sleep until the same instant.
  auto slot = deadlines_.insert(deadline);
  changed_.notify_all();
  changed_.wait(lock, [&] { return steady_ >= deadline; });
  deadlines_.erase(slot);
  --sleepers_;
  changed_.notify_all();
}

void ManualClock::thread_spawned() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void ManualClock::thread_finished() {
  std::lock_guard lock(mutex_);
  --running_;
  changed_.notify_all();
}

bool ManualClock::at_rest_locked() const {
  std::size_t resting = 0;
  for (auto deadline : deadlines_) {
    // A deadline already reached belongs to a thread that was woken but has not run yet, so it
    // counts as busy. With two running threads, time at 5 s and deadlines 5 s and 8 s, one rests
    // and the clock is not settled.
    if (deadline > steady_) ++resting;
  }
  return resting >= running_;
}

void ManualClock::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return at_rest_locked(); });
}

void ManualClock::advance_and_settle(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return at_rest_locked(); });
  const auto target = steady_ + duration;
  // Step from deadline to deadline, so a thread that sleeps again before the target wakes
  // again within the same advance, exactly as real time would have it.
  for (;;) {
    auto next = deadlines_.empty() ? target : std::min(target, *deadlines_.begin());
    // A passed deadline can still be in the set, and time must not step back to it.
    if (next < steady_) next = steady_;
    const auto step = next - steady_;
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    steady_ = next;
    changed_.notify_all();
    changed_.wait(lock, [&] { return at_rest_locked(); });
    // With a thread that sleeps 4 s over and over, an advance of 10 s stops at 4, 8 and 10 s, and
    // leaves the deadline at 12 s waiting.
    if (steady_ >= target && (deadlines_.empty() || *deadlines_.begin() > target)) break;
  }
}

std::size_t ManualClock::running_threads() {
  std::lock_guard lock(mutex_);
  return running_;
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  steady_ += duration;
  changed_.notify_all();
}

void ManualClock::set_system_time(std::chrono::system_clock::time_point time) {
  std::lock_guard lock(mutex_);
  system_ = time;
}

void ManualClock::wait_for_sleepers(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return sleepers_ >= count; });
}

std::size_t ManualClock::sleepers() {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

std::chrono::nanoseconds ManualClock::slept() {
  std::lock_guard lock(mutex_);
  return slept_;
}

}  // namespace marvento::testing
