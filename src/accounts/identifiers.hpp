#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace marvento {

// SipHash-1-3 with an all-zero 128-bit key.
std::uint64_t siphash13_zero_key(std::span<const std::uint8_t> message);

// Names the persistent web data store of a window: the same platform key and fragment (a
// session name, or an account id, which is one) always give the same 16 bytes, so a publish
// window opens the store its account signed in with.
std::array<std::uint8_t, 16> platform_data_store_identifier(std::string_view platform_key, std::string_view fragment);

// The ASCII letters and digits of `text`, or "account" when there are none.
std::string sanitize_label_fragment(std::string_view text);

// "zh-", "tt-", "bjh-" or "media-" and the last eight ASCII digits of the session name, or its
// lower-cased label fragment when it has no digit.
std::string derive_local_account_id(std::string_view session_name, std::string_view platform_key);

}  // namespace marvento
