#include "core/background.hpp"

#include <system_error>
#include <thread>

#include "core/clock.hpp"

namespace marvento {

namespace {
thread_local bool background_thread = false;
}

bool on_background_thread() { return background_thread; }

void spawn_detached(std::function<void()> work) {
  auto clock = current_clock();
  // Counted before the thread exists, so no moment shows it neither running nor counted.
  clock->thread_spawned();
  try {
    std::thread([clock, work = std::move(work)] {
      background_thread = true;
      try {
        work();
      } catch (...) {
        // A background job reports through the log or the stores, never by unwinding.
      }
      clock->thread_finished();
    }).detach();
  } catch (const std::system_error&) {
    clock->thread_finished();
  }
}

}  // namespace marvento
