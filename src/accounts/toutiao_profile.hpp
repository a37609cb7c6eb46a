#pragma once

// The Toutiao profile lookup: the creator back office's home page, then its publish page,
// with the creator's profile read from the JSON that the page carries inline.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "accounts/platform_profile.hpp"
#include "core/json.hpp"
#include "models/account.hpp"

namespace marvento {

struct ToutiaoPlatform;
using ToutiaoProfileSnapshot = ProfileSnapshot<ToutiaoPlatform>;
using ToutiaoProfileCheckError = ProfileCheckError<ToutiaoPlatform>;
using ToutiaoProfileResult = std::expected<ToutiaoProfileSnapshot, ToutiaoProfileCheckError>;

ToutiaoProfileResult fetch_toutiao_profile_snapshot(const std::vector<StoredCookie>& cookies);

ToutiaoProfileResult fetch_toutiao_profile_snapshot_with_retry(const std::vector<StoredCookie>& cookies,
                                                               unsigned attempts, unsigned delay_ms);

// The JSON object that follows the first `marker` in `html`, cut at its real closing brace;
// none when no object follows (null, another kind of value, an object never closed).
std::expected<std::optional<json::Value>, ToutiaoProfileCheckError> extract_toutiao_profile_json(
    std::string_view html, std::string_view marker);

}  // namespace marvento
