#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace marvento {

// An open sign-in window awaiting confirmation, kept under its window label.
struct PendingLoginSession {
  std::string desktop_user_id;     // becomes the new account's `userId`
  std::string session_name;        // "<platform key>-<unix micros>"; becomes the account's `id`
  std::filesystem::path session_dir;

  bool operator==(const PendingLoginSession&) const = default;
};

// An open publish window awaiting its result, kept under its window label.
struct PendingPublishSession {
  std::optional<std::string> owner_user_id;  // the account's `userId` when the job started
  std::string account_id;
  std::string log_id;
  std::string operation;

  bool operator==(const PendingPublishSession&) const = default;
};

}  // namespace marvento
