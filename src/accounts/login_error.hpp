#pragma once

// A sign-in confirmation's failure: the text the page shows, and what kind of failure it is,
// which is what the background triggers decide their logging on. Rewording a text changes
// nothing but the text.

#include <expected>
#include <string>
#include <utility>

namespace marvento {

enum class LoginErrorKind {
  Other,           // anything else: a failed read, write or lookup
  WrongWindow,     // the confirmation came from a window that is no sign-in window of the platform
  SessionExpired,  // the window's pending session is gone: another trigger owns the sign-in
  NoCookies,       // the window holds none of the platform's cookies yet
  NotSignedIn,     // neither the page nor the cookies show a sign-in yet
  NotConfirmed,    // signs of a sign-in, but the platform has not confirmed it
};

struct LoginError {
  LoginErrorKind kind = LoginErrorKind::Other;
  std::string text;

  LoginError(LoginErrorKind kind, std::string text) : kind(kind), text(std::move(text)) {}
  // A plain error of a step the confirmation calls is of no particular kind.
  LoginError(std::string text) : text(std::move(text)) {}  // NOLINT(google-explicit-constructor)

  bool operator==(const LoginError&) const = default;
};

template <class T>
using LoginResult = std::expected<T, LoginError>;

inline std::unexpected<LoginError> fail(LoginError error) { return std::unexpected<LoginError>(std::move(error)); }

inline std::unexpected<LoginError> login_fail(LoginErrorKind kind, std::string text) {
  return std::unexpected<LoginError>(LoginError(kind, std::move(text)));
}

}  // namespace marvento
