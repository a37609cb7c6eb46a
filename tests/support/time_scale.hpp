#pragma once

// How long a test waits for something that should come (a page value, a window, a loopback
// answer): the test's own figure, at least two minutes, times MARVENTO_TEST_TIME_SCALE (a
// positive number, 1 unless set; ctest passes on the value the build was configured with).
// A healthy run stops waiting when the thing comes, so only a loaded machine gets near it.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace marvento::test_time {

inline double scale() {
  const char* text = std::getenv("MARVENTO_TEST_TIME_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text && *end == '\0' && value > 0 ? value : 1.0;
}

// A figure of the test's own, times the scale.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds wanted) {
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(wanted.count()) * scale()));
}

inline std::chrono::milliseconds ceiling(std::chrono::milliseconds wanted = std::chrono::milliseconds(0)) {
  const auto floor = std::max<std::chrono::milliseconds>(wanted, std::chrono::minutes(2));
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(floor.count()) * scale()));
}

}  // namespace marvento::test_time
