#pragma once

// The Zhihu profile lookup: the main site's profile API first, the column writer page only
// when the API gives neither a name nor an avatar.

#include <expected>
#include <optional>
#include <vector>

#include "accounts/platform_profile.hpp"
#include "models/account.hpp"

namespace marvento {

struct ZhihuPlatform;
using ZhihuProfileSnapshot = ProfileSnapshot<ZhihuPlatform>;
using ZhihuProfileCheckError = ProfileCheckError<ZhihuPlatform>;
using ZhihuProfileResult = std::expected<ZhihuProfileSnapshot, ZhihuProfileCheckError>;

// One lookup with the cookie snapshot of `cookies` as the Cookie header.
ZhihuProfileResult fetch_zhihu_profile_snapshot(const std::vector<StoredCookie>& cookies);

// Up to `attempts` lookups (at least one), `delay_ms` apart; the first success or the last error.
ZhihuProfileResult fetch_zhihu_profile_snapshot_with_retry(const std::vector<StoredCookie>& cookies,
                                                           unsigned attempts, unsigned delay_ms);

// The two steps of one lookup.
ZhihuProfileResult fetch_zhihu_profile_snapshot_from_api(const std::vector<StoredCookie>& cookies);
std::optional<ZhihuProfileSnapshot> fetch_zhihu_profile_snapshot_from_writer_page(
    const std::vector<StoredCookie>& cookies);

}  // namespace marvento
