#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

namespace marvento {

// Number of Poisonable locks the calling thread holds right now.
int poisonable_locks_held_by_this_thread();
// How often, since the process started, a thread took a Poisonable lock while it already held
// one. The state's rule is one lock at a time; tests watch this stay at zero.
std::uint64_t poisonable_nested_lock_count();

namespace detail {
void note_poisonable_locked();
void note_poisonable_unlocked();
}  // namespace detail

// A value behind a mutex of its own. When an exception leaves a locked section, the value may
// be half changed, so the lock is marked poisoned for good: every later lock attempt fails with
// the caller's fixed text and never sees the value.
template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
      lock_.unlock();
      detail::note_poisonable_unlocked();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& value() const { return owner_->value_; }

   private:
    friend class Poisonable;
    Guard(Poisonable& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {
      detail::note_poisonable_locked();
    }

    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Poisonable() = default;
  explicit Poisonable(T value) : value_(std::move(value)) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  // Takes the lock; a poisoned lock is released at once and answers `failure_text`.
  Result<Guard> lock(std::string_view failure_text) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned_) return fail(std::string(failure_text));
    return Guard(*this, std::move(lock));
  }

  // Runs `change` on the value under the lock and returns what it returns.
  template <class F>
  auto with(std::string_view failure_text, F&& change) -> Result<std::invoke_result_t<F, T&>> {
    auto guard = lock(failure_text);
    if (!guard) return fail(std::move(guard).error());
    if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
      std::forward<F>(change)(**guard);
      return {};
    } else {
      return std::forward<F>(change)(**guard);
    }
  }

  bool is_poisoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace marvento
