/*
 * An event sink for tests that stores what it is sent, in order of arrival, under a mutex so that
 * several threads may emit. Readers get copies, or take the whole list away.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/event_sink.hpp"
#include "core/poisonable.hpp"

namespace marvento::testing {

// Keeps every event it receives, and notes whether the sender still held a state lock.
class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
    int locks_held = 0;
  };

  void emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    // The lock count is per thread, so it has to be read here, on the sender's own thread, while
    // the call is still running.
    events_.push_back({std::string(event), std::string(payload_json), poisonable_locks_held_by_this_thread()});
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    // Copying out and emptying happen under one lock, so an event emitted meanwhile is neither
    // lost nor returned twice.
    return std::exchange(events_, {});
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& event : events_) result.push_back(event.name);
    return result;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace marvento::testing
