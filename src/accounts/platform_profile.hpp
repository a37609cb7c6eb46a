#pragma once

// What the profile lookups of the three platforms have in common: a snapshot of what was
// found and a failure that tells a refused session apart from a passing one. Each platform
// has its own instance of both, so a Zhihu error never passes for a Baijiahao one.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/clock.hpp"

namespace marvento {

template <class Platform>
struct ProfileSnapshot {
  std::optional<std::string> display_name;  // already cleaned by the display-name rules
  std::optional<std::string> avatar_url;    // already an absolute http(s) address

  bool operator==(const ProfileSnapshot&) const = default;
};

template <class Platform>
struct ProfileCheckError {
  // Auth: the platform refused the session (or there is none to send); the account becomes
  // "expired". Transient: a passing failure; the account keeps its status.
  enum class Kind { Auth, Transient };

  Kind kind = Kind::Transient;
  std::string message;
  // A refusal that a manual verification on the platform's own pages lifts, not a sign-in.
  bool needs_verification = false;

  static ProfileCheckError auth(std::string message) { return {Kind::Auth, std::move(message)}; }
  static ProfileCheckError verification(std::string message) { return {Kind::Auth, std::move(message), true}; }
  static ProfileCheckError transient(std::string message) { return {Kind::Transient, std::move(message)}; }
  bool is_auth() const { return kind == Kind::Auth; }
  bool is_transient() const { return kind == Kind::Transient; }

  // `Auth("message")`: the variant and the message as a quoted, escaped string.
  std::string debug_text() const;

  bool operator==(const ProfileCheckError&) const = default;
};

// `Auth` for a status from 400 to 499, `Transient` for any other.
template <class Error>
Error profile_status_error(long status, std::string message) {
  return status >= 400 && status <= 499 ? Error::auth(std::move(message)) : Error::transient(std::move(message));
}

// Runs `lookup` up to `attempts` times (at least once) until it succeeds, sleeping `delay_ms`
// after each failed try but the last; the last failure comes back unchanged. A refused
// session is retried too: right after a sign-in the platform may not know it yet.
template <class Lookup>
auto retry_profile_lookup(Lookup lookup, unsigned attempts, unsigned delay_ms) -> decltype(lookup()) {
  const unsigned tries = attempts == 0 ? 1 : attempts;
  auto result = lookup();
  for (unsigned attempt = 1; attempt < tries && !result; ++attempt) {
    sleep_for(std::chrono::milliseconds(delay_ms));
    result = lookup();
  }
  return result;
}

namespace profile_detail {
std::string debug_quote(const std::string& text);
}

template <class Platform>
std::string ProfileCheckError<Platform>::debug_text() const {
  return std::string(kind == Kind::Auth ? "Auth(" : "Transient(") + profile_detail::debug_quote(message) + ")";
}

}  // namespace marvento
