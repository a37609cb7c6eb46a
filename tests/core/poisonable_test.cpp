/*
 * Exercises a lock-protected value that becomes permanently unusable once an exception escapes
 * while it is held. Access goes through lock, which yields a guard, or with, which runs a callback
 * on the value; both take the text to report if the field is poisoned. Per-thread and nested-lock
 * counters are checked alongside.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/poisonable.hpp"

namespace marvento {
namespace {

TEST(CorePoisonable, UpdatesFromManyThreadsLoseNothing) {
  Poisonable<std::vector<int>> field;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    threads.emplace_back([&field, t] {
      for (int i = 0; i < 2000; ++i) {
        auto pushed = field.with("busy", [&](std::vector<int>& list) { list.push_back(t * 10000 + i); });
        ASSERT_TRUE(pushed.has_value());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto guard = field.lock("busy");
  ASSERT_TRUE(guard);
  // 8 threads times 2000 pushes; a lost update would make the list shorter.
  EXPECT_EQ((*guard)->size(), 16000u);
}

TEST(CorePoisonable, AnExceptionInsideAChangePoisonsForGoodWithTheCallersText) {
  Poisonable<std::string> field(std::string("before"));
  Poisonable<std::string> other(std::string("untouched"));

  EXPECT_THROW((void)field.with("Failed to update the account store.",
                                [](std::string& value) {
                                  value = "half";
                                  throw std::runtime_error("boom");
                                }),
               std::runtime_error);
  EXPECT_TRUE(field.is_poisoned());
  // The error is the text of the current call, not that of the call that poisoned the field.
  for (const char* text : {"Failed to read the account store.", "Failed to update the account store."}) {
    auto again = field.lock(text);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), text);
  }
  // The callback must not run on a poisoned field, where it would see the half-made change.
  auto reached = field.with("Failed to read the account store.", [](std::string&) { ADD_FAILURE(); });
  EXPECT_EQ(reached.error(), "Failed to read the account store.");

  auto fine = other.with("x", [](std::string& value) { return value; });
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, "untouched");
  EXPECT_EQ(poisonable_locks_held_by_this_thread(), 0);
}

TEST(CorePoisonable, AGuardLeftByUnwindingPoisonsButOneTakenDuringUnwindingDoesNot) {
  Poisonable<int> unwound;
  Poisonable<int> used_in_cleanup;
  struct Cleanup {
    Poisonable<int>& field;
    ~Cleanup() {
      // Runs while an exception is in flight; locks and unlocks normally.
      auto guard = field.lock("cleanup");
      if (guard) **guard += 1;
    }
  };
  try {
    auto guard = unwound.lock("x");
    ASSERT_TRUE(guard);
    // Declared after the guard, so it is destroyed first and takes its lock while the exception is
    // already in flight.
    Cleanup cleanup{used_in_cleanup};
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(unwound.is_poisoned());
  EXPECT_FALSE(used_in_cleanup.is_poisoned());
  // The int starts at 0, so 1 proves that the cleanup really got the lock.
  EXPECT_EQ(*used_in_cleanup.with("x", [](int& v) { return v; }), 1);
}

TEST(CorePoisonable, NestingIsCounted) {
  Poisonable<int> a(1), b(2);
  const auto nested_before = poisonable_nested_lock_count();
  {
    auto outer = a.lock("x");
    auto inner = b.lock("y");
    EXPECT_EQ(poisonable_locks_held_by_this_thread(), 2);
  }
  // Compared with the earlier reading because other tests may have raised the counter. Two locks
  // held at once add one, for the inner lock.
  EXPECT_EQ(poisonable_nested_lock_count(), nested_before + 1);
  EXPECT_EQ(poisonable_locks_held_by_this_thread(), 0);
}

}  // namespace
}  // namespace marvento
