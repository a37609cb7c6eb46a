#pragma once

// Shared pieces of the profile-lookup tests: a loopback server mapped to every platform
// host, a clock that records sleeps instead of sleeping, and cookie lists.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "fakes/https_server.hpp"
#include "support/time_scale.hpp"
#include "models/account.hpp"

namespace marvento::fakes {

class RecordingClock final : public Clock {
 public:
  std::chrono::system_clock::time_point system_now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

inline StoredCookie cookie(std::string name, std::string value) {
  return StoredCookie{std::move(name), std::move(value), std::nullopt, std::nullopt, false, false};
}

// How long a slow-answer case holds its answer back: past any lookup's time-out, so that the
// time-out, not the delay, ends the request (the server lets go of it when the test ends).
inline constexpr std::chrono::milliseconds kAnswerHeldBack = std::chrono::minutes(10);

// A loopback server for every platform host, with the lookups' time-outs shortened to
// `timeout` so the slow-answer cases run quickly; a healthy answer has seconds even on a busy
// machine under the sanitizers.
struct PlatformServer {
  explicit PlatformServer(std::chrono::milliseconds timeout = test_time::scaled(std::chrono::seconds(4)))
      : hosts(server, timeout) {}
  HttpsServer server;
  LoopbackHosts hosts;
};

}  // namespace marvento::fakes
