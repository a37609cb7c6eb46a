#pragma once

// The command thread's queue: the setup hook, every bridge call and every window handler run
// here one at a time in arrival order. The real shell gives it a thread of its own; the fake
// shell drains it on the test's thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace marvento {

class CommandQueue {
 public:
  using Job = std::function<void()>;

  CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;
  ~CommandQueue();

  // False once the queue is closed: the job is dropped.
  bool post(Job job);
  // Runs the jobs on a thread of the queue's own until close().
  void start_thread();
  // Runs queued jobs on the calling thread until none is left (jobs may post more). A nested
  // call while a drain is running returns at once: the outer drain runs what was posted.
  void drain();
  // Drops what is queued and ends the thread; a job still running after about a second (an
  // HTTP check, say) is abandoned rather than waited for, so it must hold its own references.
  void close();
  bool on_command_thread() const { return std::this_thread::get_id() == worker_id_; }
  // True inside a job that drain() runs on this thread.
  bool draining_here() const;

 private:
  void run_one(Job& job);
  void loop();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  bool busy_ = false;
  bool draining_ = false;
  std::thread::id drainer_;
  std::thread worker_;
  std::thread::id worker_id_;
};

}  // namespace marvento
