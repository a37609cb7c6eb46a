#pragma once

#include <expected>
#include <string>
#include <utility>

namespace marvento {

// Every fallible operation answers with its value or one human-readable message.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace marvento

// Propagates the failure of a Result-returning expression; yields its value otherwise.
#define MARVENTO_TRY(...)                                                   \
  ({                                                                        \
    auto marvento_try_result_ = (__VA_ARGS__);                              \
    if (!marvento_try_result_)                                              \
      return ::marvento::fail(std::move(marvento_try_result_).error());     \
    std::move(marvento_try_result_).value();                                \
  })

// The same for Result<void>.
#define MARVENTO_TRY_VOID(...)                                              \
  do {                                                                      \
    auto marvento_try_result_ = (__VA_ARGS__);                              \
    if (!marvento_try_result_)                                              \
      return ::marvento::fail(std::move(marvento_try_result_).error());     \
  } while (0)
