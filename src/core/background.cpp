#include "core/background.hpp"

#include <atomic>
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

bool on_background_thread() { return background_thread; }

bool spawn_detached(std::function<void()> work) { return spawn(std::move(work), true); }

bool spawn_command_work(std::function<void()> work) { return spawn(std::move(work), false); }

ThreadLauncher set_thread_launcher(ThreadLauncher replacement) {
  return launcher.exchange(replacement != nullptr ? replacement : launch_std_thread);
}

}  // namespace marvento
