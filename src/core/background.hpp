#pragma once

#include <cstddef>
#include <functional>

namespace marvento {

// Starts `work` on a plain detached thread of its own (default stack, no name), as every
// watchdog, finalizer and closer of the program runs. The clock in use hears of the thread's
// start and end, so a test clock can tell when every background thread has come to rest.
// False when the system refuses to create the thread; its work then never runs.
bool spawn_detached(std::function<void()> work);

// The same for the slow part of one command, which its answer waits for: the thread is no
// background thread, so its pauses are the command's own (a test clock that holds background
// threads lets them pass). False when the system refuses the thread; `work` then never runs.
bool spawn_command_work(std::function<void()> work);

// Calls work(i) for every i below `count`, on up to `threads` command-work threads beside the
// calling thread, and returns once every call returned. Where the system refuses a thread, the
// calling thread does that thread's share. `work` must not throw.
void run_side_by_side(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

// True on a thread started by spawn_detached.
bool on_background_thread();

// How the threads above are made: a std::thread unless a test put in a launcher that throws
// std::system_error, as a system out of threads does. Returns the launcher it replaced;
// nullptr restores std::thread.
using ThreadLauncher = void (*)(std::function<void()> body);
ThreadLauncher set_thread_launcher(ThreadLauncher launcher);

}  // namespace marvento
