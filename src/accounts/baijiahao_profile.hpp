#pragma once

// The Baijiahao profile lookup: the page data of the signed-in author from Baidu's
// mobile-page host, with the account's cookies.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "accounts/platform_profile.hpp"
#include "models/account.hpp"

namespace marvento {

struct BaijiahaoPlatform;
using BaijiahaoProfileSnapshot = ProfileSnapshot<BaijiahaoPlatform>;
// Also the failure of the editor access check; a manual verification is an Auth failure
// told apart by its message.
using BaijiahaoProfileCheckError = ProfileCheckError<BaijiahaoPlatform>;
using BaijiahaoProfileResult = std::expected<BaijiahaoProfileSnapshot, BaijiahaoProfileCheckError>;

// One request, no retry.
BaijiahaoProfileResult fetch_baijiahao_profile_snapshot(const std::vector<StoredCookie>& cookies);

// The value of the first of bjhstoken, bdstoken, stoken, ptoken (names compared without
// ASCII case) whose first cookie has a non-blank value, trimmed.
std::optional<std::string> baijiahao_token_from_cookies(const std::vector<StoredCookie>& cookies);

}  // namespace marvento
