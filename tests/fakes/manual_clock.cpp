#include "fakes/manual_clock.hpp"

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
  const auto deadline = steady_ + duration;
  ++sleepers_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return steady_ >= deadline; });
  --sleepers_;
  changed_.notify_all();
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
