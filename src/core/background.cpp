#include "core/background.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/clock.hpp"

namespace marvento {

namespace {

thread_local bool background_thread = false;

void launch_std_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

std::atomic<ThreadLauncher> launcher{launch_std_thread};

bool spawn(std::function<void()> work, bool background) {
  auto clock = current_clock();
  // Counted before the thread exists, so no moment shows it neither running nor counted.
  clock->thread_spawned();
  try {
    launcher.load()([clock, work = std::move(work), background] {
      background_thread = background;
      auto outer = bind_thread_clock(clock);
      try {
        work();
      } catch (...) {
        // A thread's work reports through the log, the stores or its answer, never by unwinding.
      }
      bind_thread_clock(std::move(outer));
      clock->thread_finished();
    });
  } catch (const std::system_error&) {
    clock->thread_finished();
    return false;
  }
  return true;
}

}  // namespace

void run_side_by_side(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable finished_all;
    std::size_t next = 0;
    std::size_t finished = 0;
  };
  auto shared = std::make_shared<Shared>();
  // A thread touches `work` only between taking an index and counting it finished, and the
  // caller returns only once every index was counted: a late thread finds nothing to take.
  const auto* body = &work;
  const auto drain = [shared, body, count] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(shared->mutex);
        if (shared->next == count) return;
        index = shared->next++;
      }
      (*body)(index);
      std::lock_guard lock(shared->mutex);
      if (++shared->finished == count) shared->finished_all.notify_all();
    }
  };
  const std::size_t helpers = count > 1 ? std::min(count - 1, threads) : 0;
  for (std::size_t i = 0; i < helpers; ++i) {
    if (!spawn_command_work(drain)) break;
  }
  drain();
  std::unique_lock lock(shared->mutex);
  shared->finished_all.wait(lock, [&] { return shared->finished == count; });
}

bool on_background_thread() { return background_thread; }

bool spawn_detached(std::function<void()> work) { return spawn(std::move(work), true); }

bool spawn_command_work(std::function<void()> work) { return spawn(std::move(work), false); }

ThreadLauncher set_thread_launcher(ThreadLauncher replacement) {
  return launcher.exchange(replacement != nullptr ? replacement : launch_std_thread);
}

}  // namespace marvento
