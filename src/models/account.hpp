#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marvento {

// One captured platform cookie, kept in an account's `nativeCookies`.
struct StoredCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  bool secure = false;
  bool http_only = false;

  bool operator==(const StoredCookie&) const = default;
};

// One platform account connected by one desktop user. Members follow the JSON keys' order.
struct ConnectedAccount {
  std::string id;                       // the sign-in session name; every account id elsewhere means this
  std::optional<std::string> user_id;   // owning desktop user; none for an ownerless account
  std::string platform;                 // "Zhihu", "Toutiao", "Baijiahao"
  std::string platform_key;             // "zhihu", "toutiao", "baijiahao"
  std::string display_name;
  std::optional<std::string> avatar_url;
  std::string account_id;               // local account code shown to the user; never a lookup key
  std::string status;                   // AccountStatus
  std::string status_message;
  std::string login_url;
  std::optional<std::string> cookie_snapshot;
  std::vector<std::string> cookie_names;
  std::vector<StoredCookie> native_cookies;
  std::string profile_dir;
  std::string detection_mode;
  std::optional<std::uint64_t> last_checked_at;
  std::optional<std::uint64_t> last_login_at;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;

  bool operator==(const ConnectedAccount&) const = default;
};

// Every desktop user's accounts, in the order of accounts.json.
using AccountList = std::vector<ConnectedAccount>;

}  // namespace marvento
