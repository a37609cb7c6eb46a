/*
 * Runs jobs one after another, either on a worker started with start_thread() or on the thread
 * that calls drain(). Both take a job out under the mutex and run it with the mutex released, so a
 * job can post more. close() refuses further jobs, drops the waiting ones and ends the worker.
 */
#include "shell/core/command_queue.hpp"

#include <chrono>
#include <exception>

#include <spdlog/spdlog.h>

namespace marvento {

CommandQueue::~CommandQueue() { close(); }

bool CommandQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void CommandQueue::run_one(Job& job) {
  // An exception leaving the worker's thread function would terminate the process, and one leaving
  // drain() would keep draining_ set, so later drains would return at once.
  try {
    job();
  } catch (const std::exception& error) {
    spdlog::error("A window handler failed: {}", error.what());
  } catch (...) {
    spdlog::error("A window handler failed.");
  }
}

void CommandQueue::start_thread() {
  std::lock_guard lock(mutex_);
  if (worker_.joinable() || closed_) return;
  worker_ = std::thread([this] { loop(); });
  worker_id_ = worker_.get_id();
}

void CommandQueue::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
      // The wait ends with no jobs only when the queue is closed.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Set under the same lock as the removal, so close() can't see a job that is taken but not
      // yet marked as running.
      busy_ = true;
    }
    run_one(job);
    bool closed;
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      closed = closed_;
    }
    // An abandoned thread touches nothing of the queue after this: the job may have held the
    // last reference to it.
    if (closed) return;
  }
}

void CommandQueue::drain() {
  {
    std::lock_guard lock(mutex_);
    if (draining_) return;
    draining_ = true;
    drainer_ = std::this_thread::get_id();
  }
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        draining_ = false;
        drainer_ = {};
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    run_one(job);
  }
}

bool CommandQueue::draining_here() const {
  std::lock_guard lock(mutex_);
  return draining_ && drainer_ == std::this_thread::get_id();
}

void CommandQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    jobs_.clear();
  }
  ready_.notify_all();
  if (!worker_.joinable()) return;
  // A job may close the queue from the worker itself, and a thread can't join itself.
  if (on_command_thread()) {
    worker_.detach();
    return;
  }
  bool busy = true;
  // Up to 20 waits of 50 ms, about one second.
  for (int i = 0; i < 20 && busy; ++i) {
    {
      std::lock_guard lock(mutex_);
      busy = busy_;
    }
    if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The queue is closed and empty, so an idle thread is already on its way out.
  if (busy) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

}  // namespace marvento
