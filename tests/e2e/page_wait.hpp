#pragma once

// Waiting on a real window's page from a test thread: by polling scripts, since the page's own
// timing decides when a value appears.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "../support/time_scale.hpp"

namespace marvento::e2e {

// Evaluates `expression` in the page until it gives something other than null (null when the
// ceiling of `limit` passed, see support/time_scale.hpp).
inline nlohmann::json wait_value(Shell& shell, const std::string& label, const std::string& expression,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + test_time::ceiling(limit);
  std::string script = "(() => { try { const v = (" + expression + "); return v === undefined ? null : v; } catch (e) { return null; } })()";
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = shell.evaluate_script(label, script);
    if (std::getenv("E2E_DEBUG")) std::cout << "eval " << (value ? *value : "error: " + value.error()) << std::endl;
    if (value && *value != "null") return nlohmann::json::parse(*value, nullptr, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// Waits until the window has committed `url` and its document is complete.
inline bool wait_url(Shell& shell, const std::string& label, const std::string& url) {
  const auto deadline = std::chrono::steady_clock::now() + test_time::ceiling();
  while (std::chrono::steady_clock::now() < deadline) {
    auto current = shell.url(label);
    if (current && *current == url) {
      // The bridge of the new page is in place once the document exists.
      return !wait_value(shell, label, "document.readyState === 'complete' ? 1 : null").is_null();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace marvento::e2e
