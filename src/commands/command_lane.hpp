#pragma once

#include <deque>
#include <functional>

namespace marvento {

// Requests of one kind that may answer later start one after another, each once the one before
// has left the lane, so they take effect and answer in the order they came, as when every
// command ran to its end. Touched only on the command thread.
class CommandLane {
 public:
  using Leave = std::function<void()>;
  using Run = std::function<void(Leave leave)>;

  void enter(Run run) {
    waiting_.push_back(std::move(run));
    next();
  }

 private:
  void next() {
    if (in_next_) return;  // a run that left at once: the loop below goes on
    in_next_ = true;
    while (!busy_ && !waiting_.empty()) {
      busy_ = true;
      Run run = std::move(waiting_.front());
      waiting_.pop_front();
      run([this] {
        busy_ = false;
        next();
      });
    }
    in_next_ = false;
  }

  std::deque<Run> waiting_;
  bool busy_ = false;
  bool in_next_ = false;
};

}  // namespace marvento
