#pragma once

#include <functional>

namespace marvento {

// Starts `work` on a plain detached thread of its own (default stack, no name), as every
// watchdog, finalizer and closer of the program runs. The clock in use hears of the thread's
// start and end, so a test clock can tell when every background thread has come to rest.
// A thread the system refuses to create is dropped; its work never runs.
void spawn_detached(std::function<void()> work);

// True on a thread started by spawn_detached.
bool on_background_thread();

}  // namespace marvento
