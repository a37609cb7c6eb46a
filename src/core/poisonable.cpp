/*
 * Counts this thread's held locks and, process-wide, those taken while another was already held.
 */
#include "core/poisonable.hpp"

namespace marvento {

namespace {
std::atomic<std::uint64_t> nested_locks{0};
thread_local int locks_held = 0;
}  // namespace

int poisonable_locks_held_by_this_thread() { return locks_held; }

std::uint64_t poisonable_nested_lock_count() { return nested_locks.load(); }

namespace detail {

void note_poisonable_locked() {
  // Tested before the increment, so a first lock is not counted as nested.
  if (locks_held > 0) nested_locks.fetch_add(1, std::memory_order_relaxed);
  ++locks_held;
}

void note_poisonable_unlocked() { --locks_held; }

}  // namespace detail

}  // namespace marvento
